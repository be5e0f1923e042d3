// The report of an import: what is printed goes to the run's output, into
// the copy ID<id>.TMP (for the sysop when a run ends early) and into the
// text of the report message.  The copy is never read back.
#include <algorithm>

#include "common/caller_text.h"
#include "common/file_layer.h"
#include "common/text.h"
#include "offline/offline_names.h"
#include "offline/rjeqil/import.h"
#include "offline/reply_packet.h"

namespace offline {

std::string upload_subject(const Import& run) {
  const platform::DateTime& t = run.now;
  return str_printf("RE: Your RJE QUILL upload dated %02d %s %d", t.day, month_name(t.month), t.year);
}

ImportReport::~ImportReport() { close_copy(); }

unsigned ImportReport::open_copy(const std::string& path) {
  close_copy();
  int h = platform::NO_HANDLE;
  platform::rc_t rc = open_file(path, h, platform::OPEN_ACTION_REPLACE_IF_EXISTS | platform::OPEN_ACTION_CREATE_IF_NEW,
                                platform::OPEN_ACCESS_READWRITE | platform::OPEN_SHARE_DENYWRITE);
  if (rc == 0) copy_ = h;
  return rc;
}

void ImportReport::close_copy() {
  if (copy_ != platform::NO_HANDLE) (void)close_file(copy_);
  copy_ = platform::NO_HANDLE;
}

void ImportReport::print(const std::string& text) {
  out_ << text;
  out_.flush();
  body_ += text;
  if (copy_ != platform::NO_HANDLE) {
    std::size_t put = 0;
    (void)file_write(copy_, text.data(), text.size(), put);
  }
}

std::vector<std::string> ImportReport::lines(char command_char) const {
  std::vector<std::string> v;
  std::string line;
  // The cut before END keeps each pair of COMMAND_CHAR on one side.
  auto cut_at = [&](std::size_t at, std::size_t end) {
    if (end >= line.size() || command_char == 0 || line[end] != command_char) return end;
    std::size_t run = 0;
    while (end - run > at && line[end - run - 1] == command_char) ++run;
    return run % 2 == 1 && end - 1 > at ? end - 1 : end;
  };
  auto flush = [&] {
    if (line.empty()) v.emplace_back();
    for (std::size_t at = 0; at < line.size();) {
      const std::size_t end = cut_at(at, std::min(line.size(), at + REPLY_TEXT_MAX));
      v.push_back(line.substr(at, end - at));
      at = end;
    }
    line.clear();
  };
  for (char c : body_) {
    if (c == '\n') flush();
    else if (c != '\r' && c != '\a') line += c;
  }
  if (!line.empty()) flush();
  return v;
}

std::string inert_text(std::string_view text, char command_char) {
  std::string shown = shown_caller_text(text);
  if (command_char == 0) return shown;
  std::string out;
  for (char c : shown) {
    out += c;
    if (c == command_char) out += c;
  }
  return out;
}

}  // namespace offline
