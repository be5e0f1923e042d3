#pragma once
// A node at the local console over a temporary installation, for the tests
// of the message rooms: the node's config and its caller in place, the
// file layer wired, and a message base of its own when a test wants one.
// Each test resets the rooms it drives and sets the fields it needs.
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>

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
