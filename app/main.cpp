// Brivan's executable.
#include "app/program_entry.h"

// Returns RunProgram's code unchanged: 0 after --help or a refused start, 1 when the lock cannot
// be made.
int main(int argc, char** argv) { return brivan::app::RunProgram(argc, argv); }
