// Test helper: stores messages the way a session's save does, into base
// 0 of an installation, for the test of several writers at once.
//   store_many BBS_DIR NODE COUNT TAG
// Each message goes to ALL in conference A, its two lines naming TAG and
// its number.  Exit code 0 when every one was saved.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "common/node_config_io.h"
#include "common/text.h"
#include "session/core/globals.h"
#include "session/line/line_io.h"
#include "session/menus/bases.h"
#include "session/messages/entry.h"
#include "session/messages/messages.h"
#include "session/messages/workspace.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: store_many BBS_DIR NODE COUNT TAG\n");
    return 2;
  }
  const std::string bbs = argv[1];
  const int count = std::atoi(argv[3]);
  const std::string tag = argv[4];
  auto cfg = std::make_unique<node_config>();
  if (!load_node_config(bbs + "/TARNINIT." + argv[2], *cfg).ok()) {
    std::fprintf(stderr, "store_many: no node configuration\n");
    return 2;
  }
  auto user = std::make_unique<user_rec>();
  set_user_text(user->FIRSTNAME, tag);
  user->TYPE = 'U';
  session().node_cfg = cfg.get();
  session().online_user = user.get();
  session().line_type = LINE_CONSOLE;
  session().quiet_output = true;
  wire_file_layer_hooks();
  if (bases().msgdb.open(dir_file(config_text(cfg->SESSION_DIR), "MSG.DAT"), "MSG") != 0) {
    std::fprintf(stderr, "store_many: msg.dat not opened\n");
    return 2;
  }
  bases().msg_text_dir = std::string(config_text(cfg->MSG_DIR));
  session().cur_msgbase = 0;
  for (int i = 0; i < count; ++i) {
    msg_rec& m = messages().cur_msg;
    m = msg_rec{};
    messages().cur_msg_pos = NO_MSG_POS;
    m.RECNUM = MSG_RECNUM_NEW;
    m.CONF = 'A';
    m.FROM = 1;
    m.TO = -1;
    m.FROM_PSERNUM = m.TO_PSERNUM = cfg->PARENT_SERNUM;
    set_field_text(m.SUBJECT, tag + " " + std::to_string(i));
    alloc_msg_lines();
    set_field_text(m.FILENAME, make_refnum('A'));
    set_msg_line(0, tag + " message " + std::to_string(i));
    set_msg_line(1, "its second line, " + std::string(40, '=') + " " + std::to_string(i));
    workspace().line_count = 2;
    if (store_msg() != 1) {
      std::fprintf(stderr, "store_many: message %d not saved\n", i);
      return 1;
    }
    free_msg_lines();
  }
  return 0;
}
