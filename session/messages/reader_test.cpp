// The reader at the local console: the hardcopy of a message, written
// over whatever the file held before.
#include "session/messages/reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/file_layer.h"
#include "common/msg_ref.h"
#include "platform/console.h"
#include "platform/test_support.h"
#include "session/core/globals.h"
#include "session/line/line_io.h"
#include "session/logon/logon.h"
#include "session/menus/bases.h"
#include "session/messages/console_fixture.h"
#include "session/messages/messages.h"
#include "session/messages/msg_menu.h"

namespace fs = std::filesystem;

namespace {

// The same number goes into cfg and into both system numbers of the message, so the two agree.
constexpr std::uint32_t HERE = 31415;

// The text of the cursor's row, blanks at its end dropped.
std::string cursor_row() {
  int row = 0, col = 0;
  platform::vio_get_cur_pos(row, col);
  // A prompt such as "Q or blank quits) => " leaves a blank before the cursor; dropping blanks at
  // the end lets the tests name prompts without it.
  std::string text = platform::console_row_text(row);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The size is tested first because the subtraction is unsigned: a row of 3 characters against an
// end of 5 would wrap to a huge offset.
bool ends_with(const std::string& text, std::string_view end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Types each answer once its prompt ends the cursor's row: keys typed
// ahead would be taken by the output's look for Ctrl-X.
std::thread typist(std::vector<std::pair<std::string, std::string>> steps) {
  // The steps are moved into the thread, which outlives this call and must own them.
  return std::thread([steps = std::move(steps)] {
    for (const auto& [prompt, keys] : steps) {
      // A prompt that does not come within 10 seconds ends the typing, with the answers after it
      // untyped.
      if (!platform::testing::wait_until([&] { return ends_with(cursor_row(), prompt); }, 10000)) return;
      // After the keys the thread waits for the prompt to leave the row; otherwise the next step
      // could take the same prompt for its own.
      platform::kbd_push_bytes(keys);
      (void)platform::testing::wait_until([&] { return !ends_with(cursor_row(), prompt); }, 10000);
    }
  });
}

// Binary mode keeps the "\r\n" pairs the tests compare; a file that cannot be opened gives an
// empty string.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The session, messages and reader state outlives a test, so it is reset on both sides of each
// one.
class ReaderConsole : public msg_testing::ConsoleNode {
 protected:
  void SetUp() override {
    reset_session();
    reset_messages();
    reset_reader();
    cfg.PARENT_SERNUM = HERE;
    cfg.SYSOP_MAIL_LVL = 9000;
    set_config_text(cfg.USERS_DIR, tmp / "users");
    user.LEVEL = 20;
    user.DATEFORMAT = 'U';
    go_online();
    open_msgbase({"main/A", "users"});
    bases().msgbase_name = "MAIN";
    bases().read_confs = "A";
    bases().conf_names[0] = "General";
    bases().conf_choice = '0';
    logon().user_id = 5;
  }
  void TearDown() override {
    reset_session();
    reset_messages();
    reset_reader();
  }
};

TEST_F(ReaderConsole, AHardcopyIsWrittenOverTheOldFileFromItsStart) {
  msg_rec m{};
  m.RECNUM = MSG_RECNUM_NEW;
  m.CONF = 'A';
  m.FROM = 2;
  m.TO = -1;
  m.FROM_PSERNUM = m.TO_PSERNUM = HERE;
  set_field_text(m.SUBJECT, "Printed");
  set_field_text(m.DATE, "03/14/2026");
  set_field_text(m.TIME, "09:26");
  // The reference typed below is this name without its dot: A30E2E22.100 becomes A30E2E22100.
  set_field_text(m.FILENAME, "A30E2E22.100");
  std::uint32_t n = 0;
  ASSERT_EQ(bases().msgdb.append(m, n), 0);
  std::ofstream(tmp / "main/A/A30E2E22.100", std::ios::binary) << "The text itself.\r\n";
  const std::string copy = tmp / "copy.txt";
  // Much longer than the hardcopy and made of a letter the message does not use, so bytes left
  // from the old file show up.
  std::ofstream(copy, std::ios::binary) << std::string(5000, 'X');
  std::thread keys = typist({{"Q or blank quits) =>", "r\r"},
                             {"Reference # (blank quits) =>", "A30E2E22100\r"},
                             {"[Q]uit =>", "h\r"},
                             {"Hardcopy device/filename =>", copy + "\r"},
                             {"[Q]uit =>", "q\r"},
                             {"Q or blank quits) =>", "q\r"}});
  read_msgs();
  keys.join();
  const std::string got = slurp(copy);
  EXPECT_EQ(got.find('X'), std::string::npos) << "the old file's bytes are left";
  EXPECT_NE(got.find("MSGBASE: 0 CONF: A General\r\n"), std::string::npos) << got;
  EXPECT_NE(got.find("SUBJ: Printed\r\n"), std::string::npos) << got;
  EXPECT_NE(got.find("REF # A30E2E22100"), std::string::npos) << got;
  EXPECT_NE(got.find("The text itself.\r\n"), std::string::npos) << got;
  // Catches a file that kept its old length of 5000 even if the X bytes were gone.
  EXPECT_LT(got.size(), 1000u);
}

}  // namespace
