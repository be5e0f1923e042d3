/*
 * Takes the first two numbers of uname's release; if uname fails, the name stays empty and both
 * are 0.
 */
#include "platform/version.h"

#include <sys/utsname.h>

#include <cstdlib>

namespace platform {

OsVersion os_version() {
  OsVersion v;
  struct utsname u {};
  if (::uname(&u) != 0) return v;
  v.name = u.sysname;
  char* end = nullptr;
  v.major = int(std::strtol(u.release, &end, 10));
  if (end && *end == '.') v.minor = int(std::strtol(end + 1, nullptr, 10));
  return v;
}

}  // namespace platform
