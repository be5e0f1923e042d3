// The files and programs a display file may reach.  Its STRING values can
// hold what a caller typed, so every path it opens, shows, writes or
// deletes is resolved the way the file layer will reach it ("..", links,
// the letters' case, remapdir) and must lie inside the folders its use
// allows; a program it starts must be one the sysop put in his program
// folders.
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "common/field_text.h"
#include "common/node_config.h"
#include "common/remap.h"
#include "common/run_program.h"
#include "common/text.h"
#include "platform/file.h"
#include "platform/path.h"
#include "session/core/globals.h"
#include "session/display/display.h"

namespace {

node_config& cfg() { return *session().node_cfg; }

void add_dir(std::vector<std::string>& dirs, std::string_view dir) {
  std::string d(dir);
  if (d.empty()) return;
  remap_dir(d);
  dirs.push_back(std::move(d));
}

void add_dirs(std::vector<std::string>& dirs, std::initializer_list<int> which) {
  for (int k : which) add_dir(dirs, config_text(config_dir(cfg(), k)));
}

// Written or deleted: the node's output and work folders only.  Shown: its
// bulletin, menu, help and display folders, the program folders (their
// menus) and the file areas.  Read or looked for: either.
std::vector<std::string> allowed_dirs(path_use use) {
  std::vector<std::string> dirs;
  if (use != path_use::show) add_dirs(dirs, {SYSOUT_DIR_K, WORK_DIR_K});
  if (use == path_use::write) return dirs;
  add_dirs(dirs, {BULLETIN_DIR_K, MENU_DIR_K, HELP_DIR_K, DISPLAY_DIR_K, EXTERNAL_DIR_K, RJE_DIR_K});
  for (const auto& area : cfg().FILEDIR) add_dir(dirs, field_text(area));
  if (display_seams().base_value)
    for (int i = 0; i < 26; ++i) add_dir(dirs, display_seams().base_value(base_item::file_area_dir, i));
  return dirs;
}

// The system's own databases, key files and configurations: never a
// display file's to write, delete or show, whichever folder they share.
bool system_file(const std::string& real) {
  std::string name = real.substr(real.find_last_of('/') + 1);
  for (std::string_view p : {"user.dat", "*.key", "*.usr", "msgbase.vln", "filebase.vln", "callback.vln",
                             "usechart.dat", "rje.dat", "msg.dat", "file.dat", "xcmd.sub", "bases.txt",
                             "tarninit.*", "startup.*", "remapdir.*", "activity.*"})
    if (platform::wildcard_match(p, name)) return true;
  return false;
}

}  // namespace

std::string display_file_path(std::string_view path, path_use use) {
  if (path.empty()) return {};
  std::string p(path);
  remap_path(p);
  std::string real = platform::real_path(p);
  if (real.empty() || system_file(real)) return {};
  for (const std::string& dir : allowed_dirs(use))
    if (platform::path_inside(real, dir)) return real;
  return {};
}

bool display_path_allowed(std::string_view path, path_use use) {
  return !display_file_path(path, use).empty();
}

bool display_program_listed(std::string_view program) {
  if (program.empty()) return false;
  // As the child is started: in EXTERNAL_DIR, its words never mapped to a shell.
  run_options how;
  how.cwd = std::string(config_text(cfg().EXTERNAL_DIR));
  while (!how.cwd.empty() && (how.cwd.back() == '\\' || how.cwd.back() == '/')) how.cwd.pop_back();
  how.shell_mapping = false;
  std::string started = program_started(program, how);
  // A bare name would come from $PATH: not one of the sysop's.
  std::size_t slash = started.find_last_of('/');
  if (slash == std::string::npos || !platform::os_exists(started)) return false;
  std::string base = started.substr(slash + 1);
  if (base.empty() || base == "." || base == "..") return false;
  // The folder it lies in, with its links followed; the file itself may be
  // the sysop's link to a program kept elsewhere.
  std::string folder = platform::real_path(started.substr(0, slash + 1));
  for (int k : {EXTERNAL_DIR_K, RJE_DIR_K}) {
    std::string dir(config_text(config_dir(cfg(), k)));
    if (dir.empty()) continue;
    if (folder == platform::real_path(dir) || platform::path_inside(folder, dir)) return true;
  }
  return false;
}
