#pragma once
// A node at the local console over a temporary installation, for the tests
// of the message rooms: the node's config and its caller in place, the
// file layer wired, and a message base of its own when a test wants one.
// Each test resets the rooms it drives and sets the fields it needs.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <initializer_list>
#include <string>

#include "common/text.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/test_support.h"
#include "session/core/globals.h"
#include "session/line/line_io.h"
#include "session/menus/bases.h"

namespace msg_testing {

class ConsoleNode : public testing::Test {
 protected:
  platform::testing::TempRuntime tmp;
  node_config cfg{};
  user_rec user{};

  // cfg and user become this node's and its caller's at the local
  // console; keys left typed ahead are dropped.
  void go_online() {
    set_config_text(cfg.TARN_VERSION, TARN_VERSION_TEXT);
    cfg.NODE = NODE_COUNT;
    user.TYPE = 'U';
    session().node_cfg = &cfg;
    session().online_user = &user;
    session().node_number = NODE_COUNT;
    session().line_type = LINE_CONSOLE;
    wire_file_layer_hooks();
    platform::KeyInfo k;
    while (platform::kbd_char_in(k, false)) {
    }
  }

  static void clear_screen() { platform::vio_wrt_tty("\033[2J\033[H"); }
  // The console's 25 rows, each ended by a line feed.
  static std::string screen() {
    std::string all;
    for (int r = 0; r < 25; ++r) all += platform::console_row_text(r) + "\n";
    return all;
  }

  // "MM/DD/YYYY" of the day DAYS from today (before it when negative).
  static std::string date(int days_from_now) {
    platform::DateTime t = platform::now_local();
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day + days_from_now;
    tm.tm_hour = 12;
    std::mktime(&tm);
    return str_printf("%02d/%02d/%04d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900);
  }

  // Base 0 current, its records in data/MSG.DAT and its texts under
  // main/; the folders FOLDERS (such as "main/A") made as well.
  void open_msgbase(std::initializer_list<const char*> folders) {
    namespace fs = std::filesystem;
    set_config_text(cfg.SESSION_DIR, tmp / "data");
    set_config_text(cfg.MSG_DIR, tmp / "main");
    fs::create_directories(tmp / "data");
    for (const char* d : folders) fs::create_directories(tmp / d);
    ASSERT_EQ(bases().msgdb.open(tmp / "data/MSG.DAT", "MSG"), 0);
    bases().msg_text_dir = tmp / "main";
    session().cur_msgbase = 0;
  }
};

}  // namespace msg_testing
