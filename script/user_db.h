#pragma once
// The USER database of a script: the @-names of a user record over
// user.dat, the password rules, and the write-back set that follows a
// changed record (its user.key entry, its entry in the initial's key file,
// the copy of a caller on line).  A user is his record number: records,
// key entries and callers on line are matched by it alone, never by the
// record's one-byte ID.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/record_file.h"
#include "common/user_key.h"
#include "common/user_rec.h"
#include "script/db.h"
#include "script/image.h"

namespace script {

struct exec_run;

// The write-back set of one USER pass beyond user.dat.
class user_writeback {
 public:
  // DIR: SESSION_DIR, the folder of the key files.
  user_writeback(std::string dir, RecordFile<user_key>& keys);

  // Whether the node supervisor runs: asked once, at the first call.
  [[nodiscard]] bool supervisor_running();
  // REC replaced by the copy of user R in the segment of the node where R
  // is on line (when the supervisor runs and R is on a node).
  void overlay(std::uint32_t r, user_rec& rec);
  // After REC (read as COPY) was written to user.dat as user R: its
  // user.key entry, its initial's key file entry when KEY_CHANGED (then
  // cleared), and the bytes the script changed into the copy of a caller
  // on line.
  void write_back(std::uint32_t r, const user_rec& rec, const user_rec& copy, bool& key_changed);

 private:
  void update_letter_key(const user_key& entry);
  void update_online(std::uint32_t r, const user_rec& rec, const user_rec& copy);

  std::string dir_;
  RecordFile<user_key>& keys_;
  int supervisor_ = -1;  // not yet asked
  std::int64_t announced_ = -1;
};

class user_database : public record_database<user_rec> {
 public:
  explicit user_database(exec_run& run);
  [[nodiscard]] std::span<const db_name> names() const override;
  [[nodiscard]] std::span<const date_name> date_names() const override;
  [[nodiscard]] std::string_view file_name() const override { return "user.dat"; }

  void pass_range(exec_run& run, std::uint32_t count, std::uint32_t& first, std::uint32_t& end) override;
  void after_read(exec_run& run, std::uint32_t n) override;
  void after_write(exec_run& run, std::uint32_t n) override;
  void before_evaluate(std::string& statement, bool condition) override;
  bool custom_literal(const db_name& name, std::string& out) override;
  void custom_log(const db_name& name, std::string& out) override;
  void custom_assign(const db_name& name, std::string_view statement, std::string_view value) override;

  // Set by an assignment to a field of the key entry (the names, DELETED).
  bool key_changed = false;

 private:
  exec_run& run_;
  user_writeback writeback_;
};

void run_user_pass(exec_run& run);

// The first statement of a USER block that assigns @ID, or of a USER or
// FILE block that uses @PASSWORD in any way but a comparison with == or !=
// and the assignment of a new one (a FILE block may also LOG it, which
// prints a mask): its error text with the statement's number; empty when
// none.  IMAGE's position is left at its start.
[[nodiscard]] std::string check_block_statements(script_image& image);

}  // namespace script
