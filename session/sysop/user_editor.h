#pragma once
// The sysop's user-record editor: one user at a time as labelled fields,
// stepping through user.dat, narrowed to a level or to the remote-mail
// accounts, deleting and undeleting users and changing any field by its
// label.  A user is his record number; a change goes to user.dat, his
// user.key entry and his entry in the key file of his initial, and, while
// he is on line at some node, into his live copy there (the bytes the
// sysop changed, no more), so that it takes effect in his running session.
// In printout mode (a printout open, session/sysop/print_users.h) the
// same routine asks what to print and writes the records instead.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/record_file.h"
#include "common/user_key.h"
#include "common/user_rec.h"

// The lowest system number a remote-mail account may name.
inline constexpr std::int32_t SERIAL_MIN_ACCOUNT = 1000000001;

void userdb_editor();

// Edits the one field LABEL (upper case, blanks removed) of U: 1 when it
// changed, 0 when not, -1 when LABEL names no field.
int user_field_edit(std::string_view label, user_rec& u);

// The 24 record lines of user R (separators of record_line.h): the
// password never, a remote-mail account's password masked.
[[nodiscard]] std::vector<std::string> user_record_lines(const user_rec& u, std::uint32_t r);

// User R read from user.dat, with his live copy in place when he is on
// line (this session's own caller, or a caller at another node); false
// when the record could not be read.
[[nodiscard]] bool read_user_live(const RecordFile<user_rec>& users, std::uint32_t r, user_rec& out);

// The changes of user R (NOW against WAS, the record as it was read)
// through every copy of him; false, with ERROR, when one of the writes
// failed (the others are still made).  KEYS may be closed: no user.key
// entry then.
struct user_write_target {
  RecordFile<user_rec>& users;
  RecordFile<user_key>& keys;
  std::string dir;  // SESSION_DIR: the key files
};
[[nodiscard]] bool write_user_changes(user_write_target& t, std::uint32_t r, const user_rec& now,
                                      const user_rec& was, std::string& error);
