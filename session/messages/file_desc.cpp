/*
 * Creates, edits and removes the long description of a file, which is stored as a message in base
 * 0 under the file's own name. Each operation holds a scope object that makes base 0 current and
 * marks the work as a description, then undoes both on the way out. Editing and removing first
 * search the base for a live record, which lands in cur_msg and cur_msg_pos; editing then loads
 * its text into the workspace and hands over to the line editor. The result travels back through
 * the workspace's desfile into the file record's DESFILE.
 */
#include "session/messages/file_desc.h"

#include <string>
#include <vector>

#include "common/field_text.h"
#include "common/msg_text.h"
#include "common/node_config.h"
#include "common/text.h"
#include "platform/file.h"
#include "platform/path.h"
#include "session/core/globals.h"
#include "session/line/input.h"
#include "session/line/output.h"
#include "session/menus/bases.h"
#include "session/messages/messages.h"
#include "session/messages/notepad_files.h"
#include "session/messages/workspace.h"

namespace {

node_config& cfg() { return *session().node_cfg; }

// Records are read this many at a time, so a large base is searched without holding all of it in
// memory.
constexpr std::uint32_t SCAN_CHUNK = 256;

// Base 0 current, and description_mode set, for as long as it lives; the
// base that was current before comes back.
class description_scope {
 public:
  description_scope() : before_(session().cur_msgbase.load()) {
    if (before_ != 0) use_msgbase(0);
    messages().writing_file_description = true;
  }
  // Being a destructor, this also runs on the early returns of the functions below, so neither the
  // flag nor base 0 stays behind when nothing was found.
  ~description_scope() {
    messages().writing_file_description = false;
    if (before_ != 0 && session().cur_msgbase.load() != before_) use_msgbase(before_);
  }
  // A copy would clear the flag and switch the base back when the first of the two ended, while
  // the other was still in use.
  description_scope(const description_scope&) = delete;
  description_scope& operator=(const description_scope&) = delete;

 private:
  std::uint8_t before_;
};

// The first live description of NAME in base 0's msg.dat into cur_msg.
bool find_live_description(const std::string& name) {
  // NAME must already be in upper case, as only the record's side is converted here. cur_msg and
  // cur_msg_pos change only on a hit. A read error gives false, just like a missing description.
  const RecordFile<msg_rec>& db = bases().msgdb;
  std::vector<msg_rec> chunk;
  for (std::uint32_t first = 0, total = db.count(); first < total; first += SCAN_CHUNK) {
    if (db.read_range(first, SCAN_CHUNK, chunk) != 0) return false;
    for (std::uint32_t i = 0; i < chunk.size(); ++i) {
      const msg_rec& m = chunk[i];
      if (m.MSGBASE != 0 || m.DELETED != 0) continue;
      std::string filename(field_text(m.FILENAME));
      upper_string(filename);
      if (filename != name) continue;
      messages().cur_msg = m;
      // The position counts from the start of the base: index 3 of the second chunk is 256 + 3 =
      // 259. Later writes to the record rely on it.
      messages().cur_msg_pos = first + i;
      return true;
    }
  }
  return false;
}

// The text of cur_msg into the workspace; false (the caller told) when it
// cannot be read or is too long.
bool load_description(const std::string& name) {
  std::string text;
  if (read_msg_text(msg_text_path(bases().msg_text_dir, messages().cur_msg.CONF, name), msg_text_key(), text) != 0) {
    put_char('\a');
    put_line("\r\n System Error: Can't Edit Message\r\n");
    (void)press_enter();
    return false;
  }
  std::vector<std::string> lines;
  workspace_state& w = workspace();
  // The lines are allocated before the split. On success they stay held for the editor and
  // edit_file_description frees them; the failure below frees them itself.
  alloc_msg_lines();
  if (!split_note_lines(text, w.max_lines, lines)) {
    put_char('\a');
    put_line("\r\n System Error: Insufficient memory to edit message!\r\n");
    free_msg_lines();
    return false;
  }
  for (std::size_t i = 0; i < lines.size(); ++i) set_msg_line(i, lines[i]);
  w.line_count = static_cast<std::uint16_t>(lines.size());
  return true;
}

}  // namespace

msg_rec file_description_msg(const file_rec& f, char conf, std::int32_t id, std::uint32_t serial,
                             const platform::DateTime& now) {
  // Fields not set here stay zero, among them MSGBASE and DELETED, which is what
  // find_live_description looks for.
  msg_rec m{};
  m.RECNUM = MSG_RECNUM_NEW;
  m.CONF = to_upper(conf);
  m.FROM = id;
  m.TO = -1;
  const std::string name(field_text(f.NAME));
  set_field_text(m.SUBJECT, str_printf("Description of file \"%s\"", name.c_str()));
  set_field_text(m.DATE, str_printf("%02d/%02d/%04d", now.month, now.day, now.year));
  set_field_text(m.TIME, str_printf("%02d:%02d", now.hour, now.minute));
  set_field_text(m.EXPDATE, field_text(f.EXPDATE));
  set_field_text(m.FILENAME, name);
  m.FROM_PSERNUM = serial;
  m.TO_PSERNUM = serial;
  m.SENT = 1;
  return m;
}

void new_file_description(file_rec& f) {
  const platform::DateTime now = platform::now_local();
  description_scope scope;
  messages().cur_msg = file_description_msg(f, cfg().FILEDES_AREA, cfg().CALLER_ID, cfg().PARENT_SERNUM, now);
  // Without a position the save cannot take this for an existing message and appends a new record.
  messages().cur_msg_pos = NO_MSG_POS;
  // Cleared first and copied into F after the editor returns, so that an abandoned description
  // leaves 0 and not the result of earlier work.
  workspace().desfile = 0;
  choose_editor(messages().cur_msg.CONF);
  f.DESFILE = workspace().desfile;
}

void edit_file_description(file_rec& f) {
  description_scope scope;
  std::string name(field_text(f.NAME));
  upper_string(name);
  set_field_text(f.NAME, name);
  put_line("Scanning ...");
  // The notice is sent out before the search starts, which can take a while in a large base.
  flush_output();
  if (!find_live_description(name)) {
    put_line("Message Not Found!");
    return;
  }
  if (!load_description(name)) return;
  workspace_state& w = workspace();
  // Makes line_editor list the loaded text instead of starting an empty one, and makes the save
  // rewrite the record found. It has to be cleared again afterwards, or the next message would be
  // treated as an edit.
  w.editing_text = true;
  w.desfile = 0;
  line_editor();
  if (w.desfile != 0) f.DESFILE = 1;
  w.editing_text = false;
  free_msg_lines();
}

void describe_file(file_rec& f) {
  if (f.DESFILE != 0) edit_file_description(f);
  else new_file_description(f);
}

void drop_file_description(file_rec& f) {
  std::string name(field_text(f.NAME));
  upper_string(name);
  // Cleared before the search, so that F ends without a description even when no live message is
  // found.
  f.DESFILE = 0;
  description_scope scope;
  if (!find_live_description(name)) return;
  const msg_rec m = messages().cur_msg;
  (void)bases().msgdb.update(messages().cur_msg_pos, [&](msg_rec& r) {
    std::string same(field_text(r.FILENAME));
    upper_string(same);
    // The name is compared again inside the update, so a record that no longer carries it at this
    // position is not marked.
    if (same == name) r.DELETED = 1;
  });
  (void)platform::os_delete(platform::resolve_path(msg_text_path(bases().msg_text_dir, m.CONF, name)));
}
