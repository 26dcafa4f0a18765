// SDL2 audio initialisation with the silent-driver fall-back, and devices.
#include "media/sdl_audio.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace brivan::media::sdl {

namespace {

enum class State { kNone, kReady, kFailed };

std::mutex g_mu;               // guards the fields below
State g_state = State::kNone;
bool g_silent = false;
bool g_toldSilent = false;
int g_openDevices = 0;

bool DriverIsSilent() {
  const char* d = SDL_GetCurrentAudioDriver();
  return d && (std::strcmp(d, "dummy") == 0 || std::strcmp(d, "disk") == 0);
}

// A device can be opened: what "finds a device" means (ALSA without a card
// initialises fine and fails only here).
bool CanOpenDefault() {
  SDL_AudioSpec want{};
  want.freq = 48000;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 1024;
  SDL_AudioSpec have{};
  SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (id == 0) return false;
  SDL_CloseAudioDevice(id);
  return true;
}

bool InitLocked() {
  if (g_state == State::kReady) return true;
  // Sound brings up SDL's event subsystem, which by default takes SIGINT and
  // SIGTERM for events nobody reads; the window handles both itself.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (g_state == State::kFailed) {
    // Second attempt: the silent driver, so that pictures still play.
    SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    g_state = State::kReady;
    g_silent = true;
    if (!g_toldSilent) {
      g_toldSilent = true;
      std::fprintf(stderr, "brivan: no sound output device found; playing without sound\n");
    }
    return true;
  }
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    g_state = State::kFailed;
    return false;
  }
  if (DriverIsSilent()) {  // chosen on purpose (SDL_AUDIODRIVER)
    g_state = State::kReady;
    g_silent = true;
    return true;
  }
  if (SDL_GetNumAudioDevices(0) <= 0 && !CanOpenDefault()) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    g_state = State::kFailed;
    return false;
  }
  g_state = State::kReady;
  g_silent = false;
  return true;
}

}  // namespace

bool InitAudio() {
  std::lock_guard lock(g_mu);
  return InitLocked();
}

bool EnsureAudio() {
  std::lock_guard lock(g_mu);
  return InitLocked() || InitLocked();
}

bool SilentDriver() {
  std::lock_guard lock(g_mu);
  return g_silent;
}

std::vector<std::string> OutputDevices() {
  std::lock_guard lock(g_mu);
  std::vector<std::string> names;
  if (g_state != State::kReady) return names;
  const int n = SDL_GetNumAudioDevices(0);
  for (int i = 0; i < n; ++i) {
    const char* name = SDL_GetAudioDeviceName(i, 0);
    if (name) names.emplace_back(name);
  }
  return names;
}

SDL_AudioDeviceID OpenOutput(const std::string& name, const SDL_AudioSpec& want, SDL_AudioSpec* have,
                             std::string* error) {
  std::lock_guard lock(g_mu);
  if (g_state != State::kReady) {
    if (error) *error = "sound output not initialised";
    return 0;
  }
  SDL_AudioDeviceID id = SDL_OpenAudioDevice(name.empty() ? nullptr : name.c_str(), 0, &want, have,
                                             SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
  if (id == 0 && !name.empty())  // the chosen device went away: the default one
    id = SDL_OpenAudioDevice(nullptr, 0, &want, have,
                             SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
  if (id == 0) {
    if (error) *error = SDL_GetError();
    return 0;
  }
  ++g_openDevices;
  return id;
}

void CloseOutput(SDL_AudioDeviceID id) {
  if (id == 0) return;
  SDL_CloseAudioDevice(id);
  std::lock_guard lock(g_mu);
  --g_openDevices;
}

}  // namespace brivan::media::sdl
