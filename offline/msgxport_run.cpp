// The engine of msgxport: the node's configuration, the base, the
// caller's read rights, the scan of msg.dat and the packet.
#include "offline/msgxport_run.h"

#include <memory>
#include <unordered_map>
#include <vector>

#include "common/field_text.h"
#include "common/file_layer.h"
#include "common/msg_expiry.h"
#include "common/msg_rights.h"
#include "common/msg_rec.h"
#include "common/msg_text.h"
#include "common/msgbase_rec.h"
#include "common/node_config.h"
#include "common/node_config_io.h"
#include "common/record_file.h"
#include "common/remap.h"
#include "common/scramble.h"
#include "common/text.h"
#include "common/user_db.h"
#include "common/user_rec.h"
#include "common/vln_scramble.h"
#include "offline/msgxport.h"
#include "offline/offline_names.h"
#include "platform/durable.h"
#include "platform/path.h"

namespace offline {
namespace {

// A text of this many bytes or more is left out: write_comment then adds only blank lines, and
// message_text gives an empty text under a complete header.
constexpr std::size_t TEXT_MAX = 13000;
constexpr std::uint32_t RECORDS_AT_ONCE = 512;
// A missing file makes the open fail instead of being created empty.
constexpr unsigned OPEN_EXISTING = platform::OPEN_ACTION_OPEN_IF_EXISTS | platform::OPEN_ACTION_FAIL_IF_NEW;
// Write access is needed because count_reads updates message records at the end; denying nothing
// lets other programs keep the files open meanwhile.
constexpr unsigned OPEN_SHARED = platform::OPEN_ACCESS_READWRITE | platform::OPEN_SHARE_DENYNONE;

// What the packet shows of one local user, kept so that a user who appears in many messages costs
// one read.
struct shown_user {
  bool known = false;
  std::string names;
  bool mail_level = false;
};

// The state of one run, filled step by step by the functions below. REQ and OUT are held by
// reference and must outlive it; the time is copied, so the packet's date and the expiry tests use
// the same moment.
struct export_run {
  export_run(const export_request& r, std::ostream& o, const platform::DateTime& n) : req(r), out(o), now(n) {}
  const export_request& req;
  std::ostream& out;
  platform::DateTime now;
  std::unique_ptr<node_config> cfg = std::make_unique<node_config>();
  // The name for base 0; open_base replaces it for the others.
  std::string base_name = "MAIN";
  std::string text_dir;
  std::string msgdb_path;
  std::string area_names[26];
  // Stays null for base 0, so code that uses it must test the base number first, as readable_areas
  // does.
  std::unique_ptr<msgbase_rec> base_rec;  // bases other than 0
  RecordFile<msg_rec> msgs;
  RecordFile<user_rec> users;
  std::unique_ptr<user_rec> caller = std::make_unique<user_rec>();
  std::string areas;
  // The packet grows here in memory and reaches the disk only after every area was scanned, so a
  // failed run leaves no half packet.
  std::string packet;
  // Record numbers in msg.dat, from 0, for count_reads.
  std::vector<std::uint32_t> exported;
  std::unordered_map<std::uint32_t, shown_user> shown_users;
  std::uint8_t key = 0;
};

// Must run first: the directories, the system number and the key for the texts all come from the
// configuration.
bool load_config(export_run& run) {
  const std::string& path = run.req.config_path;
  config_load_result r = load_node_config(find_file_nocase(path), *run.cfg);
  switch (r.status) {
    case config_load_status::OK: break;
    case config_load_status::NOT_FOUND:
    case config_load_status::OPEN_FAILED:
      // A result code of 0 is replaced by the platform's "file not found", so the message never
      // reports error 0.
      run.out << str_printf("\a Error %u opening \"%s\"\r\n\r\n",
                            unsigned(r.rc ? r.rc : platform::ERROR_FILE_NOT_FOUND), path.c_str());
      return false;
    case config_load_status::BAD_SIZE:
    case config_load_status::READ_FAILED:
      run.out << str_printf("\a Error reading \"%s\"\r\n\r\n", path.c_str());
      return false;
    case config_load_status::BAD_VERSION:
      run.out << str_printf("\a Version Mismatch: MSGXPORT.EXE=%s, TARNINIT.%d=%s", TARN_VERSION_TEXT,
                            int(run.cfg->NODE), std::string(config_text(run.cfg->TARN_VERSION)).c_str());
      return false;
  }
  // Done before any path is built from the configuration, since the later steps take their
  // directories from it.
  remap_config_dirs(*run.cfg);
  run.key = digit_sum_key(run.cfg->PARENT_SERNUM);
  return true;
}

std::string session_file(const export_run& run, std::string_view name) {
  return dir_file(config_text(run.cfg->SESSION_DIR), name);
}

// First sets names and paths for base 0, then overwrites them from msgbase.vln when another base
// was asked for.
bool open_base(export_run& run) {
  node_config& c = *run.cfg;
  for (int i = 0; i < 26; ++i) run.area_names[i] = std::string(config_text(c.MSGDES[i]));
  run.text_dir = std::string(config_text(c.MSG_DIR));
  run.msgdb_path = session_file(run, "msg.dat");
  if (run.req.base == 0) return true;
  const std::string vln = session_file(run, "msgbase.vln");
  if (!file_exists(vln)) {
    run.out << "\a Msgbase 0 is the only valid selection for your system!\r\n";
    return false;
  }
  RecordFile<msgbase_rec> f;
  if (rc_t rc = f.open(vln, "BASES", OPEN_EXISTING, platform::OPEN_ACCESS_READONLY | platform::OPEN_SHARE_DENYNONE);
      rc != 0) {
    run.out << str_printf("\a Error %u opening \"%s\"\r\n", unsigned(rc), vln.c_str());
    return false;
  }
  run.base_rec = std::make_unique<msgbase_rec>();
  msgbase_rec& b = *run.base_rec;
  // A list level of 0 marks an unused base, so a record that reads well can still be refused.
  if (read_vln_base(f, run.req.base, b) != 0 || b.LIST_LEVEL == 0) {
    run.out << str_printf("\a Msgbase %u is not in use on this system\r\n", unsigned(run.req.base));
    return false;
  }
  run.text_dir = std::string(field_text(b.TEXT_DIR));
  for (int i = 0; i < 26; ++i) run.area_names[i] = std::string(field_text(b.CONF_NAMES[i]));
  run.base_name = std::string(field_text(b.BASE_NAME));
  std::string path(field_text(b.MSG_DAT));
  remove_spaces(path);
  // A base that names no message file of its own keeps the session's msg.dat.
  if (!path.empty()) run.msgdb_path = path;
  return true;
}

// The separate existence test gives a missing database its own message instead of an error number.
template <class T>
bool open_database(RecordFile<T>& db, const std::string& path, const char* label, const char* what,
                   std::ostream& out) {
  if (!file_exists(path)) {
    out << str_printf("\a Error - %s database \"%s\" not found\r\n\r\n", what, path.c_str());
    return false;
  }
  if (rc_t rc = db.open(path, label, OPEN_EXISTING, OPEN_SHARED); rc != 0) {
    out << str_printf("Error opening \"%s\" (rc=%u)\r\n", path.c_str(), unsigned(rc));
    return false;
  }
  return true;
}

bool read_caller(export_run& run) {
  const std::uint32_t n = run.users.count();
  if (n == 0) {
    run.out << "\a Error - USER database is empty\r\n\r\n";
    return false;
  }
  // IDs are record numbers from 0, so six records allow 0 to 5. The empty file was refused above;
  // otherwise n - 1 would wrap round and let any ID pass.
  if (run.req.id > n - 1) {
    run.out << str_printf("\aInvalid ID - range is 0 to %lu\r\n", static_cast<unsigned long>(n - 1));
    return false;
  }
  if (rc_t rc = run.users.read(run.req.id, *run.caller); rc != 0) {
    run.out << str_printf("\a Error %u reading user /%lu\r\n", unsigned(rc), static_cast<unsigned long>(run.req.id));
    return false;
  }
  return true;
}

// The conferences of the base the caller may read, as the session
// grants them.
std::string readable_areas(const export_run& run) {
  // Base 0 goes by the configuration and the user alone; other bases also ask the file of the
  // caller's message group for a grant.
  if (run.req.base == 0) return base0_conf_rights(*run.cfg, *run.caller).read;
  const std::string group = msg_group_file(config_text(run.cfg->SESSION_DIR), run.caller->MSGGROUP);
  return base_conf_rights(*run.base_rec, *run.caller, msg_group_grant_of(group, run.req.base)).read;
}

// The areas to export: the caller's read areas, or those of the asked
// ones he may read.
void choose_areas(export_run& run) {
  const std::string readable = readable_areas(run);
  if (run.req.areas == "*") {
    run.areas = readable;
    return;
  }
  // The order asked for is kept and repeats are dropped: with "ABK" readable, "KAAZ" gives "KA"
  // and one message about Z. If nothing is left, the run goes on and the packet holds no messages.
  for (char c : run.req.areas) {
    if (run.areas.find(c) != std::string::npos) continue;
    if (readable.find(c) == std::string::npos) {
      run.out << str_printf("Area '%c' is not one you may read - not exported\r\n", c);
      continue;
    }
    run.areas += c;
  }
}

// "/ID (names)" of a user of this system, with the mark of one who
// handles mail when TAGGED.  Each user's record is read once a run.
std::string local_user(export_run& run, std::uint32_t id, bool tagged) {
  // try_emplace tells whether the ID is new. A failed read is remembered as well, so an unknown
  // user is not looked up again.
  auto [it, fresh] = run.shown_users.try_emplace(id);
  shown_user& s = it->second;
  if (fresh) {
    user_rec u{};
    s.known = run.users.read(id, u) == 0;
    s.names = user_names(u);
    s.mail_level = int(u.LEVEL) >= int(run.cfg->SYSOP_MAIL_LVL);
  }
  if (!s.known) return str_printf("/%lu (Unknown User)", static_cast<unsigned long>(id));
  return user_line(id, s.names, tagged && s.mail_level, tagged);
}

// A field of a message's header stays on its line: a line end in it
// (another system's user name, a subject) would start a line the reader
// takes for one of its own.
std::string on_its_line(std::string_view field) {
  // With no line end in the field, the search gives npos and the whole field is kept; "Hi\r\nFROM:
  // X" is cut to "Hi".
  return std::string(field.substr(0, field.find_first_of(std::string_view("\r\n\x1a", 3))));
}

std::string sender_text(export_run& run, const msg_rec& m) {
  const std::uint32_t here = run.cfg->PARENT_SERNUM;
  // The system is compared first, because another system's ID says nothing about this user file:
  // such a sender is shown by the name stored in the message.
  if (m.FROM_PSERNUM != here)
    return str_printf("$%lu/%lu [%s]", static_cast<unsigned long>(m.FROM_PSERNUM),
                      static_cast<unsigned long>(std::uint32_t(m.FROM)), on_its_line(field_text(m.FROM_USERNAME)).c_str());
  // A negative sender on this system is the board itself and has no user record.
  if (m.FROM < 0) return "VORLAN BBS";
  return local_user(run, std::uint32_t(m.FROM), true);
}

std::string addressee_text(export_run& run, const msg_rec& m) {
  // Tested before the system number, so a message to everybody reads "ALL" whatever system it
  // names, and the casts below get no negative ID.
  if (m.TO < 0) return "ALL";
  if (m.TO_PSERNUM != run.cfg->PARENT_SERNUM)
    return str_printf("$%lu/%lu", static_cast<unsigned long>(m.TO_PSERNUM), static_cast<unsigned long>(m.TO));
  return local_user(run, std::uint32_t(m.TO), true);
}

// Needs the base's names from open_base and the final letters from choose_areas, so it runs after
// both.
void write_header(export_run& run) {
  node_config& c = *run.cfg;
  std::string& p = run.packet;
  p += str_printf("MSGXPORT ver %s\r\n", TARN_VERSION_TEXT);
  p += "Offline mail packet of the message base below, to read with the offline reader.\r\n\r\n";
  p += boxed_title(config_text(c.BBS_NAME));
  p += "\r\n";
  p += str_printf("PSERNUM: %lu\r\n\r\n", static_cast<unsigned long>(c.PARENT_SERNUM));
  p += str_printf("MSGBASE: %u (%s)\r\n\r\n", unsigned(run.req.base), run.base_name.c_str());
  p += "Sysop: " + sysop_line(c) + "\r\n\r\n";
  const char* kind = run.req.privacy == 255 ? "PRIVATE" : run.req.privacy == 0 ? "PUBLIC" : "PRIVATE and PUBLIC";
  // No areas at all also count as "area:", since only two or more take the plural.
  p += str_printf("%s messages from %s thru %s for message %s\r\n\r\n", kind,
                  format_date(run.req.start, run.req.date_format).c_str(),
                  format_date(run.req.end, run.req.date_format).c_str(), run.areas.size() < 2 ? "area:" : "areas:");
  // The letter is the index into the names, which needs capitals from A to Z. Names are cut at 40
  // characters.
  for (char a : run.areas)
    p += std::string(18, ' ') + a + " - " + run.area_names[a - 'A'].substr(0, 40) + "\r\n";
  p += "\r\n";
  const platform::DateTime& t = run.now;
  p += str_printf("Created on %s, %d %s %d at %d:%02d.%02d\r\n\r\n", weekday_name(t.weekday), t.day,
                  month_name(t.month), t.year, t.hour, t.minute, t.second);
  p += str_printf("Created for %s\r\n\r\n", local_user(run, run.req.id, false).c_str());
}

// The node's own comment file, zipcmt.2 for node 2, goes behind the header. It is optional: when
// it is missing or cannot be read, nothing is added and the run goes on.
void write_comment(export_run& run) {
  const std::string path =
      dir_file(config_text(run.cfg->EXTERNAL_DIR), str_printf("zipcmt.%u", unsigned(run.cfg->NODE)));
  if (!file_exists(path)) return;
  std::string bytes;
  if (read_msg_bytes(path, bytes) != 0) return;
  if (bytes.size() < TEXT_MAX) {
    // A closing end-of-file mark becomes a blank, because text follows it and the packet gets its
    // own mark at the very end.
    if (!bytes.empty() && bytes.back() == '\x1a') bytes.back() = ' ';
    run.packet += bytes;
  }
  run.packet += "\r\n\r\n";
}

// A private message goes to its sender or addressee on this system, or
// to a caller whose level is the sysop's or the mail sysop's.
bool may_see_private(const export_run& run, const msg_rec& m) {
  const node_config& c = *run.cfg;
  const std::uint32_t id = run.req.id;
  // The system number must match along with the ID: user 12 of another system is not user 12 here.
  // The sign test keeps -1 from turning into a large unsigned ID.
  if (m.FROM >= 0 && std::uint32_t(m.FROM) == id && m.FROM_PSERNUM == c.PARENT_SERNUM) return true;
  if (m.TO >= 0 && std::uint32_t(m.TO) == id && m.TO_PSERNUM == c.PARENT_SERNUM) return true;
  const std::uint16_t level = run.caller->LEVEL;
  // The level must equal one of the two; a higher one does not count.
  return level == std::uint16_t(c.SYSOP_LVL) || level == std::uint16_t(c.SYSOP_MAIL_LVL);
}

enum class verdict { skip, export_it, end_of_area };

// Decides about one record for one area. Both dates are inclusive: for 03/01/1990 to 03/31/1990, a
// message of either day is exported.
verdict judge(const export_run& run, const msg_rec& m, char area) {
  if (m.MSGBASE != run.req.base || to_upper(m.CONF) != area) return verdict::skip;
  std::string date(field_text(m.DATE));
  // A record of this area dated after the end date stops the area's scan, so what follows it is
  // not looked at. The base and area tests must come first, or a late message elsewhere would end
  // this area; a deleted record still stops it.
  if (compare_dates(date, run.req.end) == 1) return verdict::end_of_area;
  if (m.DELETED) return verdict::skip;
  // With both kinds asked for, neither comparison holds and the message goes on to the next tests.
  if (m.PRIVATE ? run.req.privacy == PRIVACY_PUBLIC : run.req.privacy == PRIVACY_PRIVATE) return verdict::skip;
  if (m.PRIVATE && !may_see_private(run, m)) return verdict::skip;
  // Applies to messages for everybody as well: they too must carry this system's number.
  if (m.TO_PSERNUM != run.cfg->PARENT_SERNUM) return verdict::skip;
  if (compare_dates(date, run.req.start) == -1) return verdict::skip;
  if (date_expired(field_text(m.EXPDATE), run.now)) return verdict::skip;
  return verdict::export_it;
}

// True for a plain file name. Separators, a drive colon, "." and ".." are refused, so a name from
// a record cannot lead out of the area's text directory.
bool bare_name(std::string_view name) {
  return !name.empty() && name.find_first_of("/\\:") == std::string_view::npos && name != "." && name != "..";
}

// The text of M as it goes into the packet; false when it has no text file.
bool message_text(const export_run& run, const msg_rec& m, std::string& text) {
  std::string_view name = field_text(m.FILENAME);
  if (!bare_name(name)) return false;
  const std::string path = msg_text_path(run.text_dir, to_upper(m.CONF), name);
  if (read_msg_bytes(path, text) != 0) return false;
  // Returning true with an empty text keeps the message in the packet with its header; false would
  // leave it out.
  if (text.size() >= TEXT_MAX) {
    text.clear();
    return true;
  }
  (void)unscramble_msg_text(text, run.key);
  if (!text.empty() && text.back() == '\x1a') text.back() = ' ';
  // Must follow the unscrambling: packet_text looks for lines of dashes, which can be found only
  // in readable text.
  text = packet_text(text);
  return true;
}

// Writes the lines that show_message_header reads back, so labels, blanks and order must stay in
// step with it: the letter at column 6 and the name from column 8 of the "CONF: " line, and "REF
// #" on the last header line. judge has matched the letter to an area, which makes it a valid
// index.
void write_block(export_run& run, const msg_rec& m, const std::string& text) {
  std::string& p = run.packet;
  const char conf = to_upper(m.CONF);
  p += str_printf("\r\nCONF: %c %s\r\n", conf, run.area_names[conf - 'A'].c_str());
  p += str_printf("SUBJ: %s%s\r\n", m.ISREPLY ? "(R) " : "", on_its_line(field_text(m.SUBJECT)).c_str());
  p += "FROM: " + sender_text(run, m) + "\r\n";
  p += "  TO: " + addressee_text(run, m) + "\r\n";
  const char f = run.req.date_format;
  p += "DATE: " + format_date(field_text(m.DATE), f) + "  TIME: " + std::string(field_text(m.TIME));
  // The reader splits the received part off at its bracket. It is written only for a message to
  // one user, as one to everybody has no single moment of receipt.
  if (m.TO >= 0 && m.RECEIVED)
    p += " (RECEIVED " + format_date(field_text(m.RCVDATE), f) + " " + std::string(field_text(m.RCVTIME)) + ")";
  p += "\r\n";
  std::string ref(field_text(m.FILENAME));
  // The reference is the text file's name without its dot: "B0000001.234" becomes "B0000001234".
  if (auto dot = ref.find('.'); dot != std::string::npos) ref.erase(dot, 1);
  p += (m.PRIVATE ? std::string("<PRIVATE>") : str_printf("TIMES READ: %ld", long(m.TIMESREAD))) + "   REF # " + ref;
  if (m.EXPDATE[0]) p += "   EXPIRES: " + format_date(field_text(m.EXPDATE), f);
  p += "\r\n";
  if (m.TO_PSERNUM == run.cfg->PARENT_SERNUM && m.NUM >= 0) {
    // These lines come after "REF #", so the reader shows them as part of the text.
    if (m.FORWARD) p += "<FWD> Original to " + local_user(run, std::uint32_t(m.NUM), false) + "\r\n";
    if (m.CC) p += "<CC> Original to " + local_user(run, std::uint32_t(m.NUM), false) + "\r\n";
  }
  p += " \r\n";
  p += text;
  // The 77 dashes end the message for the reader. packet_text has put a blank before any text line
  // that begins the same way.
  p += std::string(77, '-') + "\r\n";
}

// One area's scan; false on a read error (after its message).
bool scan_area(export_run& run, char area, std::uint32_t count) {
  run.out << str_printf("Processing area '%c'\r\n", area);
  bool area_begun = false;
  std::vector<msg_rec> chunk;
  std::string text;
  // Reads in blocks to save calls: 1000 records take one read of 512 and one of 488.
  for (std::uint32_t first = 0; first < count; first += RECORDS_AT_ONCE) {
    const std::uint32_t want = std::min(RECORDS_AT_ONCE, count - first);
    if (run.msgs.read_range(first, want, chunk) != 0 || chunk.size() != want) {
      run.out << str_printf("Error reading record %lu\r\n", static_cast<unsigned long>(first + chunk.size()));
      return false;
    }
    for (std::uint32_t i = 0; i < want; ++i) {
      const msg_rec& m = chunk[i];
      // The lone carriage return lets each number overwrite the last on the screen. Numbers shown
      // here start at 1, those kept in the run at 0.
      run.out << str_printf("Record: %lu\r", static_cast<unsigned long>(first + i + 1));
      verdict v = judge(run, m, area);
      if (v == verdict::end_of_area) return true;
      if (v == verdict::skip) continue;
      run.exported.push_back(first + i);
      if (!message_text(run, m, text)) continue;
      // The title waits for the area's first written message, so an area without one leaves no
      // empty heading.
      if (!area_begun) run.packet += "\r\n" + boxed_title(run.area_names[area - 'A']);
      area_begun = true;
      write_block(run, m, text);
    }
  }
  return true;
}

// Each exported message counts as read once more, now that the packet
// is there.
void count_reads(export_run& run) {
  // A count that cannot be updated is passed over, since the packet is already complete.
  for (std::uint32_t n : run.exported) (void)run.msgs.update(n, [](msg_rec& r) { ++r.TIMESREAD; });
}

}  // namespace

// Each step needs the ones before it: the configuration gives the paths, the base and the caller
// give the areas, and these fill the header. A failure before the file is replaced leaves an
// existing outfile as it was and no read count changed.
bool export_messages(const export_request& req, std::ostream& out, const platform::DateTime& now) {
  export_run run(req, out, now);
  if (!load_config(run) || !open_base(run)) return false;
  if (!open_database(run.msgs, run.msgdb_path, "MSG", "MESSAGE", out)) return false;
  if (!open_database(run.users, session_file(run, "user.dat"), "USER", "USER", out)) return false;
  if (!read_caller(run)) return false;
  choose_areas(run);
  // Taken once for all areas, so messages added while the program runs are left for a later
  // export.
  const std::uint32_t count = run.msgs.count();
  if (count == 0) {
    out << "Message database is empty!\r\n";
    return false;
  }
  out << str_printf("Total Message Records: %lu\r\n\r\n", static_cast<unsigned long>(count));
  write_header(run);
  write_comment(run);
  for (char area : run.areas)
    if (!scan_area(run, area, count)) return false;
  // The packet closes with the end-of-file mark of DOS text files.
  run.packet += "\r\n\x1a";
  const std::string target = platform::resolve_path(req.out_path);
  if (rc_t rc = platform::replace_file_durably(target, run.packet.data(), run.packet.size()); rc != 0) {
    out << str_printf("\a Error %d creating outfile \"%s\"\r\n\r\n", int(rc), req.out_path.c_str());
    return false;
  }
  // Only after the packet is on the disk, so a failed write does not mark messages as read.
  count_reads(run);
  out << str_printf("\r\n%lu message(s) exported to \"%s\"\r\n", static_cast<unsigned long>(run.exported.size()),
                    req.out_path.c_str());
  return true;
}

}  // namespace offline
