// The system libraries' own messages: the sound library prints a line for
// every sound device it cannot open ("ALSA lib pcm.c: ... Unknown PCM"),
// which on a machine without sound is a screenful at every start.
#pragma once

namespace brivan::platform {

// From here on the sound library's error lines are dropped. Call before the
// sound output is first opened; harmless where the library is missing.
void SilenceSoundLibraryMessages();

}  // namespace brivan::platform
