// SDL2 audio initialisation with the silent-driver fall-back, and devices.
// A device a player lets go is kept open and paused for the next clip: SDL
// closes a device by waiting for its audio thread, which takes about a tenth
// of a second, and every clip the user opens would pay it and the opening.
// A clip opened ahead does not open a device at all: its sound waits on the
// playing clip's device and goes on in the same buffer when that runs out.
#include "media/sdl_audio.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <list>
#include <mutex>

namespace brivan::media::sdl {

namespace {

enum class State { kNone, kReady, kFailed };

std::mutex g_mu;               // guards the fields below
State g_state = State::kNone;
bool g_silent = false;
bool g_toldSilent = false;

// A clip's sound on a device: the function that fills the device's buffer.
struct Route {
  FillFn fill = nullptr;
  void* userdata = nullptr;
  bool Empty() const { return fill == nullptr; }
};

// A device opened here. SDL calls Relay, which hands the buffer to the clip
// that plays on the device now, and, once that clip's sound is over, to the
// clip queued behind it in the same buffer: a trip's sound runs on from clip
// to clip without a gap. A parked device is paused and plays silence.
struct Output {
  SDL_AudioDeviceID id = 0;
  std::string name;     // as asked ("" the default device)
  SDL_AudioSpec want{}; // as asked: a parked device serves the same wish only
  SDL_AudioSpec have{};
  // Guarded by the device's lock, which SDL holds around Relay (and by g_mu
  // when written).
  Route owner;           // the clip that opened or took over the device
  Route queued;          // the clip that follows it
  bool handedOn = false; // the owner's sound is over: the queued clip plays
  bool inUse = false;    // guarded by g_mu
};
std::list<Output> g_outputs;  // guarded by g_mu; list: Relay keeps a pointer
int g_devicesOpened = 0;      // guarded by g_mu

void SDLCALL Relay(void* slot, Uint8* stream, int len) {
  auto* o = static_cast<Output*>(slot);
  int end = 0;
  if (!o->handedOn && !o->owner.Empty()) {
    end = o->owner.fill(o->owner.userdata, stream, len, 0);
    // Its sound is over: the rest of this very buffer is the next clip's.
    if (end < len && !o->queued.Empty()) o->handedOn = true;
  }
  if (o->handedOn && !o->queued.Empty()) end = o->queued.fill(o->queued.userdata, stream, len, end);
  if (end < len) std::memset(stream + end, o->have.silence, static_cast<size_t>(len - end));
}

Output* Find(SDL_AudioDeviceID id) {
  for (Output& o : g_outputs)
    if (o.id == id) return &o;
  return nullptr;
}

bool SameWish(const Output& o, const std::string& name, const SDL_AudioSpec& want) {
  return o.name == name && o.want.freq == want.freq && o.want.format == want.format &&
         o.want.channels == want.channels && o.want.samples == want.samples;
}

// Closes the devices parked for another kind of sound; whether there were any.
// Under g_mu (their callbacks are detached: closing them waits for nothing of
// ours).
bool ClosePrevious(const Output& keep) {
  bool closed = false;
  for (auto it = g_outputs.begin(); it != g_outputs.end();) {
    if (&*it == &keep || it->inUse) {
      ++it;
      continue;
    }
    SDL_CloseAudioDevice(it->id);
    it = g_outputs.erase(it);
    closed = true;
  }
  return closed;
}

// Takes `userdata`'s clip off the device (under g_mu); whether a clip is left.
bool DetachLocked(Output& o, const void* userdata) {
  SDL_LockAudioDevice(o.id);
  if (o.owner.userdata == userdata && !o.owner.Empty()) {
    o.owner = o.queued;
    o.queued = {};
    o.handedOn = false;
  } else if (o.queued.userdata == userdata && !o.queued.Empty()) {
    o.queued = {};
    o.handedOn = false;
  }
  const bool left = !o.owner.Empty();
  SDL_UnlockAudioDevice(o.id);
  return left;
}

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

SDL_AudioDeviceID OpenOutput(const std::string& name, const SDL_AudioSpec& want, FillFn fill, void* userdata,
                             SDL_AudioSpec* have, std::string* error) {
  std::lock_guard lock(g_mu);
  if (g_state != State::kReady) {
    if (error) *error = "sound output not initialised";
    return 0;
  }
  for (Output& o : g_outputs) {
    if (o.inUse || !SameWish(o, name, want)) continue;
    SDL_LockAudioDevice(o.id);
    o.owner = {fill, userdata};
    o.queued = {};
    o.handedOn = false;
    SDL_UnlockAudioDevice(o.id);
    o.inUse = true;
    *have = o.have;
    return o.id;
  }
  Output& o = g_outputs.emplace_back();
  o.name = name;
  o.want = want;
  o.owner = {fill, userdata};  // the device starts paused: Relay cannot run yet
  SDL_AudioSpec relayed = want;
  relayed.callback = &Relay;
  relayed.userdata = &o;
  const int allow = SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE;
  const auto open = [&] {
    SDL_AudioDeviceID id = SDL_OpenAudioDevice(name.empty() ? nullptr : name.c_str(), 0, &relayed, have, allow);
    if (id == 0 && !name.empty())  // the chosen device went away: the default one
      id = SDL_OpenAudioDevice(nullptr, 0, &relayed, have, allow);
    return id;
  };
  SDL_AudioDeviceID id = open();
  if (id == 0 && ClosePrevious(o)) id = open();  // a driver with one device at a time
  if (id == 0) {
    g_outputs.pop_back();
    if (error) *error = SDL_GetError();
    return 0;
  }
  ++g_devicesOpened;
  o.id = id;
  o.have = *have;
  o.inUse = true;
  return id;
}

SDL_AudioDeviceID QueueOutput(SDL_AudioDeviceID id, const std::string& name, const SDL_AudioSpec& want,
                              FillFn fill, void* userdata, SDL_AudioSpec* have) {
  std::lock_guard lock(g_mu);
  Output* o = id ? Find(id) : nullptr;
  if (!o || !o->inUse || !SameWish(*o, name, want)) return 0;
  SDL_LockAudioDevice(id);
  const bool free = !o->owner.Empty() && o->queued.Empty();
  if (free) o->queued = {fill, userdata};
  SDL_UnlockAudioDevice(id);
  if (!free) return 0;
  *have = o->have;
  return id;
}

bool Plays(SDL_AudioDeviceID id, const void* userdata) {
  std::lock_guard lock(g_mu);
  Output* o = id ? Find(id) : nullptr;
  if (!o) return false;
  SDL_LockAudioDevice(id);
  const Route& playing = o->handedOn ? o->queued : o->owner;
  const bool plays = !playing.Empty() && playing.userdata == userdata;
  SDL_UnlockAudioDevice(id);
  return plays;
}

void PauseOutput(SDL_AudioDeviceID id, const void* userdata, bool paused) {
  std::lock_guard lock(g_mu);
  Output* o = id ? Find(id) : nullptr;
  if (!o) return;
  SDL_LockAudioDevice(id);
  const bool may = (!o->owner.Empty() && o->owner.userdata == userdata) ||
                   (o->handedOn && !o->queued.Empty() && o->queued.userdata == userdata);
  SDL_UnlockAudioDevice(id);
  if (may) SDL_PauseAudioDevice(id, paused ? 1 : 0);
}

void Detach(SDL_AudioDeviceID id, const void* userdata) {
  std::lock_guard lock(g_mu);
  Output* o = id ? Find(id) : nullptr;
  if (o && !DetachLocked(*o, userdata)) SDL_PauseAudioDevice(id, 1);
}

void CloseOutput(SDL_AudioDeviceID id, const void* userdata) {
  if (id == 0) return;
  std::vector<SDL_AudioDeviceID> closing;
  {
    std::lock_guard lock(g_mu);
    Output* o = Find(id);
    // Another clip plays on it still (the one that followed this one).
    if (!o || DetachLocked(*o, userdata) || !o->inUse) return;
    SDL_PauseAudioDevice(id, 1);
    o->inUse = false;
    // One parked device is the next clip's; older ones (another device was
    // chosen, a clip of another sound format) are closed.
    bool kept = false;
    for (auto it = g_outputs.rbegin(); it != g_outputs.rend(); ++it) {
      if (it->inUse) continue;
      if (it->id == id && !kept) {
        kept = true;
        continue;
      }
      closing.push_back(it->id);
    }
  }
  for (SDL_AudioDeviceID old : closing) SDL_CloseAudioDevice(old);  // paused and routed to silence
  std::lock_guard lock(g_mu);
  g_outputs.remove_if([&](const Output& o) {
    return std::find(closing.begin(), closing.end(), o.id) != closing.end();
  });
}

int DevicesOpened() {
  std::lock_guard lock(g_mu);
  return g_devicesOpened;
}

}  // namespace brivan::media::sdl
