// Sound outputs through SDL's audio subsystem: the device list and the
// default output's name (SDL 2.24 and later report it).
#include "platform/audio_devices.h"

#include <SDL.h>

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

void ListWaveOutDevices(std::vector<std::string>& list) {
  list.clear();
  for (std::string& name : FullNames()) list.push_back(name.substr(0, kWaveOutNameLength));
}

int GetPreferredWaveOutDevice() {
  const std::vector<std::string> names = FullNames();
  AudioSubsystem audio;
  if (!audio.Ready()) return -1;
#if SDL_VERSION_ATLEAST(2, 24, 0)
  char* name = nullptr;
  SDL_AudioSpec format;
  if (SDL_GetDefaultAudioInfo(&name, &format, 0) != 0 || !name) return -1;
  const std::string preferred = name;
  SDL_free(name);
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == preferred) return static_cast<int>(i);
#endif
  return -1;
}

}  // namespace brivan::platform
