#pragma once
// A program's own log file, private to its user.
#include <string_view>

#include "platform/file.h"
#include "platform/rc.h"

namespace platform {

// Opens PATH for appending, creating it with mode 0600; a link at PATH is
// refused (5), never followed.
[[nodiscard]] rc_t open_private_log(std::string_view path, File& out);

}  // namespace platform
