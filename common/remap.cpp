/*
 * Replaces the directory part of a path by the first matching rule of a text file. A lookup takes
 * the mutex, opens the file if that has not been tried, reads it whole and compares directories in
 * one normal form. Directory names and configuration fields go through the same path lookup, one
 * lock for each. The handle also serves as the state: untried, missing or open.
 */
#include "common/remap.h"

#include <cstdio>
#include <mutex>
#include <string_view>

#include "common/file_layer_hooks.h"
#include "common/node_config.h"
#include "common/text.h"
#include "common/text_line.h"
#include "platform/file.h"
#include "platform/file.h"

using namespace platform;

namespace {

// Differs from NO_HANDLE, which means the file was looked for and could not be opened.
constexpr int REMAP_UNTRIED = 998;
constexpr std::size_t REMAP_LINE_MAX = 251;

// One remapdir handle for all threads; a lookup holds the mutex from the
// open to the last line read.
struct remap_state {
  std::mutex remap_mutex;
  int remap_handle = REMAP_UNTRIED;
};

remap_state& remapping() {
  static remap_state state;
  return state;
}

bool is_sep(char c) { return c == '\\' || c == '/'; }

std::string with_sep(std::string s) {
  if (s.empty() || !is_sep(s.back())) s += '\\';
  return s;
}

// A directory as rules and paths are compared: upper case, '\' only, one
// trailing backslash.
std::string dir_key(std::string_view dir) {
  // "c:/Files" becomes "C:\FILES\", so case, slash style and a missing last separator make no
  // difference.
  std::string k(dir);
  upper_string(k);
  for (char& c : k)
    if (c == '/') c = '\\';
  return with_sep(std::move(k));
}

std::string remap_file_name(const node_config& cfg) {
  return dir_file(config_text(cfg.PROGRAM_DIR), "remapdir." + std::to_string(cfg.NODE));
}

// Opens the remapdir file on the first lookup; false when there is none
// (then never again) or the configuration is not known yet.
bool remap_file_ready() {
  // The caller holds remap_mutex; this function and the reading below take no lock themselves.
  if (remapping().remap_handle == NO_HANDLE) return false;
  if (remapping().remap_handle != REMAP_UNTRIED) return true;
  const node_config* cfg = file_state().config.load();
  // The handle stays untried here, so a later lookup tries again once the configuration is known.
  if (cfg == nullptr) return false;
  File f;
  if (os_open(remap_file_name(*cfg), OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
              OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE, f) != NO_ERROR) {
    remapping().remap_handle = NO_HANDLE;
    return false;
  }
  // release() keeps the descriptor open after F goes out of scope; remap_reset closes it.
  remapping().remap_handle = f.release();
  return true;
}

std::string read_remap_file() {
  std::string all;
  char chunk[4096];
  for (;;) {
    std::size_t got = 0;
    // The bytes gathered so far are also the next offset, so each lookup starts at 0 whatever was
    // read before. A read error ends the text at what has arrived.
    if (os_pread(remapping().remap_handle, chunk, sizeof chunk, std::int64_t(all.size()), got) !=
        NO_ERROR)
      break;
    all.append(chunk, got);
    if (got < sizeof chunk) break;
  }
  return all;
}

// The NEW side of the first rule whose OLD side is DIR ("" when none).
std::string find_rule(const std::string& dir) {
  const std::string text = read_remap_file();
  std::size_t at = 0;
  std::string line;
  auto next = [&](char& c) {
    if (at >= text.size()) return false;
    c = text[at++];
    return true;
  };
  while (take_text_line(line, REMAP_LINE_MAX, next) > 0) {
    remove_spaces(line);
    std::size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == line.size()) continue;
    // The first match wins, so the order of lines matters. Only the OLD side is normalised; NEW
    // keeps its case and slashes.
    if (dir_key(std::string_view(line).substr(0, eq)) == dir) return with_sep(line.substr(eq + 1));
  }
  return {};
}

// Called after remap_path has returned and released the mutex, so the hooks do not run under it.
void keep_dir_note(std::string_view field, std::string_view old_dir, std::string_view new_dir) {
  std::string note = "<< SYSOP NOTE: remapped ";
  note += field;
  note += " \"";
  note += new_dir;
  note += "\" is longer than 65 characters; keeping \"";
  note += old_dir;
  note += "\" >>";
  hook_local_print(note + "\r\n");
  hook_log_activity(note);
}

template <std::size_t N>
void remap_field(char (&field)[N], std::string_view name) {
  std::string dir(config_text(field));
  std::string old = dir;
  remap_dir(dir);
  if (dir == old) return;
  // N is the field's array size, and one byte is kept for the terminating zero.
  if (dir.size() > N - 1) {
    keep_dir_note(name, old, dir);
    return;
  }
  (void)set_config_text(field, dir);
}

}  // namespace

void remap_path(std::string& path) {
  if (path.empty()) return;
  std::lock_guard g(remapping().remap_mutex);
  if (remapping().remap_handle == NO_HANDLE) return;
  std::size_t sep = path.find_last_of("\\/");
  if (sep == std::string::npos) return;
  if (!remap_file_ready()) return;
  std::string dir = dir_key(std::string_view(path).substr(0, sep + 1));
  std::string target = find_rule(dir);
  if (target.empty()) return;
  std::string name = path.substr(sep + 1);
  upper_string(name);
  path = target + name;
}

void remap_dir(std::string& dir) {
  dir = with_sep(std::move(dir));
  remap_path(dir);
  // A lone separator stays, since removing it would leave an empty name.
  if (dir.size() > 1 && is_sep(dir.back())) dir.pop_back();
}

void remap_config_dirs(node_config& cfg) {
  // If CFG is also the configuration in file_state(), the remapdir file is found through the old
  // PROGRAM_DIR: the lookup opens it before this field is rewritten.
  remap_field(cfg.PROGRAM_DIR, "PROGRAM_DIR");
  remap_field(cfg.SESSION_DIR, "SESSION_DIR");
  remap_field(cfg.BULLETIN_DIR, "BULLETIN_DIR");
  remap_field(cfg.MENU_DIR, "MENU_DIR");
  remap_field(cfg.HELP_DIR, "HELP_DIR");
  remap_field(cfg.DISPLAY_DIR, "DISPLAY_DIR");
  remap_field(cfg.EXTERNAL_DIR, "EXTERNAL_DIR");
  remap_field(cfg.RJE_DIR, "RJE_DIR");
  remap_field(cfg.MSG_DIR, "MSG_DIR");
  remap_field(cfg.WORK_DIR, "WORK_DIR");
  remap_field(cfg.USERS_DIR, "USERS_DIR");
  remap_field(cfg.SYSOUT_DIR, "SYSOUT_DIR");
  for (int i = 0; i < 26; ++i) {
    // An empty entry is passed over because remap_dir would turn it into "\".
    if (cfg.FILEDIR[i][0] == '\0') continue;
    std::string name = "FILEDIR_";
    name += char('A' + i);
    remap_field(cfg.FILEDIR[i], name);
  }
}

void remap_reset() {
  remap_state& r = remapping();
  std::lock_guard g(r.remap_mutex);
  // Only a real descriptor is closed; the two marker values are not handles. The lock keeps a
  // lookup in another thread from losing its file halfway.
  if (r.remap_handle != REMAP_UNTRIED && r.remap_handle != NO_HANDLE) (void)os_close(r.remap_handle);
  r.remap_handle = REMAP_UNTRIED;
}
