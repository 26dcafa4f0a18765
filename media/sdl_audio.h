// SDL2 sound output shared by every player of the process: initialising the
// audio subsystem (with the fall-back to SDL's silent driver on a machine
// without a sound device), the device names, opening and closing devices,
// and a clip's sound queued on the device of the clip it follows.
// Main thread only, but for the calls said otherwise.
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

// Fills the device's buffer of `len` bytes from byte `from` on (what lies
// before is the sound of the clip before it, heard first), on SDL's audio
// thread. Answers where its clip's sound ended in the buffer: `len` while
// the clip has sound to come (or only waits for it), less once its sound is
// over for good, the rest being the clip that follows (or silence).
using FillFn = int (*)(void* userdata, Uint8* stream, int len, int from);

// name "" is the default device; want.callback and want.userdata are not
// used: `fill` runs with `userdata` until Detach or CloseOutput. 0 on failure
// (`error` says why). The device starts paused. A device let go before,
// asked for with the same name and format, is taken over instead of opening
// another.
SDL_AudioDeviceID OpenOutput(const std::string& name, const SDL_AudioSpec& want, FillFn fill, void* userdata,
                             SDL_AudioSpec* have, std::string* error);
// The sound of the clip that follows the one playing on device `id`, queued
// on that same device: `fill` takes over within one device buffer, the moment
// the playing clip's sound is over (or its owner detaches). Any thread. 0 when
// it cannot follow there (another name or format, nothing playing there, a
// clip queued already): the caller opens a device of its own.
SDL_AudioDeviceID QueueOutput(SDL_AudioDeviceID id, const std::string& name, const SDL_AudioSpec& want,
                              FillFn fill, void* userdata, SDL_AudioSpec* have);
// Whether `userdata`'s sound is the one device `id` plays now (false for a
// queued clip before the playing one's sound is over). Any thread.
bool Plays(SDL_AudioDeviceID id, const void* userdata);
// Pauses or resumes device `id` for `userdata`: the device's owner (the first
// of its clips), or the queued clip once the device plays it; anyone else's
// pause changes nothing. Any thread.
void PauseOutput(SDL_AudioDeviceID id, const void* userdata, bool paused);
// `fill` of `userdata` is called no more (it returns once the callback has
// left): a queued clip becomes the owner, and with no clip left the device
// pauses. Any thread.
void Detach(SDL_AudioDeviceID id, const void* userdata);
// Detach, and with no clip left the device stays open, paused, for the next
// OpenOutput of the same kind. Any thread.
void CloseOutput(SDL_AudioDeviceID id, const void* userdata);
// Devices opened from SDL since the start (taken-over ones not counted).
int DevicesOpened();

}  // namespace brivan::media::sdl
