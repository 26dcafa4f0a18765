// The system registry. Linux has none: every key reads as absent and nothing
// is written, which callers treat as "nothing to do, nothing to report".
#pragma once

#include <cstdint>
#include <string>

namespace brivan::platform {

bool RegistryKeyExists(const std::string& root, const std::string& key);
// False when the key is absent (always on Linux).
bool RegistryWriteDWord(const std::string& root, const std::string& key, const std::string& name, uint32_t value);

}  // namespace brivan::platform
