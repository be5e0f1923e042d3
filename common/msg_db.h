#pragma once
// What the programs do to the records of a msg.dat beside reading them:
// the expiry test of a record, the purge that marks a deleted or expired
// message and removes its text, and the clearing of what a deleted user
// left behind when his ID goes to a new user.
//
// Records are located by their 32-bit position in the file: a record is
// written back where it was read, whatever its one-byte RECNUM says (that
// keeps only the low bits, for older files), so a base holds any number of
// messages.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/file_rec.h"
#include "common/msg_rec.h"
#include "common/node_config.h"
#include "common/record_file.h"
#include "platform/clock.h"

// The folder of message base BASE's texts: the node's MSG_DIR for base 0,
// the base's TEXT_DIR from msgbase.vln in SESSION_DIR otherwise ("" when
// the file holds no record for it).
[[nodiscard]] std::string msg_base_text_dir(const node_config& cfg, std::uint8_t base);

// True when M carries an expiry date that TODAY has reached.
[[nodiscard]] bool msg_expired(const msg_rec& m, const platform::DateTime& today);

// When M (record N of DB) is deleted or expired: marks it deleted, removes
// its text from TEXT_DIR (the folder of the record's own base), empties
// FILENAME and writes it back at N; 1.  Otherwise nothing changes; 0.  A
// FILENAME that is not a bare file name removes nothing.
[[nodiscard]] int purge_msg(RecordFile<msg_rec>& db, std::uint32_t n, msg_rec& m,
                            std::string_view text_dir, const platform::DateTime& today);

// The first record of DB that is not deleted, belongs to BASE and whose
// FILENAME is NAME (case ignored): its position in N and the record in M;
// false when there is none.
[[nodiscard]] bool find_file_description(const RecordFile<msg_rec>& db, std::uint8_t base,
                                         std::string_view name, std::uint32_t& n, msg_rec& m);

// Marks deleted every message of DB from or to user ID of this system
// (SERIAL); messages of other systems' user ID stay.  Their texts stay
// until a purge meets them.  The count of records marked.
std::uint32_t delete_user_messages(RecordFile<msg_rec>& db, std::uint32_t id, std::uint32_t serial);

// Every file record of DB uploaded by ID gets WHO -1.  The count changed.
std::uint32_t disown_user_files(RecordFile<file_rec>& db, std::uint32_t id);

// Deletes user ID's notepad in USERS_DIR: the note texts "ID<id>.Nnn" (two
// digits) and the title index "ID<id>.NPT".  Other names stay.
void delete_notepads(std::string_view users_dir, std::uint32_t id);
