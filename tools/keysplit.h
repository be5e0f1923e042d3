#pragma once
// keysplit: rebuilds user.key and the fast key files user_<c>.key from
// user.dat in the current directory, repairing last names that cannot
// begin a key file's name and the middle name "X".
#include <ostream>
#include <string>
#include <vector>

namespace tools {

// Whether C may begin a key file's name: an ASCII letter, a digit, '$' or
// '_' (after upper-casing).
[[nodiscard]] bool valid_initial(char c);

// The whole program: no argument for a full rebuild, one for the fast key
// file of its first character only.  Exit code 0 after the summary, 1 when
// user.dat cannot be opened or a read or write fails (the key files of
// before stay whole: new ones replace them only once written).
[[nodiscard]] int keysplit(const std::vector<std::string>& args, std::ostream& out);

}  // namespace tools
