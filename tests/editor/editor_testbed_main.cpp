// Test helper: vsession wired as the program is, whose main menu writes
// one message to ALL in conference A through the editor choice and then
// ends the session.  With $TESTBED_ORIGINAL (a text file) the message is a
// reply: that text becomes the original, kept aside as the reader keeps
// the message replied to.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "common/file_layer.h"
#include "common/msg_text.h"
#include "platform/file.h"
#include "common/text.h"
#include "session/menus/bases.h"
#include "session/core/globals.h"
#include "session/line/input.h"
#include "session/line/output.h"
#include "session/core/startup.h"
#include "session/messages/messages.h"
#include "session/messages/workspace.h"
#include "session/wiring.h"

namespace {

void prepare_original(const char* source) {
  std::ifstream in(source, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const char* name = "ORIGINAL.TXT";
  std::string body = text.str();
  int h = platform::NO_HANDLE;
  if (open_file(msg_text_path(bases().msg_text_dir, 'A', name), h,
                platform::OPEN_ACTION_CREATE_IF_NEW | platform::OPEN_ACTION_REPLACE_IF_EXISTS,
                platform::OPEN_ACCESS_READWRITE | platform::OPEN_SHARE_DENYNONE) == platform::NO_ERROR) {
    std::size_t n = 0;
    (void)file_write(h, body.data(), body.size(), n);
    (void)close_file(h);
  }
  msg_rec& orig = messages().spare_msg;
  orig = msg_rec{};
  orig.CONF = 'A';
  orig.MSGBASE = session().cur_msgbase.load();
  orig.ISREPLY = 0;
  set_field_text(orig.FILENAME, name);
  set_field_text(orig.SUBJECT, "THE ORIGINAL");
  messages().cur_msg.ISREPLY = 1;
}

int write_one_message() {
  static bool done = false;
  if (done) return 0;
  done = true;
  msg_rec& m = messages().cur_msg;
  m = msg_rec{};
  m.RECNUM = MSG_RECNUM_NEW;
  m.MSGBASE = m.FROM_MSGBASE = session().cur_msgbase.load();
  m.FROM_PSERNUM = m.TO_PSERNUM = session().node_cfg->PARENT_SERNUM;
  m.SENT = 1;
  m.FROM = session().node_cfg->CALLER_ID;
  m.TO = -1;
  set_field_text(m.SUBJECT, "EDITOR TEST");
  set_field_text(m.DATE, "12/21/2026");
  set_field_text(m.TIME, "07:40");
  if (const char* original = std::getenv("TESTBED_ORIGINAL")) prepare_original(original);
  choose_editor('A');
  put_line(workspace().msg_saved ? "EDITOR ENDED: SAVED" : "EDITOR ENDED: NOT SAVED");
  (void)press_enter();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  wire_session();
  startup_seams().main_menu = write_one_message;
  startup_seams().logoff = nullptr;
  return vsession_main(argc, argv);
}
