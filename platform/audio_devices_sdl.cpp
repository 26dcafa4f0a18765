// Sound outputs through SDL's audio subsystem: the default output's name
// (SDL 2.24 and later report it), found in the device list.
#include "platform/audio_devices.h"

#include <SDL.h>

#include <vector>

namespace brivan::platform {

namespace {

// SDL's audio subsystem, started for the question and left as it was found.
class AudioSubsystem {
 public:
  AudioSubsystem() : started_(SDL_WasInit(SDL_INIT_AUDIO) == 0 && Start()) {}
  ~AudioSubsystem() {
    if (started_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  bool Ready() const { return started_ || SDL_WasInit(SDL_INIT_AUDIO) != 0; }

 private:
  static bool Start() {
    // Leaves SIGINT and SIGTERM to the program (SDL's event subsystem would
    // take them).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  }
  bool started_;
};

std::vector<std::string> FullNames() {
  std::vector<std::string> names;
  AudioSubsystem audio;
  if (!audio.Ready()) return names;
  const int count = SDL_GetNumAudioDevices(0);
  for (int i = 0; i < count; ++i) {
    const char* name = SDL_GetAudioDeviceName(i, 0);
    names.emplace_back(name ? name : "");
  }
  return names;
}

}  // namespace

std::string PreferredSoundOutput() {
  const std::vector<std::string> names = FullNames();
  AudioSubsystem audio;
  if (!audio.Ready()) return {};
#if SDL_VERSION_ATLEAST(2, 24, 0)
  char* name = nullptr;
  SDL_AudioSpec format;
  if (SDL_GetDefaultAudioInfo(&name, &format, 0) != 0 || !name) return {};
  const std::string preferred = name;
  SDL_free(name);
  for (const std::string& listed : names)
    if (listed == preferred) return listed;
#endif
  return {};
}

}  // namespace brivan::platform
