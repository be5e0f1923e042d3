#pragma once
// vinstall: for every node configuration TARNINIT.<n> in the current
// directory, makes the directories it names and writes vnode<n>.sh, a
// shell script that copies the distribution's files into them.
#include <ostream>
#include <string>
#include <vector>

namespace tools {

// Makes PATH (a Linux path) and every missing directory above it; a path
// without any '/' is left alone.  Failures are ignored, as the script's
// copies will show them.
void make_dirs(const std::string& path);

// The script of one node: its directories as the Linux paths they map to,
// every one quoted for the shell; DIST the Linux directory of the
// distribution (the directory drive A: maps to).
struct ScriptDirs {
  std::string program, session, bulletin, menu, help, display, external, rje;
};
[[nodiscard]] std::string install_script(const ScriptDirs& d, const std::string& dist);

// The whole program (arguments ignored).  OUT and ERR are the standard
// output and error.  Exit code 0 when a script was written, else 1.
[[nodiscard]] int vinstall(std::ostream& out, std::ostream& err);

}  // namespace tools
