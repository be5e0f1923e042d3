#include "tools/vinstall.h"

#include <cstdio>

#include "common/node_config.h"
#include "common/node_config_io.h"
#include "platform/file.h"
#include "platform/path.h"
#include "platform/process.h"

namespace tools {
namespace {

using platform::shell_quote;

constexpr const char* kVersion = "6.00D2";

// An echo of TEXT exactly as written: the whole text one shell word.
std::string echo(const std::string& text) { return text.empty() ? "echo\n" : "echo " + shell_quote(text) + "\n"; }

// "cp" of every file of the distribution folder SUB into DIR.
std::string copy_all(const std::string& dist, const char* sub, const std::string& dir) {
  return "cp -p -- " + shell_quote(dist + "/vorlan/" + sub + "/") + "* " + shell_quote(dir) + "\n";
}

// The Linux path of a directory field, "" for an empty one.
std::string native(std::string_view field) {
  if (field.empty()) return "";
  std::string p = platform::dos_to_native(field);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// A relative directory is taken from the directory of the configurations,
// where vinstall runs: it is made there, and the script names it so, from
// wherever the script is run.
std::string from_base(const std::string& base, const std::string& path) {
  return path.empty() || path[0] == '/' ? path : base + "/" + path;
}

// Makes a field's directories (a field without any separator names none).
void make_field(const std::string& base, const std::string& path) {
  if (path.find('/') != std::string::npos) make_dirs(from_base(base, path));
}

// The script, written as a new file: a name already there (an earlier
// script, or a link) is removed first, never written through.
bool write_script(const char* name, const std::string& text) {
  (void)platform::os_delete(name);
  platform::File f;
  std::size_t put = 0;
  return platform::os_open(name, platform::OPEN_ACTION_FAIL_IF_EXISTS | platform::OPEN_ACTION_CREATE_IF_NEW,
                           platform::OPEN_ACCESS_WRITEONLY | platform::OPEN_SHARE_DENYNONE, f) == 0 &&
         platform::os_write(f.fd(), text.data(), text.size(), put) == 0 && put == text.size() &&
         f.close() == 0;
}

}  // namespace

void make_dirs(const std::string& path) {
  if (path.find('/') == std::string::npos) return;
  if (platform::os_exists(path, true) || platform::os_mkdir(path) == 0) return;
  for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
    if (!platform::os_exists(path.substr(0, at), true)) (void)platform::os_mkdir(path.substr(0, at));
  (void)platform::os_mkdir(path);
}

std::string install_script(const ScriptDirs& d, const std::string& dist_dir) {
  const std::string dist = dist_dir == "/" ? "" : dist_dir;
  const std::string pgm = dist + "/vorlan/pgm_dir/";
  std::string s = "#!/bin/sh\n";
  s += echo("Make the distribution files available in " + dist);
  s += "printf '%s' 'Press Enter to continue . . . '; read answer\n";
  s += "cd " + shell_quote(d.program) + " || exit 1\n";
  s += "unzip -o " + shell_quote(pgm + "pgm_dir.zip") + "\n";
  s += "cp -p -- " + shell_quote(pgm) + "*.exe .\n";
  s += "cp -p -- " + shell_quote(pgm) + "announce.* .\n";
  s += "cp -p -- " + shell_quote(pgm) + "*.ico .\n";
  s += copy_all(dist, "ses_dir", d.session);
  s += copy_all(dist, "bul_dir", d.bulletin);
  s += copy_all(dist, "mnu_dir", d.menu);
  s += copy_all(dist, "hlp_dir", d.help);
  s += copy_all(dist, "dsp_dir", d.display);
  s += copy_all(dist, "ext_dir", d.external);
  s += copy_all(dist, "rje_dir", d.rje);
  s += "clear\n";
  s += echo("Automatic Installation is complete - However:");
  s += echo("You need to place all of your STARTUP.* and TARNINIT.* files in");
  s += echo("your \"" + d.program + "\" directory.");
  s += echo("");
  s += echo("You need to place the archiver below where it can be run (in your PATH),");
  s += echo("or in your \"" + d.external + "\" directory:");
  s += echo("");
  s += echo("       arc");
  s += echo("");
  s += echo("It is Debian's package \"arc\": install it with \"apt-get install arc\".");
  s += echo("The programs zip and unzip (Debian's packages of those names) are needed too.");
  s += echo("");
  s += echo("After these programs are installed, you can start your new VORLAN BBS system");
  s += echo("by entering the following commands:");
  s += echo("       cd " + shell_quote(d.program));
  s += echo("       ./tarn");
  s += echo("tarn runs in the terminal it is started from.");
  return s;
}

int vinstall(std::ostream& out, std::ostream& err) {
  out << "VORLAN INSTALL ver " << kVersion << "\r\n \r\n";
  const std::string dist = native("A:\\");
  const std::string base = platform::os_current_dir();
  int written = 0;
  for (int n = 1; n <= 17; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "tarninit.%d", n);
    node_config cfg;
    config_load_result r = load_node_config(name, cfg);
    if (r.status == config_load_status::NOT_FOUND || r.status == config_load_status::OPEN_FAILED) {
      err << "Warning - TARNINIT." << n << " not found\r\n";
      continue;
    }
    if (!r.ok()) {
      err << "Warning - TARNINIT." << n << " is not a configuration of this version\r\n";
      continue;
    }
    char script_name[32];
    std::snprintf(script_name, sizeof script_name, "vnode%d.sh", n);
    // Every directory field is cut at its terminator (never read past it).
    std::string dirs[DIR_COUNT];
    for (int k = 0; k < DIR_COUNT; ++k) dirs[k] = native(config_text(config_dir(cfg, k)));
    for (int k = 0; k <= MSG_DIR_K; ++k) make_field(base, dirs[k]);
    if (!dirs[MSG_DIR_K].empty())
      for (char c = 'A'; c <= 'Z'; ++c) make_field(base, dirs[MSG_DIR_K] + "/" + c);
    for (int k = WORK_DIR_K; k < DIR_COUNT; ++k) make_field(base, dirs[k]);
    for (const auto& field : cfg.FILEDIR) make_field(base, native(config_text(field)));

    // The script names each directory as it now is on the disk.
    auto made = [&](int k) {
      return dirs[k].empty() ? dirs[k] : platform::resolve_path(from_base(base, dirs[k]));
    };
    ScriptDirs d{made(PROGRAM_DIR_K), made(SESSION_DIR_K), made(BULLETIN_DIR_K), made(MENU_DIR_K),
                 made(HELP_DIR_K),    made(DISPLAY_DIR_K), made(EXTERNAL_DIR_K), made(RJE_DIR_K)};
    if (!write_script(script_name, install_script(d, dist))) {
      err << "Error - Can't create " << script_name << "\r\n";
      return 1;
    }
    out << script_name << " Created\r\n";
    ++written;
  }
  if (written == 0) return 1;
  out << "The above .sh file(s) just created will perform an automatic installation\r\n"
      << "of VORLAN BBS for you. If you are running more than one node, yet all of\r\n"
      << "the subdirectories you have defined are identical for all nodes, you only\r\n"
      << "need to run one of the .sh files since they will all be identical. Make\r\n"
      << "certain that you follow the directions on your screen when the installation\r\n"
      << "process completes.\r\n"
      << " \r\n";
  return 0;
}

}  // namespace tools
