#pragma once
// The run of one import: the configuration, the user, the base and its
// rights, the report.  Shared by the steps of rjeqil.
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "common/msg_ref.h"
#include "common/msg_rights.h"
#include "common/node_config.h"
#include "common/record_file.h"
#include "common/user_rec.h"
#include "offline/reply_packet.h"
#include "platform/clock.h"

namespace offline {

// What the run says: to OUT, into the report's copy ID<id>.TMP, and into
// the text of the report message.
class ImportReport {
 public:
  explicit ImportReport(std::ostream& out) : out_(out) {}
  ~ImportReport();
  ImportReport(const ImportReport&) = delete;
  ImportReport& operator=(const ImportReport&) = delete;

  // Creates the copy at PATH anew; the code of a failing open.
  [[nodiscard]] unsigned open_copy(const std::string& path);
  void close_copy();
  // Text of the system (lines end with CR LF).
  void print(const std::string& text);
  // The report's lines as the message's text: each at most 72 characters,
  // never cut inside a doubled COMMAND_CHAR (half a pair would start a
  // display command on the next line).
  [[nodiscard]] std::vector<std::string> lines(char command_char) const;

 private:
  std::ostream& out_;
  int copy_ = -1;
  std::string body_;
};

struct Import {
  explicit Import(std::ostream& out) : report(out) {}
  ImportReport report;
  std::unique_ptr<node_config> cfg = std::make_unique<node_config>();
  std::uint32_t id = 0;
  user_rec user{};
  std::uint32_t user_count = 0;
  RecordFile<user_rec> users;
  ReplyHeader header;
  std::uint8_t base = 0;
  std::string text_dir;
  std::string msg_dat;
  RecordFile<msg_rec> db;
  msg_conf_rights rights;
  ref_maker refs;
  platform::DateTime now{};
  unsigned private_count = 0, public_count = 0;
  [[nodiscard]] std::uint32_t here() const { return cfg->PARENT_SERNUM; }
};

// Chooses base N: its text folder and msg.dat, the user's rights in it;
// false (reported) when the base cannot be used.
[[nodiscard]] bool open_base(Import& run, std::uint8_t n);
// Every message of the packet after its header.
void post_messages(Import& run, ReplyReader& packet);
// The report, as a private message of the system to the user in base 0.
void post_report(Import& run);
// The imported counts added to the user's counters: in his session's
// record while he is on line, else in user.dat.
void add_counters(Import& run);

// "RE: Your RJE QUILL upload dated DD Mon YYYY" of the run's time: the
// report's first line and its message's subject.
[[nodiscard]] std::string upload_subject(const Import& run);

// Caller text that goes into the system's own text: its display command
// character doubled, nothing that drives a terminal.
[[nodiscard]] std::string inert_text(std::string_view text, char command_char);

}  // namespace offline
