/*
 * Walks the message and file databases to find, purge or mark records, and removes the files that
 * belong to them. The searches and mass changes share scan_records, which reads in chunks and
 * hands each record to a callback; the changes then write back just the field concerned. File
 * names pass through remap_path before a deletion or a directory search.
 */
#include "common/msg_db.h"

#include <vector>

#include "common/msg_expiry.h"
#include "common/msg_text.h"
#include "common/msgbase_rec.h"
#include "common/remap.h"
#include "common/text.h"
#include "common/vln_scramble.h"
#include "platform/file.h"

namespace {

constexpr std::uint32_t SCAN_CHUNK = 256;

// Guards a deletion: a name with a separator or a drive colon, or one of the dot names, could lead
// out of the text folder.
bool bare_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of("\\/:") == std::string_view::npos;
}

void remove_file(std::string path) {
  remap_path(path);
  (void)platform::os_delete(path);
}

// Calls VISIT(n, rec) for every record that DB held when the scan began.
template <class T, class F>
void scan_records(const RecordFile<T>& db, F visit) {
  const std::uint32_t count = db.count();
  std::vector<T> chunk;
  for (std::uint32_t first = 0; first < count; first += SCAN_CHUNK) {
    // With 600 records the chunks are 256, 256 and 88.
    std::uint32_t want = count - first < SCAN_CHUNK ? count - first : SCAN_CHUNK;
    // A read error ends the scan without a word, so callers answer with what was found up to
    // there.
    if (db.read_range(first, want, chunk) != 0) return;
    for (std::uint32_t i = 0; i < chunk.size(); ++i) visit(first + i, chunk[i]);
    if (chunk.size() < want) return;
  }
}

}  // namespace

std::string msg_base_text_dir(const node_config& cfg, std::uint8_t base) {
  if (base == 0) return std::string(config_text(cfg.MSG_DIR));
  RecordFile<msgbase_rec> vln;
  if (vln.open(dir_file(config_text(cfg.SESSION_DIR), "msgbase.vln"), "MSGBASE",
               platform::OPEN_ACTION_OPEN_IF_EXISTS | platform::OPEN_ACTION_FAIL_IF_NEW,
               platform::OPEN_ACCESS_READONLY | platform::OPEN_SHARE_DENYNONE) != 0)
    return {};
  msgbase_rec rec{};
  if (read_vln_base(vln, base, rec) != 0) return {};
  return std::string(field_text(rec.TEXT_DIR));
}

bool msg_expired(const msg_rec& m, const platform::DateTime& today) {
  return date_expired(field_text(m.EXPDATE), today);
}

int purge_msg(RecordFile<msg_rec>& db, std::uint32_t n, msg_rec& m, std::string_view text_dir,
              const platform::DateTime& today) {
  // An undeleted message with no expiry date is kept; a deleted one goes on, whatever its date.
  if (m.DELETED == 0 && (m.EXPDATE[0] == 0 || !msg_expired(m, today))) return 0;
  m.DELETED = 1;
  m.CONF = to_upper(m.CONF);
  std::string_view name = field_text(m.FILENAME);
  if (bare_name(name)) remove_file(msg_text_path(text_dir, m.CONF, name));
  // Cleared only after the path is built, since name looks into this field. A second purge then
  // finds no name and deletes no file.
  m.FILENAME[0] = 0;
  (void)db.write(n, m);
  return 1;
}

bool find_file_description(const RecordFile<msg_rec>& db, std::uint8_t base, std::string_view name,
                           std::uint32_t& n, msg_rec& m) {
  std::string wanted(name);
  upper_string(wanted);
  bool found = false;
  scan_records(db, [&](std::uint32_t i, const msg_rec& r) {
    // The scan cannot be stopped early, so after the first match the remaining records are passed
    // over.
    if (found || r.DELETED != 0 || r.MSGBASE != base) return;
    std::string have(field_text(r.FILENAME));
    upper_string(have);
    if (have != wanted) return;
    found = true;
    n = i;
    m = r;
  });
  return found;
}

std::uint32_t delete_user_messages(RecordFile<msg_rec>& db, std::uint32_t id, std::uint32_t serial) {
  const auto who = static_cast<std::int32_t>(id);
  std::uint32_t marked = 0;
  scan_records(db, [&](std::uint32_t n, const msg_rec& m) {
    // ID and serial must both match, so messages under the same ID with another serial stay.
    bool from = m.FROM == who && m.FROM_PSERNUM == serial;
    bool to = m.TO == who && m.TO_PSERNUM == serial;
    if (!from && !to) return;
    const std::uint8_t deleted = 1;
    // Only the flag: a session that changes another field meanwhile keeps its change.
    if (db.write_part(n, offsetof(msg_rec, DELETED), &deleted, 1) == 0) ++marked;
  });
  return marked;
}

std::uint32_t disown_user_files(RecordFile<file_rec>& db, std::uint32_t id) {
  const auto who = static_cast<std::int32_t>(id);
  std::uint32_t changed = 0;
  scan_records(db, [&](std::uint32_t n, const file_rec& f) {
    // The file record holds no serial, so the ID alone decides.
    if (f.WHO != who) return;
    const std::int32_t nobody = -1;
    if (db.write_part(n, offsetof(file_rec, WHO), &nobody, sizeof nobody) == 0) ++changed;
  });
  return changed;
}

void delete_notepads(std::string_view users_dir, std::uint32_t id) {
  const std::string stem = str_printf("ID%lu", static_cast<unsigned long>(id));
  std::string pattern = dir_file(users_dir, stem + ".N*");
  remap_path(pattern);
  platform::FindHandle find;
  platform::FindEntry entry;
  // Names are gathered first and deleted once the search is closed, so deletions do not disturb
  // it.
  std::vector<std::string> notes;
  for (platform::rc_t rc = platform::os_find_first(pattern, platform::FILE_NORMAL, find, entry); rc == 0;
       rc = platform::os_find_next(find, entry)) {
    std::string up = entry.name;
    upper_string(up);
    auto at = up.find(".N");
    // The pattern also finds other endings; only .N followed by two digits counts, so ID5.N01 is
    // taken and ID5.NPT is left to the last line.
    if (at != std::string::npos && at + 3 < up.size() && up[at + 2] >= '0' && up[at + 2] <= '9' &&
        up[at + 3] >= '0' && up[at + 3] <= '9')
      notes.push_back(find.directory() + entry.name);
  }
  platform::os_find_close(find);
  for (const std::string& note : notes) (void)platform::os_delete(note);
  remove_file(dir_file(users_dir, stem + ".NPT"));
}
