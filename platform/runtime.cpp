#include "platform/runtime.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/name_lock.h"

namespace platform {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// mkdir -p; errors surface later when the folder is used.
void make_dirs(const std::string& path) {
  for (std::size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      std::string part = path.substr(0, i);
      if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return;
    }
  }
}

// "\PREFIX\A\B" or "A\B" -> "a/b"; "" when a component is unusable.
std::string folder_name(std::string_view name, std::string_view prefix) {
  std::string s;
  for (char c : name) s += (c == '/') ? '\0' : lower(c == '\\' ? '/' : c);  // '/' in a name is refused
  std::string p(1, '/');
  p.append(prefix).push_back('/');
  if (s.compare(0, p.size(), p) == 0) s.erase(0, p.size());
  else if (!s.empty() && s[0] == '/') return {};
  if (s.empty()) return {};
  std::size_t start = 0;
  while (start <= s.size()) {
    std::size_t end = s.find('/', start);
    if (end == std::string::npos) end = s.size();
    std::string_view part(s.data() + start, end - start);
    if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string_view::npos)
      return {};
    start = end + 1;
  }
  return s;
}

std::string place(std::string_view name, std::string_view prefix, const char* folder) {
  std::string rel = folder_name(name, prefix);
  if (rel.empty()) return {};
  std::string path = runtime_dir() + "/" + folder + "/" + rel;
  make_dirs(path.substr(0, path.rfind('/')));
  return path;
}

}  // namespace

std::string runtime_dir() {
  // The default is fixed on first use, so a later change of directory does
  // not move the names.
  const char* env = std::getenv("TARN_RUNTIME");
  std::string dir;
  if (env && *env) {
    dir = env;
  } else {
    // Never destroyed: handles freed by other statics' destructors at
    // exit still ask for it.
    static const std::string& fallback = *new std::string([] {
      char cwd[PATH_MAX];
      std::string d = ::getcwd(cwd, sizeof cwd) ? cwd : ".";
      return d.append("/run");
    }());
    dir = fallback;
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  make_dirs(dir);
  return dir;
}

std::string segment_path(std::string_view name) { return place(name, "sharemem", "shm"); }
std::string semaphore_path(std::string_view name) { return place(name, "sem", "sem"); }
std::string pipe_path(std::string_view name) { return place(name, "pipe", "pipe"); }
std::string lock_path(std::string_view name) { return place(name, "lock", "lock"); }

}  // namespace platform

namespace platform {

namespace {

// The files under the folder (and its subfolders).
std::vector<std::string> files_under(const std::string& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file(ec)) out.push_back(it->path().string());
  return out;
}

bool ends_with(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

int remove_stale_names() {
  int removed = 0;
  const std::string root = runtime_dir();
  {
    detail::NameGuard guard("shm");
    for (const std::string& f : files_under(root + "/shm"))
      if (!detail::name_held(f) && ::unlink(f.c_str()) == 0) ++removed;
  }
  detail::NameGuard guard("sem");
  for (const std::string& f : files_under(root + "/sem")) {
    if (ends_with(f, ".own")) {
      // Its semaphore's file decides; one without it is left over.
      std::string main = f.substr(0, f.size() - 4);
      if (::access(main.c_str(), F_OK) != 0) ::unlink(f.c_str());
      continue;
    }
    if (detail::name_held(f)) continue;
    detail::remove_name(f);
    ++removed;
  }
  return removed;
}

}  // namespace platform

namespace platform {

void remove_name_guards() {
  for (const char* kind : {"shm", "sem"}) detail::remove_unheld_lock_file(runtime_dir() + "/" + kind + ".guard");
}

}  // namespace platform
