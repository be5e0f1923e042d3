// Fuzzes the DOS wildcard matcher and the DOS path mapping.  The input is
// three texts split at NUL bytes: a mask, a name (also taken as a path) and
// a drive table for TARN_DRIVES (empty: drive C is a small directory tree
// made for the run).
//  - The matcher answers as the rules define it (checked against a table
//    of every pattern and name suffix) and within a bounded time.
//  - dos_to_native turns every backslash of the path into '/', puts the
//    drive's directory from the table (or the root) in place of "X:", and
//    keeps the rest.
//  - resolve_path changes nothing but the case of letters (and drops
//    empty components).
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/path.h"

namespace {

namespace fs = std::filesystem;

char up(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = up(c);
  return out;
}

void fail(const char* what, std::string_view a, std::string_view b) {
  std::fprintf(stderr, "%s\n  [%.*s]\n  [%.*s]\n", what, static_cast<int>(a.size()), a.data(),
               static_cast<int>(b.size()), b.data());
  std::abort();
}

// at[i][j]: does p from i match n from j, by the rules' definition.
bool part_by_table(std::string_view p, std::string_view n) {
  const std::size_t m = p.size(), k = n.size(), w = k + 1;
  std::vector<char> at((m + 1) * w, 0);
  at[m * w + k] = 1;
  for (std::size_t i = m; i-- > 0;) {
    for (std::size_t j = k + 1; j-- > 0;) {
      char& v = at[i * w + j];
      if (p[i] == '*')
        v = at[(i + 1) * w + j] || (j < k && at[i * w + j + 1]);
      else if (j == k)
        v = p.substr(i).find_first_not_of('?') == std::string_view::npos;
      else
        v = (p[i] == '?' || up(p[i]) == up(n[j])) && at[(i + 1) * w + j + 1];
    }
  }
  return at[0];
}

bool match_by_table(std::string_view pattern, std::string_view name) {
  std::size_t pdot = pattern.rfind('.');
  if (pdot == std::string_view::npos) return part_by_table(pattern, name);
  std::size_t ndot = name.rfind('.');
  std::string_view base = ndot == std::string_view::npos ? name : name.substr(0, ndot);
  std::string_view ext = ndot == std::string_view::npos ? std::string_view() : name.substr(ndot + 1);
  return part_by_table(pattern.substr(0, pdot), base) && part_by_table(pattern.substr(pdot + 1), ext);
}

void check_wildcards(std::string_view mask, std::string_view name) {
  // Processor time, so that a loaded machine does not count.
  std::clock_t start = std::clock();
  bool hit = platform::wildcard_match(mask, name);
  double took = double(std::clock() - start) / CLOCKS_PER_SEC;
  // A few thousand bytes each: well under a millisecond unless it backtracks.
  if (took > 0.2) fail("wildcard match too slow", mask, name);
  if (mask.size() * name.size() <= (1u << 22) && hit != match_by_table(mask, name))
    fail(hit ? "wildcard matched against the rules" : "wildcard missed against the rules", mask, name);
}

std::string slashes(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

void check_mapping(std::string_view path, std::string_view table) {
  std::string native = platform::dos_to_native(path);
  if (path.size() < 2 || path[1] != ':' || !is_letter(path[0])) {
    if (native != slashes(path)) fail("path without a drive changed", path, native);
    return;
  }
  std::string rest = slashes(path.substr(2));
  if (rest.empty() || rest[0] != '/') rest = "/" + rest;
  if (!native.ends_with(rest)) fail("rest of the path not kept", path, native);
  std::string dir = native.substr(0, native.size() - rest.size());
  if (!dir.empty() && (dir.back() == '/' || table.find(dir) == std::string_view::npos))
    fail("drive directory not from the table", path, native);
  if (platform::dos_to_native(std::string(1, path[0]) + ":") != dir + "/")
    fail("drive directory differs between paths", path, native);
}

// The tree drive C maps to when the input names no table.
const std::string& tree() {
  static const std::string dir = [] {
    std::string t = (fs::temp_directory_path() / "path_fuzz_XXXXXX").string();
    if (!::mkdtemp(t.data())) std::abort();
    for (const char* d : {"Bbs/Data", "bbs", "MiXeD/Sub", "FILES/a.b"}) fs::create_directories(fs::path(t) / d);
    for (const char* f : {"Bbs/Data/User.Dat", "Bbs/Data/USER.DAT", "MiXeD/Sub/file.TXT", "STARTUP.1"})
      std::ofstream(fs::path(t) / f) << "x";
    return t;
  }();
  return dir;
}

// NATIVE with empty components dropped, as resolution builds it.
std::string without_empty_parts(const std::string& native) {
  if (native.empty()) return native;
  std::string out = native[0] == '/' ? "/" : "";
  std::size_t pos = 0;
  while (pos <= native.size()) {
    std::size_t end = native.find('/', pos);
    if (end == std::string::npos) end = native.size();
    if (end > pos) {
      if (!out.empty() && out.back() != '/') out += '/';
      out.append(native, pos, end - pos);
    }
    pos = end + 1;
  }
  if (native.size() > 1 && native.back() == '/' && out.back() != '/') out += '/';
  return out;
}

// Only paths inside the tree are resolved: the run looks into no other
// directory of the host.
bool inside_tree(const std::string& native) {
  if (native.find("/../") != std::string::npos || native.ends_with("/..")) return false;
  return native.starts_with(tree() + "/");
}

void check_resolution(std::string_view path) {
  if (!inside_tree(platform::dos_to_native(path))) return;
  std::string resolved = platform::resolve_path(path);
  std::string expected = without_empty_parts(platform::dos_to_native(path));
  if (upper(resolved) != upper(expected)) fail("resolution changed more than case", expected, resolved);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string_view field[3];
  for (int i = 0; i < 3; ++i) {
    std::size_t end = in.find('\0');
    field[i] = in.substr(0, end);
    in = end == std::string_view::npos ? std::string_view() : in.substr(end + 1);
  }
  check_wildcards(field[0], field[1]);
  std::string table = field[2].empty() ? "C=" + tree() : std::string(field[2]);
  ::setenv("TARN_DRIVES", table.c_str(), 1);
  check_mapping(field[1], table);
  check_resolution(field[1]);
  return 0;
}
