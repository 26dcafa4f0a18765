// Grouping a card of 10,000 clips into trips, beside the plain scan of the
// same card.
#pragma once

// Prints the figures; answers 0 when every clip was grouped.
int TripsBench();
