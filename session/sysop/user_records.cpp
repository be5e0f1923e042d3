// The record lines of a user and the roads a user's record is read and
// written by: user.dat, the key files and the live copy of a caller on line.
#include <cstring>

#include "common/caller_lock.h"
#include "common/dates.h"
#include "common/text.h"
#include "common/user_db.h"
#include "common/user_online.h"
#include "session/core/caller_guard.h"
#include "session/core/globals.h"
#include "session/line/output.h"
#include "session/logon/logon_steps.h"
#include "session/sysop/record_line.h"
#include "session/sysop/user_editor.h"

namespace {

// Turns a user record into labelled text lines, and carries records between the editor and the
// places that hold them. Reading starts from user.dat and lets a live copy replace it when the
// user is on line. Writing takes the record before and after the edit and applies just the
// difference, first to user.dat, then to the key files if they are open, then to the live copy.
// This session's own caller is handled apart from users on other nodes, directly in the segment
// and under its guard.
constexpr const char* MASK = "********";

// The length is bounded by the field, so text that fills it without a closing zero is still read
// correctly.
std::string text(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }
// Expects a record named u in scope, and an array member: for a pointer sizeof would give the
// wrong bound.
#define T(f) text(u.f, sizeof u.f)

char yn(std::uint8_t v) { return v ? 'Y' : 'N'; }

// Stops at 26 entries because a full list has no closing zero. Other characters in the list are
// skipped, not shown.
std::string letters(const char* list) {
  std::string out;
  for (int i = 0; i < 26 && list[i]; ++i) {
    const char c = to_upper(list[i]);
    if (c >= 'A' && c <= 'Z') out += c;
  }
  return out;
}

bool remote_mail(const user_rec& u) { return to_upper(u.TYPE) == 'M'; }

// "serialnum;idnum;password" with the other system's password masked.
std::string masked_serial(std::string comment) {
  const std::size_t first = comment.find(';');
  const std::size_t second = first == std::string::npos ? first : comment.find(';', first + 1);
  // "1234567890;42;PW" becomes "1234567890;42;********". Text without a second ';' comes back
  // unchanged.
  if (second != std::string::npos) comment = comment.substr(0, second + 1) + MASK;
  return comment;
}

// This session's own caller is user R: his record is the node's segment
// this session writes itself.
bool own_caller(std::uint32_t r) {
  const node_config* c = session().node_cfg;
  if (!c || !session().online_user) return false;
  // The sign is tested before the cast, since a CALLER_ID of -1 would otherwise turn into the
  // valid-looking number 4294967295.
  return shared_byte(c->USER_WRITEBACK, std::memory_order_acquire) == WRITEBACK_USER && c->CALLER_ID >= 0 &&
         std::uint32_t(c->CALLER_ID) == r;
}

}  // namespace

// The labels are the ones user_field_edit answers to, so a label renamed here must be renamed
// there too. U is the user shown, while dates that are converted follow the DATEFORMAT of me().
std::vector<std::string> user_record_lines(const user_rec& u, std::uint32_t r) {
  const char sep = remote_mail(u) ? MAIL_SEP : FIELD_SEP;
  const char fmt = me().DATEFORMAT;
  auto ul = [](auto v) { return static_cast<unsigned long>(v); };
  std::vector<std::string> l;
  l.push_back(str_printf("LASTNAME=%s\376 FIRSTNAME=%s\376 MIDDLENAME=%s", T(LASTNAME).c_str(), T(FIRSTNAME).c_str(),
                         T(MIDDLENAME).c_str()));
  // A letter field holding zero is shown as a blank, because %c would put a zero byte into the
  // line.
  l.push_back(str_printf("ID=/%lu\376 STREET1=%s%c TYPE=%c\376 REUSE=%c", ul(r), T(STREET1).c_str(), sep,
                         u.TYPE ? u.TYPE : ' ', yn(u.REUSE)));
  l.push_back("STREET2=" + T(STREET2));
  l.push_back(str_printf("CITY=%s\376 STATE=%s\376 ZIP=%s\376 COUNTRY=%s", T(CITY).c_str(), T(STATE).c_str(),
                         T(ZIP).c_str(), T(COUNTRY).c_str()));
  l.push_back(str_printf("FIRSTCALL=%s\376 LASTCALL=%s\376 TIMELAST=%s", T(FIRSTCALL).c_str(), T(LASTCALL).c_str(),
                         T(TIMELAST).c_str()));
  l.push_back(str_printf("PASSWORD=%s\376 DOB=%s  (age: %d)\376 DATEFORMAT=%c\376 RJEJOBS=%u", MASK,
                         date_to_user(T(DOB), fmt).c_str(), age_of(T(DOB)), u.DATEFORMAT ? u.DATEFORMAT : ' ',
                         unsigned(u.RJEJOBS)));
  // The same two phone fields under other names. An octal escape ends after three digits, so the D
  // after \375 is not drawn into it.
  if (remote_mail(u))
    l.push_back(str_printf("\375DIALCMD1=%s\375 DIALCMD2=%s", T(PHONE1).c_str(), T(PHONE2).c_str()));
  else
    l.push_back(str_printf("PHONE1=%s\376 PHONE2=%s", T(PHONE1).c_str(), T(PHONE2).c_str()));
  l.push_back(str_printf("CPUTYPE=%s\376 CONFERENCES=%s", T(CPUTYPE).c_str(), letters(u.CONFERENCES).c_str()));
  l.push_back(str_printf("MEMODATE1=%s\376 MEMODATE2=%s\376 PRIVMSG=%c\376 DELMSG=%c\376 SUB_FILEDEL=%c",
                         date_to_user(T(MEMODATE1), fmt).c_str(), date_to_user(T(MEMODATE2), fmt).c_str(),
                         yn(u.PRIVMSG), yn(u.DELMSG), yn(u.SUB_FILEDEL)));
  if (remote_mail(u)) l.push_back("\375SYSTEM_SERIAL#=" + masked_serial(T(SYSOP_COMMENT)));
  else l.push_back("SYSOP_COMMENT=" + T(SYSOP_COMMENT));
  l.push_back(str_printf("XFERTYPE=%c\376 PERIODTYPE=%c\376 EXPERT=%c\376 LOCKED_OUT=%c\376 COLOR=%c\376 DISPLAY_MORE=%c",
                         u.XFERTYPE ? to_upper(u.XFERTYPE) : ' ', u.PERIODTYPE ? to_upper(u.PERIODTYPE) : ' ',
                         yn(u.EXPERT), yn(u.LOCKED_OUT), yn(u.COLOR), yn(u.DISPLAY_MORE)));
  l.push_back(str_printf("ERASE_MORE=%c\376 HOTKEYS=%c\376 LINES_PAGE=%d\376 LEVEL=%d\376 UPLOADS=%d", yn(u.ERASE_MORE),
                         yn(u.HOTKEYS), int(u.LINES_PAGE), int(u.LEVEL), int(u.UPLOADS)));
  // Casting to 32 bits first keeps a negative count from widening where unsigned long has 64 bits:
  // -5 shows as 4294967291.
  l.push_back(str_printf("DOWNLOADS=%d\376 CPS=%d\376 UDRATIO=%d\376 TTL_CALLS=%lu\376 REMAINING=%lu",
                         int(u.DOWNLOADS), int(u.CPS), int(u.UDRATIO), ul(u.TTL_CALLS), ul(std::uint32_t(u.REMAINING))));
  l.push_back(str_printf("REMAINING_PERIOD=%lu\376 K_UL=%lu\376 K_DL=%lu\376 PERIOD_DL=%lu",
                         ul(std::uint32_t(u.REMAINING_PERIOD)), ul(std::uint32_t(u.K_UL)), ul(std::uint32_t(u.K_DL)),
                         ul(std::uint32_t(u.PERIOD_DL))));
  l.push_back(str_printf("PERIOD_K_DL=%lu\376 DL_THIS_PERIOD=%lu\376 K_DL_THIS_PERIOD=%lu",
                         ul(std::uint32_t(u.PERIOD_K_DL)), ul(std::uint32_t(u.DL_THIS_PERIOD)),
                         ul(std::uint32_t(u.K_DL_THIS_PERIOD))));
  l.push_back(str_printf("DAILY_TIME=%lu\376 DAILY_DL=%lu\376 DAILY_K_DL=%lu\376 PRIVACY=%s",
                         ul(std::uint32_t(u.DAILY_TIME)), ul(std::uint32_t(u.DAILY_DL)),
                         ul(std::uint32_t(u.DAILY_K_DL)), u.PRIVACY ? "ON" : "OFF"));
  l.push_back("FILE_U_AREAS=" + letters(u.FILE_U_AREAS) + "\376 FREE_DL_AREAS=" + letters(u.FREE_DL_AREAS));
  l.push_back("FILE_D_AREAS=" + letters(u.FILE_D_AREAS) + str_printf("\376 FREE_DOWNLOADS=%u", unsigned(u.FREE_DOWNLOADS)));
  l.push_back("FILE_L_AREAS=" + letters(u.FILE_L_AREAS) +
              str_printf("\376 FILEGRP=%u\376 FILEBASE=%u", unsigned(u.FILEGROUP), unsigned(u.FILEBASE)));
  l.push_back("MSG_R_AREAS=" + letters(u.MSG_R_AREAS) +
              str_printf("%c MSGGRP=%u%c MSGBASE=%u%c RMAIL=%c", sep, unsigned(u.MSGGROUP), sep, unsigned(u.MSGBASE),
                         sep, yn(u.RMAIL)));
  l.push_back("MSG_W_AREAS=" + letters(u.MSG_W_AREAS));
  l.push_back("MSG_L_AREAS=" + letters(u.MSG_L_AREAS));
  l.push_back("DISP_CMDS=" + letters(u.DISP_CMDS) +
              str_printf("\376 COMPRESS=%c\376 PRIVM=%u\376 PUBLM=%u", u.COMPRESS ? to_upper(u.COMPRESS) : ' ',
                         unsigned(u.PRIVM), unsigned(u.PUBLM)));
  l.push_back("I=" + T(I));
  return l;
}

// user.dat is read first, so a record it cannot deliver gives false whatever is on line. The
// result of read_online_copy is ignored: true promises just that user.dat was read, not that a
// live copy was found.
bool read_user_live(const RecordFile<user_rec>& users, std::uint32_t r, user_rec& out) {
  if (users.read(r, out) != 0) return false;
  if (own_caller(r)) {
    caller_segment_guard guard;
    std::memcpy(&out, session().online_user, sizeof out);
  } else {
    (void)read_online_copy(r, out);
  }
  return true;
}

// WAS must be the record as it stood before the edit, because the difference to NOW decides what
// is written. If the sysop changes CITY while another node raises UPLOADS, the new count survives.
// A failed step does not stop the later ones; messages are added to ERROR, which is not cleared
// first, and the result is false after any failure.
bool write_user_changes(user_write_target& t, std::uint32_t r, const user_rec& now, const user_rec& was,
                        std::string& error) {
  bool ok = true;
  auto fail = [&](const std::string& what) {
    if (!error.empty()) error += "\r\n";
    error += what;
    ok = false;
  };
  // user.dat: the edited bytes over what is there now, under the record's lock.
  if (const rc_t rc = t.users.update(r, [&](user_rec& on_disk) {
        apply_user_changes(&on_disk, now, was);
      });
      rc != 0)
    fail(str_printf("Error %u writing user.dat record %lu", unsigned(rc), static_cast<unsigned long>(r)));
  if (t.keys.is_open()) {
    // The key entry is built from the edited record, not from what update left in user.dat.
    const user_key entry = key_entry_of(now, r);
    if (const rc_t rc = t.keys.write(r, entry); rc != 0)
      fail(str_printf("Error %u writing user.key entry %lu", unsigned(rc), static_cast<unsigned long>(r)));
    std::string key_error;
    if (fastkey_update(t.dir, entry, key_error) != 0) fail(key_error);
  }
  if (own_caller(r)) {
    caller_segment_guard guard;
    apply_user_changes(session().online_user, now, was);
    // The own caller's live record is now up to date, so the search of the other nodes is skipped.
    return ok;
  }
  // A node of 0 means there was no live copy to update, which is no error. A node whose record
  // could not be locked is reported as a failure, though user.dat may already hold the change.
  const online_write w = write_online_changes(r, now, was);
  if (w.node != 0 && w.locked)
    local_printf("updating user info in \"\\sharemem\\tarnuser.%d\"\r\n", w.node);
  if (w.node != 0 && !w.locked)
    fail(str_printf("<< Node%d did not let go of its caller's record: user /%lu not updated online >>", w.node,
                    static_cast<unsigned long>(r)));
  return ok;
}
