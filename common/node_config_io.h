#pragma once
// Reading and writing a node configuration file (TARNINIT.n) as a whole
// record.  File names are matched without regard to case, as the system's
// file names always were ("tarninit.3" and "TARNINIT.3" are one file), and
// may be given with a drive letter ("C:\BBS\TARNINIT.3").
#include <string>

#include "common/node_config.h"
#include "platform/rc.h"

enum class config_load_status {
  OK,
  NOT_FOUND,     // no such file
  OPEN_FAILED,   // exists but cannot be opened (rc set)
  BAD_SIZE,      // not 14523 bytes (or not a multiple, when allowed)
  READ_FAILED,   // read error or short read (rc set)
  BAD_VERSION,   // the version field is not "6.00D2"
};

struct config_load_result {
  config_load_status status = config_load_status::OK;
  platform::rc_t rc = platform::NO_ERROR;
  [[nodiscard]] bool ok() const { return status == config_load_status::OK; }
};

// "TARNINIT.%d".
[[nodiscard]] std::string tarninit_name(int node);

// The Linux path of a file named the DOS way or the Linux way: drive
// letters mapped, each component found without regard to case
// (platform::resolve_path); a name that does not exist stays as written.
[[nodiscard]] std::string find_file_nocase(const std::string& path);

// Loads a node configuration file whole into `cfg`.  With
// `first_of_multiple` a file whose size is a whole multiple of the record
// size is accepted and its first record used.  `cfg` is only filled when
// the status is OK or BAD_VERSION (so a caller can name the version).
[[nodiscard]] config_load_result load_node_config(const std::string& path, node_config& cfg,
                                                  bool first_of_multiple = false);

// Writes `cfg` whole as the file at `path` (found without regard to case):
// a temporary file is written, flushed and renamed over the old one, so an
// interrupted write leaves the old file as it was.  *CREATE_FAILED as in
// platform::replace_file_durably.
[[nodiscard]] platform::rc_t save_node_config(const std::string& path, const node_config& cfg,
                                              bool* create_failed = nullptr);
