#pragma once
// dispcode: writes a scrambled display file or message text from a plain
// one and back, with the key the session takes from the system number.
#include <ostream>
#include <string>
#include <vector>

namespace tools {

// The scrambled form: the marker byte and the text XORed with the key.
[[nodiscard]] std::string scramble_text(const std::string& plain, unsigned long serial);
// The plain form; false when TEXT does not begin with the marker.
[[nodiscard]] bool unscramble_text(const std::string& text, unsigned long serial, std::string& plain);

// "dispcode encode|decode SYSTEM-NUMBER IN OUT": exit code 0, or 1 with a
// message naming what failed.
[[nodiscard]] int dispcode(const std::vector<std::string>& args, std::ostream& err);

}  // namespace tools
