// The sound library's error lines on Linux: libasound prints them through a
// handler of its own, which we replace with one that says nothing. The
// library is opened by name, as SDL opens it, so both reach the same copy
// and nothing here needs ALSA's headers.
#include "platform/library_output.h"

#include <dlfcn.h>

namespace brivan::platform {

namespace {

// libasound's snd_lib_error_handler_t.
using SoundErrorHandler = void (*)(const char* file, int line, const char* function, int err, const char* fmt, ...);
using SetSoundErrorHandler = int (*)(SoundErrorHandler);

void IgnoreSoundError(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void SilenceSoundLibraryMessages() {
  // Kept open for the whole run: the handler must outlive every later use.
  void* library = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
  if (!library) return;
  if (auto set = reinterpret_cast<SetSoundErrorHandler>(::dlsym(library, "snd_lib_error_set_handler")))
    set(IgnoreSoundError);
}

}  // namespace brivan::platform
