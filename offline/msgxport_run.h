#pragma once
// The engine of msgxport, below its command line.
#include <cstdint>
#include <ostream>
#include <string>

#include "platform/clock.h"

namespace offline {

inline constexpr std::uint8_t PRIVACY_PUBLIC = 0;
inline constexpr std::uint8_t PRIVACY_BOTH = 1;
inline constexpr std::uint8_t PRIVACY_PRIVATE = 255;

struct export_request {
  std::string config_path;
  std::uint32_t id = 0;
  std::string areas = "*";  // upper-case letters, or "*"
  char date_format = 'U';
  std::uint8_t privacy = PRIVACY_BOTH;
  std::string start = "01/01/1980", end = "12/31/2100";  // MM/DD/YYYY
  std::string out_path;
  std::uint8_t base = 0;
};

// Writes the packet of REQ; false after the message on OUT.
[[nodiscard]] bool export_messages(const export_request& req, std::ostream& out, const platform::DateTime& now);

}  // namespace offline
