// No registry on Linux: keys are absent.
#include "platform/registry.h"

namespace brivan::platform {

bool RegistryKeyExists(const std::string&, const std::string&) { return false; }

bool RegistryWriteDWord(const std::string&, const std::string&, const std::string&, uint32_t) { return false; }

}  // namespace brivan::platform
