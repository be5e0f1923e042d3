// The messages of the packet stored through the record layer and the
// message text routines that message entry uses: the text created
// exclusively under a new REF# (a name taken meanwhile gives the next one),
// the record appended at a 32-bit position.
#include <vector>

#include "common/caller_text.h"
#include "common/file_layer.h"
#include "common/msg_db.h"
#include "common/msg_text.h"
#include "common/offline_text.h"
#include "common/scramble.h"
#include "common/text.h"
#include "common/user_db.h"
#include "common/vln_scramble.h"
#include "offline/offline_names.h"
#include "offline/rjeqil/import.h"
#include "platform/file.h"
#include "platform/path.h"

namespace offline {

namespace {

// Records per read in find_replied: a file of 2,500 is read in three steps, from 0, 1024 and 2048.
constexpr std::uint32_t SCAN_CHUNK = 1024;

unsigned long ul(std::uint32_t v) { return static_cast<unsigned long>(v); }

// C is folded and LIST is not, so LIST must hold capitals. A zero C is refused before the search,
// since a std::string can contain a NUL.
bool in_list(const std::string& list, char c) { return c != 0 && list.find(to_upper(c)) != std::string::npos; }

// The stored bytes of LINES: each made safe for its readers, CR LF;
// scrambled when the node says so.
std::string stored_text(const Import& run, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text.append(shown_caller_text(l)).append("\r\n");
  if (run.cfg->ENCRYPT_MAIL == 1) return scramble_msg_text(text, digit_sum_key(run.here()));
  // Unscrambled text is stored without leading MSG_TEXT_MARKs: two of them before "Hi" leave "Hi".
  // The scrambled branch above passes them on. An empty text stays empty.
  std::size_t skip = 0;
  while (skip < text.size() && text[skip] == MSG_TEXT_MARK) ++skip;
  return text.substr(skip);
}

// Text and record of M; false (reported) when either could not be made.
bool store(Import& run, msg_rec& m, const std::vector<std::string>& lines) {
  std::string name;
  if (platform::rc_t rc = create_msg_text(run.text_dir, m.CONF, run.refs, stored_text(run, lines), name)) {
    run.report.print(str_printf("Error %u saving message \"%s\"\r\n", unsigned(rc),
                                msg_text_path(run.text_dir, m.CONF, name.empty() ? "" : name).c_str()));
    return false;
  }
  set_field_text(m.FILENAME, name);
  set_field_text(m.FROM_FILENAME, name);
  m.RECNUM = MSG_RECNUM_NEW;
  std::uint32_t n = 0;
  // If the append fails, the text just created is deleted again, as no record would name it.
  if (platform::rc_t rc = run.db.append(m, n)) {
    (void)platform::os_delete(platform::resolve_path(msg_text_path(run.text_dir, m.CONF, name)));
    run.report.print(str_printf("Error - unable to add record %lu to %s database! (rc=%u)\r\n", ul(run.db.count()),
                                "MSG", unsigned(rc)));
    return false;
  }
  // Counted once text and record are both in place, so refused messages never reach add_counters.
  // The report passes here too; post_report undoes that.
  if (m.PRIVATE) ++run.private_count;
  else ++run.public_count;
  return true;
}

// The first record of this base named REF that is not deleted; its
// position in N.  An expired one is purged and reported.
enum class found { yes, missing, expired };
// Reads the file from the front, so a reply can cost a pass over all its records. REF is brought
// to the form FILENAME has (A0000000003 is A0000000.003) and both sides are compared in capitals.
// N and M are set for yes and expired and left alone for missing.
found find_replied(Import& run, const std::string& ref, std::uint32_t& n, msg_rec& m) {
  std::string name = ref_file_form(ref);
  upper_string(name);
  const std::uint32_t count = run.db.count();
  std::vector<msg_rec> chunk;
  for (std::uint32_t first = 0; first < count; first += SCAN_CHUNK) {
    // A failing read ends the search as missing, so the reply is refused.
    if (run.db.read_range(first, SCAN_CHUNK, chunk) != 0) break;
    for (std::size_t i = 0; i < chunk.size(); ++i) {
      const msg_rec& r = chunk[i];
      // Bases can share one MSG.DAT (see open_base), so the name alone does not identify a
      // message. Skipping deleted records also means that an expired message, once purged, is
      // missing for the next reply to it.
      if (r.MSGBASE != run.base || r.DELETED) continue;
      std::string theirs(field_text(r.FILENAME));
      upper_string(theirs);
      if (theirs != name) continue;
      // Position in the file, not in the chunk: index 5 of the second chunk is record 1029.
      n = first + static_cast<std::uint32_t>(i);
      m = r;
      if (msg_expired(m, run.now)) {
        (void)purge_msg(run.db, n, m, run.text_dir, run.now);
        return found::expired;
      }
      return found::yes;
    }
  }
  return found::missing;
}

// The addressee line: into M's TO, NUM, TO_PSERNUM and SENT; false when it
// names nobody who can get mail.
bool take_addressee(Import& run, const ReplyMessage& pm, msg_rec& m) {
  std::optional<ReplyAddressee> a = parse_addressee(pm.to);
  // An address that names this system's own number is local mail: with 4711 here, "$4711/5" is
  // checked like "/5".
  if (a && a->other_system && a->system == run.here()) a->other_system = false;
  bool valid = a.has_value();
  // Users of another system cannot be looked up here, and a negative ID such as that of "/-1" has
  // no record; both pass without the lookup.
  if (valid && !a->other_system && a->id >= 0) {
    user_rec to{};
    // The range check comes before the read and its cast: with 13 users, 12 is read and 99 is
    // refused at once. A free record in range is refused as well.
    valid = a->id < std::int64_t(run.user_count) && run.users.read(std::uint32_t(a->id), to) == 0 && !is_hole(to);
  }
  if (!valid) {
    std::string shown = pm.to.empty() ? std::string("(none)") : inert_text(pm.to, run.cfg->XCMD_CHAR);
    run.report.print(str_printf("Error: Invalid \"TO\" UserID: %s - message skipped\r\n", shown.c_str()));
    return false;
  }
  m.TO = m.NUM = static_cast<std::int32_t>(a->id);
  m.TO_PSERNUM = a->other_system ? a->system : run.here();
  m.SENT = m.TO_PSERNUM == run.here() ? 1 : 0;
  return true;
}

// The record of a message of the user, before its reference.
msg_rec new_record(Import& run, const ReplyMessage& pm) {
  msg_rec m{};
  m.PRIVATE = pm.is_private ? 1 : 0;
  m.RECEIPT = pm.receipt ? 1 : 0;
  m.FROM = static_cast<std::int32_t>(run.id);
  set_field_text(m.SUBJECT, pm.subject);
  const platform::DateTime& t = run.now;
  set_field_text(m.DATE, str_printf("%02d/%02d/%04d", t.month, t.day, t.year));
  set_field_text(m.TIME, str_printf("%02d:%02d", t.hour, t.minute));
  m.MSGBASE = m.FROM_MSGBASE = run.base;
  m.FROM_PSERNUM = run.here();
  // The sender's name comes from his user record, not from the packet's USERNAME line.
  set_field_text(m.FROM_USERNAME, user_names(run.user));
  m.MSGXCMD = run.cfg->XCMD_CHAR;
  return m;
}

std::string shown_ref(const Import& run, const std::string& ref) { return inert_text(ref, run.cfg->XCMD_CHAR); }

void post_new(Import& run, const ReplyMessage& pm, msg_rec& m) {
  m.CONF = to_upper(pm.reference[0]);
  if (!in_list(run.rights.write, m.CONF)) {
    run.report.print(str_printf("Error: You may not write to conference '%s' of msgbase %u - message \"%s\" skipped\r\n",
                                shown_ref(run, pm.reference.substr(0, 1)).c_str(), unsigned(run.base),
                                inert_text(pm.subject, run.cfg->XCMD_CHAR).c_str()));
    return;
  }
  (void)store(run, m, pm.lines);
}

// A reply takes conference and subject from the original; addressee, privacy and text come from
// the packet. The original is not marked as answered until the reply is stored.
void post_reply(Import& run, const ReplyMessage& pm, msg_rec& m) {
  std::uint32_t n = 0;
  msg_rec original{};
  const found f = find_replied(run, pm.reference, n, original);
  // ORIGINAL is looked at only after a yes. A private message he may not read gets the same "not
  // found" as a missing one, so the report does not tell him that it exists.
  const bool readable = f == found::yes && in_list(run.rights.read, original.CONF) &&
                        (!original.PRIVATE || may_read_private(original, run.id, run.user, *run.cfg));
  if (f == found::expired) {
    run.report.print(str_printf("Error: Original message REF# %s has expired - reply skipped\r\n", shown_ref(run, pm.reference).c_str()));
    return;
  }
  if (!readable) {
    run.report.print(str_printf("Error: Original message REF# %s not found - reply skipped\r\n", shown_ref(run, pm.reference).c_str()));
    return;
  }
  if (!in_list(run.rights.write, original.CONF)) {
    run.report.print(str_printf("Error: You may not write to conference '%c' of msgbase %u - reply to REF# %s skipped\r\n",
                                to_upper(original.CONF), unsigned(run.base), shown_ref(run, pm.reference).c_str()));
    return;
  }
  m.CONF = to_upper(original.CONF);
  std::memcpy(m.SUBJECT, original.SUBJECT, sizeof m.SUBJECT);
  m.ISREPLY = 1;
  m.ECHO = original.ECHO;
  if (!store(run, m, pm.lines)) return;
  // The sign is tested before the cast, or -1 would turn into 4294967295. The system number keeps
  // user 5 elsewhere apart from user 5 here.
  const bool to_him = original.TO >= 0 && std::uint32_t(original.TO) == run.id && original.TO_PSERNUM == run.here();
  const platform::DateTime& t = run.now;
  (void)run.db.update(n, [&](msg_rec& r) {
    // A flag, not a count: a second reply leaves it 1.
    r.REPLIES = 1;
    if (to_him && r.RCVDATE[0] == 0) {
      set_field_text(r.RCVDATE, str_printf("%02d/%02d/%04d", t.month, t.day, t.year));
      set_field_text(r.RCVTIME, str_printf("%02d:%02d", t.hour, t.minute));
    }
  });
}

}  // namespace

bool open_base(Import& run, std::uint8_t n) {
  const node_config& c = *run.cfg;
  const std::string session_dir(config_text(c.SESSION_DIR));
  run.base = n;
  if (n == 0) {
    run.text_dir = std::string(config_text(c.MSG_DIR));
    run.msg_dat = dir_file(session_dir, "MSG.DAT");
    run.rights = base0_conf_rights(c, run.user);
  } else {
    const std::string vln = dir_file(session_dir, "msgbase.vln");
    RecordFile<msgbase_rec> bases;
    msgbase_rec r{};
    // Tested left to right, so R is looked at only after a good read. A LIST_LEVEL of 0 marks a
    // base not in use.
    if (!file_exists(vln) ||
        bases.open(vln, "BASES", platform::OPEN_ACTION_OPEN_IF_EXISTS | platform::OPEN_ACTION_FAIL_IF_NEW,
                   platform::OPEN_ACCESS_READONLY | platform::OPEN_SHARE_DENYNONE) != 0 ||
        read_vln_base(bases, n, r) != 0 || r.LIST_LEVEL == 0) {
      run.report.print(str_printf("Error - MsgBase %u is not in use on this system; nothing imported\r\n", unsigned(n)));
      return false;
    }
    run.text_dir = std::string(field_text(r.TEXT_DIR));
    std::string path(field_text(r.MSG_DAT));
    remove_spaces(path);
    // Without a file of its own the base keeps its records in the MSG.DAT that base 0 uses, told
    // apart by MSGBASE.
    run.msg_dat = path.empty() ? dir_file(session_dir, "MSG.DAT") : path;
    run.rights = base_conf_rights(r, run.user, msg_group_grant_of(msg_group_file(session_dir, run.user.MSGGROUP), n));
  }
  const bool exists = file_exists(run.msg_dat);
  // Both modes fail when the file has appeared or vanished since the check, so an existing file is
  // not taken for a new one.
  platform::rc_t rc = run.db.open(run.msg_dat, "MSG",
                                  exists ? platform::OPEN_ACTION_OPEN_IF_EXISTS | platform::OPEN_ACTION_FAIL_IF_NEW
                                         : platform::OPEN_ACTION_FAIL_IF_EXISTS | platform::OPEN_ACTION_CREATE_IF_NEW);
  if (rc != 0) {
    run.report.print(str_printf(exists ? "Error opening \"%s\" (rc=%u)\r\n" : "Error creating \"%s\" (rc=%u)\r\n",
                                run.msg_dat.c_str(), unsigned(rc)));
    return false;
  }
  // Records are found by position, so a file that is not a whole number of them is refused; a new
  // one of 0 bytes passes.
  if (file_size(run.db.handle()) % sizeof(msg_rec) != 0) {
    run.report.print(str_printf("Error - \"%s\" not %u bytes/record\r\n", run.msg_dat.c_str(), unsigned(sizeof(msg_rec))));
    return false;
  }
  return true;
}

void post_messages(Import& run, ReplyReader& packet) {
  ReplyMessage pm;
  while (packet.next(pm)) {
    // post_new takes the conference from the first character, so an empty reference must stop
    // here.
    if (pm.reference.empty() || pm.reference.size() > REPLY_REF_MAX) {
      run.report.print(str_printf("Error: Invalid reference \"%s\" - message skipped\r\n",
                                  inert_text(pm.reference.substr(0, 40), run.cfg->XCMD_CHAR).c_str()));
      continue;
    }
    msg_rec m = new_record(run, pm);
    if (!take_addressee(run, pm, m)) continue;
    if (is_new_message_ref(pm.reference)) post_new(run, pm, m);
    else post_reply(run, pm, m);
  }
  // Once for the whole packet: the records are in the file for every
  // reader already; this hands them to the disk.
  (void)run.db.flush();
}

void post_report(Import& run) {
  // The report belongs to base 0. After an import into another base this switches RUN over to it;
  // when base 0 is current but its file is not open, the next line opens it. If that fails, no
  // message is posted.
  if (run.base != 0 && !open_base(run, 0)) return;
  if (!run.db.is_open() && !open_base(run, 0)) return;
  const platform::DateTime& t = run.now;
  msg_rec m{};
  char conf = to_upper(run.cfg->PRIVMSG_AREA);
  // 'p' has become 'P'; a setting that is no letter falls back to 'A'.
  m.CONF = conf >= 'A' && conf <= 'Z' ? conf : 'A';
  m.PRIVATE = 1;
  m.FROM = -1;
  m.TO = m.NUM = static_cast<std::int32_t>(run.id);
  set_field_text(m.SUBJECT, upload_subject(run));
  set_field_text(m.DATE, str_printf("%02d/%02d/%04d", t.month, t.day, t.year));
  set_field_text(m.TIME, str_printf("%02d:%02d", t.hour, t.minute));
  m.MSGBASE = m.FROM_MSGBASE = 0;
  m.FROM_PSERNUM = m.TO_PSERNUM = run.here();
  m.SENT = 1;
  set_field_text(m.FROM_USERNAME, str_printf("Vorlan BBS - System %lu", ul(run.here())));
  m.MSGXCMD = run.cfg->XCMD_CHAR;
  // store counts the report as a private message. The saved values are put back below, so one
  // imported private message stays 1 and does not become 2.
  const unsigned priv = run.private_count, pub = run.public_count;
  (void)store(run, m, run.report.lines(run.cfg->XCMD_CHAR));
  (void)run.db.flush();
  run.private_count = priv;
  run.public_count = pub;
}

}  // namespace offline
