#pragma once
// The new-mail watch: a thread beside the session's main one that looks
// at base 0's msg.dat once a minute through a handle of its own and tells
// the caller, between two of the main thread's texts, when a message for
// him has arrived from another node or a program.
#include <cstdint>
#include <string>

#include "common/msg_rec.h"
#include "common/record_file.h"

struct msgmon_watch {
  RecordFile<msg_rec> db;
  std::uint32_t known = 0;  // bytes of the file accepted, whole records
  std::int32_t caller = 0;  // the caller's ID
  std::uint32_t system = 0; // this system's number
};

// Opens the watched file; 0, or the code of the open.
[[nodiscard]] unsigned open_msgmon_handle(const std::string& path, msgmon_watch& w);
// One look: true when a record added since the known size is new mail for
// the caller; the known size then takes the file's size.  A size taken
// while another node appends counts only whole records.
[[nodiscard]] bool msgmon_look(msgmon_watch& w);
// After the logon: the watch on SESSION_DIR's msg.dat, when it exists.
void start_msgmon();
