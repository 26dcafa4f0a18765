// SDL2 sound output shared by every player of the process: initialising the
// audio subsystem (with the fall-back to SDL's silent driver on a machine
// without a sound device), the device names, opening and closing devices.
// Main thread only, but for CloseOutput, which any thread may call.
#pragma once

#include <string>
#include <vector>

#include <SDL2/SDL.h>

namespace brivan::media::sdl {

// First call: SDL's own choice of driver; fails when it finds no output
// device. A call after a failure switches to the silent "dummy" driver (said
// once on standard error) and succeeds. True once initialised.
bool InitAudio();
// InitAudio, and once more after a failure: what a player opening a file
// without InitSDL having been called needs.
bool EnsureAudio();
// The driver produces no sound (its pace is not a clock to follow).
bool SilentDriver();
std::vector<std::string> OutputDevices();
// name "" is the default device. 0 on failure (`error` says why). The device
// starts paused; want.callback runs with want.userdata until CloseOutput.
// A device let go before, asked for with the same name and format, is taken
// over instead of opening another.
SDL_AudioDeviceID OpenOutput(const std::string& name, const SDL_AudioSpec& want, SDL_AudioSpec* have,
                             std::string* error);
// Pauses the device and detaches its callback (it returns once the callback
// has left); the device stays open for the next OpenOutput of the same kind.
void CloseOutput(SDL_AudioDeviceID id);
// Devices opened from SDL since the start (taken-over ones not counted).
int DevicesOpened();

}  // namespace brivan::media::sdl
