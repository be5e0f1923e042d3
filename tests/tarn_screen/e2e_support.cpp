/*
 * Builds a throwaway demo tree under /tmp and runs tarn in it: to completion, in the background,
 * or in a private tmux server whose screen is read back as rows. It all goes through sh, with
 * paths and keys quoted for the shell, and env_prefix points each run at the same tree. An Install
 * removes its tree when destroyed, so it must outlive what runs in it.
 */
#include "tests/tarn_screen/e2e_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace e2e {

namespace {
std::string build_dir() {
  const char* b = std::getenv("TARN_BUILD_DIR");
  return b ? b : ".";
}
}  // namespace

// A single quote can't stand inside single quotes, so it closes, escapes and reopens them: it's
// becomes 'it'\''s'.
std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Collects standard output until it closes. A command killed by a signal gives status -1; if popen
// fails, status is left untouched, so callers preset it.
std::string sh(const std::string& command, int* status) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = pclose(p);
  if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

Install::Install() {
  char tmpl[] = "/tmp/tarn_screen.XXXXXX";
  root = mkdtemp(tmpl);
  work = root + "/work";
  bbs = work + "/bbs";
  run = work + "/run";
  sh("bash " + quote(std::string(TARN_SOURCE_DIR) + "/scripts/make-demo") + " " +
     quote(build_dir() + "/bin") + " " + quote(work) + " >/dev/null 2>&1");
}

Install::~Install() { sh("rm -rf " + quote(root)); }

std::string Install::env_prefix() const {
  return "cd " + quote(bbs) + " && TARN_RUNTIME=" + quote(run) + " TARN_DRIVES=" +
         quote("C=" + work) + " LANG=C.UTF-8 ";
}

int Install::run_tarn(const std::string& args, std::string& output, const std::string& program) const {
  int status = -1;
  output = sh(env_prefix() + "timeout 30 " + program + " " + args + " </dev/null 2>&1", &status);
  return status;
}

int Install::start_tarn_headless(const std::string& out_file) const {
  std::string pid_file = root + "/headless.pid";
  sh("rm -f " + quote(pid_file));
  // exec keeps the shell's process number, so the one written by echo is tarn's own. Redirecting
  // the output lets sh return while tarn runs on.
  sh(env_prefix() + "sh -c 'echo $$ > " + pid_file + "; exec ./tarn' </dev/null >" + quote(out_file) +
     " 2>&1 &");
  (void)wait_until([&] { return !read_file(pid_file).empty(); }, 10000);
  return std::atoi(read_file(pid_file).c_str());
}

Tmux::Tmux(const Install& in, int cols, int rows) {
  static int count = 0;
  // Process number and counter together give each Tmux its own server.
  sock = "tarn_screen_" + std::to_string(getpid()) + "_" + std::to_string(++count);
  sh("tmux -L " + sock + " -f /dev/null new-session -d -x " + std::to_string(cols) + " -y " +
     std::to_string(rows) + " -s t " + quote(in.env_prefix() + "exec bash --norc --noprofile"));
  sh("tmux -L " + sock + " set-option -t t status off");
}

Tmux::~Tmux() {
  // The path has to be asked for while the server still runs.
  std::string path = display("#{socket_path}");
  sh("tmux -L " + sock + " kill-server 2>/dev/null");
  if (!path.empty()) sh("rm -f " + quote(path));
}

void Tmux::resize(int cols, int rows) const {
  sh("tmux -L " + sock + " resize-window -t t -x " + std::to_string(cols) + " -y " + std::to_string(rows));
}

void Tmux::send(const std::string& keys) const {
  sh("tmux -L " + sock + " send-keys -t t " + quote(keys) + " Enter");
}

// Short screens are padded to 80 columns and 25 rows so tests can index them; larger ones aren't
// cut.
std::vector<std::string> Tmux::rows() const {
  std::string text = sh("tmux -L " + sock + " capture-pane -p -t t");
  std::vector<std::string> rows;
  std::stringstream s(text);
  std::string line;
  while (std::getline(s, line)) {
    while (width(line) < 80) line += ' ';
    rows.push_back(line);
  }
  while (rows.size() < 25) rows.push_back(std::string(80, ' '));
  return rows;
}

std::string Tmux::display(const std::string& format) const {
  std::string out = sh("tmux -L " + sock + " display -p -t t " + quote(format));
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::size_t width(const std::string& utf8) {
  std::size_t n = 0;
  // Skips UTF-8 continuation bytes (10xxxxxx), so a two-byte é counts once.
  for (char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

}  // namespace e2e
