#pragma once
// What the programs print as the operating system they run under
// ("Running under Linux v6.1").
#include <string>

namespace platform {

struct OsVersion {
  std::string name;  // uname's system name, e.g. "Linux"
  int major = 0;     // from the release, e.g. 6 of "6.1.0-18-amd64"
  int minor = 0;     // e.g. 1
};

[[nodiscard]] OsVersion os_version();

}  // namespace platform
