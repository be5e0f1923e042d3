/*
 * Turns DOS file names into Linux paths and matches DOS wildcards. Names pass through a chain in
 * which each step builds on the one before: dos_to_native settles slashes and drive, resolve_path
 * corrects the case against the directories on disk, real_path makes the result absolute and
 * link-free, and path_inside compares two such results. Nothing is cached, so a changed drive
 * table or directory counts from the next call. Wildcard matching stands apart and never touches
 * the disk.
 */
#include "platform/path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace platform {
namespace {

// ASCII only and independent of the locale, so bytes of multi-byte characters compare as they are.
char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

bool same_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

// Directory of drive LETTER from $TARN_DRIVES ("C=/srv/bbs;D=/x"); "" if none.
std::string drive_dir(char letter) {
  const char* env = std::getenv("TARN_DRIVES");
  if (!env) return {};
  std::string_view table(env);
  while (!table.empty()) {
    std::size_t end = table.find(';');
    std::string_view entry = table.substr(0, end);
    // The letter's case does not matter on either side, and the first entry for a letter wins.
    if (entry.size() >= 2 && entry[1] == '=' && upper(entry[0]) == upper(letter)) {
      std::string dir(entry.substr(2));
      while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
      // The caller appends a path that starts with '/', so a root directory becomes "": with C=/
      // the name C:\X gives /X and not //X.
      return dir == "/" ? std::string() : dir;
    }
    if (end == std::string_view::npos) break;
    table.remove_prefix(end + 1);
  }
  return {};
}

bool exists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a link whose target is gone still counts as present.
  return ::lstat(path.c_str(), &st) == 0;
}

// Name in DIR equal to NAME without regard to case; "" when none.
std::string find_nocase(const std::string& dir, std::string_view name) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return {};
  std::vector<std::string> hits;
  while (const dirent* e = ::readdir(d))
    if (same_nocase(e->d_name, name)) hits.emplace_back(e->d_name);
  ::closedir(d);
  if (hits.empty()) return {};
  // readdir returns names in no fixed order; taking the smallest makes the choice repeatable. Of
  // User.Dat and USER.DAT it is USER.DAT, as capitals sort first.
  return *std::min_element(hits.begin(), hits.end());
}

// What is left of a part's pattern once its name is used up matches
// nothing only as '*'s followed by '?'s.
bool matches_nothing(std::string_view p) {
  std::size_t q = p.find_first_not_of('*');
  return q == std::string_view::npos || p.find_first_not_of('?', q) == std::string_view::npos;
}

// Glob of one part: '*' any run, '?' one character or nothing at the end.
// One pass, going back only to just after the last '*' (the earlier ones
// never need another length), so a mask of many '*' costs at most
// pattern x name steps.
bool match_part(std::string_view p, std::string_view n) {
  std::size_t pi = 0, ni = 0;
  std::size_t star = std::string_view::npos;  // pattern index of the last '*'
  std::size_t resume = 0;                     // where that '*' stops for now
  while (ni < n.size()) {
    if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      resume = ni;
    } else if (pi < p.size() && (p[pi] == '?' || upper(p[pi]) == upper(n[ni]))) {
      ++pi;
      ++ni;
    } else if (star != std::string_view::npos) {
      // The last '*' takes one more character and the pattern after it starts over. With *AB
      // against AAB, B fails on the second A, so the '*' grows to cover the first A and AB then
      // fits the rest.
      pi = star + 1;
      ni = ++resume;
    } else {
      return false;
    }
  }
  return matches_nothing(p.substr(pi));
}

}  // namespace

std::string dos_to_native(std::string_view path) {
  std::string s(path);
  std::replace(s.begin(), s.end(), '\\', '/');
  if (s.size() >= 2 && s[1] == ':' && std::isalpha(static_cast<unsigned char>(s[0]))) {
    std::string rest = s.substr(2);
    if (rest.empty() || rest[0] != '/') rest = "/" + rest;
    s = drive_dir(s[0]) + rest;
  }
  return s;
}

std::string resolve_path(std::string_view path) {
  std::string native = dos_to_native(path);
  if (native.empty()) return native;
  std::string out = native[0] == '/' ? "/" : "";
  std::size_t pos = native[0] == '/' ? 1 : 0;
  bool resolving = true;
  while (pos <= native.size()) {
    std::size_t end = native.find('/', pos);
    if (end == std::string::npos) end = native.size();
    std::string part = native.substr(pos, end - pos);
    if (!part.empty()) {
      if (!out.empty() && out.back() != '/') out += '/';
      if (resolving && part != "." && part != ".." && !exists(out + part)) {
        std::string hit = find_nocase(out, part);
        // Below a missing component there is nothing to search, so look-ups stop for the rest of
        // the path.
        if (hit.empty()) resolving = false;
        else part = hit;
      }
      out += part;
    }
    if (end == native.size()) break;
    pos = end + 1;
  }
  if (native.size() > 1 && native.back() == '/' && out.back() != '/') out += '/';
  return out;
}

std::string real_path(std::string_view path) {
  std::string native = resolve_path(path);
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  if (native.empty()) return {};
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(native, ec);
  if (ec) return {};
  // weakly_canonical accepts a tail that does not exist yet, so files about to be created can be
  // judged too.
  std::filesystem::path real = std::filesystem::weakly_canonical(abs, ec);
  if (ec) return {};
  std::string out = real.string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

bool path_inside(std::string_view path, std::string_view dir) {
  std::string file = real_path(path), root = real_path(dir);
  if (file.empty() || root.empty()) return false;
  if (root == "/") return file.size() > 1;
  // The '/' after the root keeps /a/bc from counting as inside /a/b, and the size test demands at
  // least one character after it.
  return file.size() > root.size() + 1 && file.compare(0, root.size(), root) == 0 && file[root.size()] == '/';
}

bool has_wildcards(std::string_view pattern) {
  return pattern.find_first_of("*?") != std::string_view::npos;
}

bool wildcard_match(std::string_view pattern, std::string_view name) {
  std::size_t pdot = pattern.rfind('.');
  if (pdot == std::string_view::npos) return match_part(pattern, name);
  std::size_t ndot = name.rfind('.');
  std::string_view nbase = ndot == std::string_view::npos ? name : name.substr(0, ndot);
  std::string_view next = ndot == std::string_view::npos ? std::string_view() : name.substr(ndot + 1);
  return match_part(pattern.substr(0, pdot), nbase) && match_part(pattern.substr(pdot + 1), next);
}

}  // namespace platform
