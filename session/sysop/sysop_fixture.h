#pragma once
// The sysop at the local console over a temporary installation, for the
// tests of the editors: users written to user.dat and the key files, the
// answers typed as their prompts come.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/file_layer.h"
#include "common/user_db.h"
#include "platform/console.h"
#include "platform/test_support.h"
#include "session/core/globals.h"
#include "session/line/output.h"
#include "session/logon/logon.h"
#include "session/messages/console_fixture.h"
#include "session/messages/messages.h"
#include "session/sysop/record_line.h"

namespace sysop_testing {

namespace fs = std::filesystem;

inline std::string cursor_row() {
  int row = 0, col = 0;
  platform::vio_get_cur_pos(row, col);
  std::string text = platform::console_row_text(row);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

inline bool ends_with(const std::string& text, std::string_view end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

inline bool on_screen(std::string_view text) {
  for (int r = 0; r < 25; ++r)
    if (platform::console_row_text(r).find(text) != std::string::npos) return true;
  return false;
}

// Types each answer once its prompt ends the cursor's row (a prompt
// beginning with '@': once the rest stands anywhere on the screen).
inline std::thread typist(std::vector<std::pair<std::string, std::string>> steps) {
  return std::thread([steps = std::move(steps)] {
    for (const auto& [prompt, keys] : steps) {
      auto seen = [&] { return prompt.starts_with('@') ? on_screen(prompt.substr(1)) : ends_with(cursor_row(), prompt); };
      if (!platform::testing::wait_until(seen, 10000)) {
        ADD_FAILURE() << "never saw prompt \"" << prompt << "\"; the row shows \"" << cursor_row() << "\"";
        session().session_ending = true;  // every question gives up
        platform::kbd_push_bytes("\r");
        return;
      }
      platform::kbd_push_bytes(keys);
      // Taken: the next prompt is then a new one, even where it reads the same.
      (void)platform::testing::wait_until([] {
        platform::KeyInfo k;
        return !platform::kbd_peek(k);
      }, 10000);
    }
  });
}

// The call ends (the line dropped) once PROMPT ends the cursor's row.
inline std::thread hang_up_at(std::string prompt) {
  return std::thread([prompt = std::move(prompt)] {
    EXPECT_TRUE(platform::testing::wait_until([&] { return ends_with(cursor_row(), prompt); }, 10000))
        << "never saw prompt \"" << prompt << "\"; the row shows \"" << cursor_row() << "\"";
    session().session_ending = true;
  });
}

inline std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What SHOW sends the caller, byte for byte: the output's hardcopy of it
// in FILE.
template <class Show>
std::string sent_by(const std::string& file, Show show) {
  int h = platform::NO_HANDLE;
  EXPECT_EQ(open_file(file, h, platform::OPEN_ACTION_CREATE_IF_NEW | platform::OPEN_ACTION_REPLACE_IF_EXISTS,
                      platform::OPEN_ACCESS_READWRITE | platform::OPEN_SHARE_DENYNONE),
            0);
  session().hardcopy_handle = h;
  session().hardcopy_on = true;
  show();
  flush_output();
  session().hardcopy_on = false;
  session().hardcopy_handle = platform::NO_HANDLE;
  (void)close_file(h);
  return slurp(file);
}

// A caller's text with what would make the sysop's terminal do more than
// draw (a title, a reset, the identify and status requests, an 8-bit
// CSI, 0xFF), and what of it must reach the screen.
inline const std::string HOSTILE_TEXT = "Ann\x1b]0;owned\x07 Lee\x1b" "c\x1bZ\x1b[6n\x9b" "2J\xff" "Kay";
inline void expect_drawn_only(const std::string& sent) {
  for (const char* gone : {"\x1b]", "\x1b" "c", "\x1bZ", "\x1b[6n", "\x9b", "\xff"})
    EXPECT_EQ(sent.find(gone), std::string::npos) << "reached the sysop: " << testing::PrintToString(std::string(gone));
  EXPECT_NE(sent.find("Ann"), std::string::npos) << sent;
  EXPECT_NE(sent.find("Kay"), std::string::npos) << sent;
}

class SysopConsole : public msg_testing::ConsoleNode {
 protected:
  RecordFile<user_rec> users;
  RecordFile<user_key> keys;

  void SetUp() override {
    reset_session();
    reset_messages();
    printout() = {};
    cfg.PARENT_SERNUM = 1234567890;
    set_config_text(cfg.SESSION_DIR, tmp / "data");
    set_config_text(cfg.SYSOUT_DIR, tmp / "logs");
    fs::create_directories(tmp / "data");
    fs::create_directories(tmp / "logs");
    user.LEVEL = 9999;
    user.DATEFORMAT = 'U';
    go_online();
    // Prompts are found on the cursor's row: each test starts at its left.
    clear_screen();
    ASSERT_EQ(users.open(user_dat_path(tmp / "data"), "USER"), 0);
    ASSERT_EQ(keys.open(user_key_path(tmp / "data"), "KEY"), 0);
  }
  void TearDown() override {
    printout() = {};
    reset_session();
    reset_messages();
  }
  // Records 0..LAST, "U<n>" with the last name LAST<n>, level 10, the ID
  // byte the low 8 bits of the record number; key entries for each.
  void add_users(std::uint32_t last) {
    for (std::uint32_t r = 0; r <= last; ++r) {
      user_rec u{};
      u.ID = std::int8_t(r & 0xFF);
      u.TYPE = 'U';
      u.LEVEL = 10;
      set_user_text(u.FIRSTNAME, "U" + std::to_string(r));
      set_user_text(u.LASTNAME, "LAST" + std::to_string(r));
      ASSERT_EQ(users.write(r, u), 0);
      std::string error;
      ASSERT_EQ(key_add(keys, r, u, (tmp / "data"), error), 0) << error;
    }
  }
  user_rec read(std::uint32_t r) {
    user_rec u{};
    EXPECT_EQ(users.read(r, u), 0);
    return u;
  }
};

}  // namespace sysop_testing
