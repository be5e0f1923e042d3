// The lookup of a caller by name in a database of 100,000 users: the key
// file of the last name's initial read in one piece, locks tested only for
// the candidates, the record read; and, beside it, what the password
// hash takes.
//
//   user_lookup_bench [users] [directory]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/password.h"
#include "common/user_db.h"
#include "platform/path.h"

namespace {

using clock_type = std::chrono::steady_clock;

double ms_since(clock_type::time_point t0) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
}

std::string last_name(std::uint32_t i) {
  std::string s(1, static_cast<char>('A' + i % 26));
  return s + "NAME" + std::to_string(i);
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint32_t n = argc > 1 ? static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 100000;
  std::string dir = argc > 2 ? argv[2] : (std::filesystem::temp_directory_path() / "tarn_lookup_bench").string();
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);

  node_config cfg{};
  cfg.MAX_TIME_CALL = 60;
  cfg.NEWUSER_TIME = 60;
  password_field pw;
  auto t0 = clock_type::now();
  if (!store_pw(pw, "secret")) return 1;
  const double hash_ms = ms_since(t0);

  // The database, written record by record through the record layer.
  t0 = clock_type::now();
  {
    RecordFile<user_rec> users;
    RecordFile<user_key> keys;
    if (users.open(user_dat_path(dir), "USER") != 0 || keys.open(user_key_path(dir), "KEY") != 0) return 1;
    std::vector<RecordFile<user_key>> fast(26);
    for (int c = 0; c < 26; ++c)
      if (fast[c].open(fastkey_path(dir, static_cast<char>('A' + c)), "KEY") != 0) return 1;
    platform::DateTime now = platform::now_local();
    for (std::uint32_t i = 0; i < n; ++i) {
      user_rec r;
      new_user_rec(r, cfg, {"FIRST" + std::to_string(i), "", last_name(i)}, false, now);
      std::memcpy(r.PASSWORD, pw, sizeof pw);
      user_key k = key_entry_of(r, i);
      std::uint32_t at = 0;
      if (users.write(i, r) != 0 || keys.write(i, k) != 0 ||
          fast[i % 26].append(k, at, [](std::uint32_t, void*) {}) != 0)
        return 1;
    }
  }
  std::printf("%u users written in %.0f ms\n", n, ms_since(t0));

  RecordFile<user_rec> users;
  if (users.open(user_dat_path(dir), "USER") != 0) return 1;
  // Callers near the start, the middle and the end of their key files.
  const std::uint32_t who[] = {0, n / 2 + 7, n - 1};
  const int rounds = 20;
  double worst = 0, total = 0;
  for (std::uint32_t id : who) {
    for (int r = 0; r < rounds; ++r) {
      user_rec found;
      name_lookup l;
      t0 = clock_type::now();
      if (find_by_name(dir, users, query_of("FIRST" + std::to_string(id), "", last_name(id)), false, found, l) != 0 ||
          l.id != id)
        return 1;
      double ms = ms_since(t0);
      total += ms;
      if (ms > worst) worst = ms;
    }
  }
  std::printf("lookup by name: %.2f ms on average, %.2f ms at most (%d lookups)\n",
              total / (rounds * 3), worst, rounds * 3);
  t0 = clock_type::now();
  if (verify_pw(pw, "SECRET", 0) != pw_check::MATCH) return 1;
  std::printf("password hash: %.0f ms to store, %.0f ms to check\n", hash_ms, ms_since(t0));
  // Without the fast key files the whole of user.key is read.
  for (int c = 0; c < 26; ++c)
    std::filesystem::remove(platform::resolve_path(fastkey_path(dir, static_cast<char>('A' + c))));
  t0 = clock_type::now();
  for (int r = 0; r < rounds; ++r) {
    user_rec found;
    name_lookup l;
    if (find_by_name(dir, users, query_of("FIRST" + std::to_string(n - 1), "", last_name(n - 1)), false, found, l) != 0 ||
        l.id != n - 1 || l.fastkey)
      return 1;
  }
  std::printf("lookup by name through user.key alone: %.2f ms on average\n", ms_since(t0) / rounds);
  std::filesystem::remove_all(dir);
  return 0;
}
