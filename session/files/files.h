#pragma once
// The session's file state and the routines every file command applies
// to the current record: the current file with the position it was read
// from (every rewrite, booking, mark and "#n" goes there, never to the
// record's one-byte RECNUM), the expiry test and purge, the lookup by
// name or number, the download-time estimate and the transfer figures.
#include <cstdint>
#include <string>
#include <string_view>
#include <algorithm>
#include <vector>

#include "common/file_rec.h"
#include "platform/clock.h"

inline constexpr std::uint32_t NO_FILE_POS = 0xFFFFFFFF;
inline constexpr int DL_QUEUE_SIZE = 10;
inline constexpr std::uint16_t NO_QUEUE_BASE = 999;

// One entry of the download queue.
struct dl_entry {
  std::int32_t minutes = 0;
  std::uint32_t kbytes = 0;
  std::uint32_t recnum = 0;  // the record's position in its file.dat
  std::uint16_t base = NO_QUEUE_BASE;
  std::string path;
};

// The clock times of the last transfer, as the transfer reports them.
struct xfer_times {
  std::int32_t start_hour = 0, start_minute = 0, start_second = 0;
  std::int32_t end_hour = 0, end_minute = 0, end_second = 0;
};

struct files_state {
  file_rec cur_file{};
  std::uint32_t cur_file_pos = NO_FILE_POS;
  dl_entry dl_queue[DL_QUEUE_SIZE];
  // 0 single-file mode; otherwise the 1-based number of the next file of
  // a batch.
  std::int16_t dl_slot = 0;
  char xfer_protocol = 'N';
  // The last transfer's completed files, and which slots they were (the
  // booking goes by what was delivered).
  std::uint16_t files_done = 0;
  bool slot_done[DL_QUEUE_SIZE] = {};
  bool auto_logoff = false;
  xfer_times last_xfer;
  // The listing writes into list_file_handle instead of to the caller
  // (the downloadable file list); list_since leaves out older files.
  bool list_to_file = false;
  int list_file_handle = -1;
  bool list_since = false;
  int since_month = 0, since_day = 0, since_year = 0;
  // Space checks of a running listing.
  bool list_stop_enabled = false;
  // The marked-files utilities: reviewing the list, an action running on
  // the chosen file and its name.
  bool marked_review = false;
  bool marked_mode = false;
  std::string marked_name;
};
[[nodiscard]] files_state& files();
// Part of reset_session.
void reset_files();

// Reads record N of the current file.dat into cur_file with its position;
// false when there is no such record.
[[nodiscard]] bool read_cur_file(std::uint32_t n);
// Every record of the current file.dat forwards (or backwards), read in
// chunks; VISIT (record, position) answers false to end the walk.
template <class F>
void for_each_file_record(bool backwards, F visit);

// Writes cur_file back at its position; the code of the write.
int write_cur_file();

// 1 when cur_file's EXPDATE is set and is today or earlier.
[[nodiscard]] int file_expired();
// The same test; an expired record is purged (marked deleted, its file
// removed from its area, its name emptied, the record written back at its
// position) and the result is 1.
[[nodiscard]] int purge_if_expired();

// Without SHOW_DLS the line is cut at "DLs: "; "- EXPIRES: No Expire." is
// blanked in place.
void tidy_list_line(std::string& line, bool show_dls);

// #nnnnn[:bbb] or filename[.ext][:bbb]: the area letter with the record in
// cur_file, or 0.  May make another base current; a number turns SPEC into
// the file's name.
[[nodiscard]] char find_file(std::string& spec);
// find_file for the display files' M: the record copied into FOUND.
[[nodiscard]] char find_file_record(std::string& spec, file_rec& found);
// The twin rule: both names of archive types, different, one stem.
[[nodiscard]] bool archive_twins(std::string_view a, std::string_view b);
// "#n" parsed: true with N for '#' and digits that fit 32 bits (a trailing
// '.' allowed).
[[nodiscard]] bool parse_record_number(std::string_view spec, std::uint32_t& n);

// The estimate's arithmetic: seconds for SIZE bytes at CPS (a CPS of 0 or
// below takes the connect rate's tenth, and never less than 1).
struct dl_estimate {
  std::uint32_t cps = 0;
  std::uint32_t minutes = 0, seconds = 0;  // as shown
  std::uint32_t rounded_minutes = 0;       // counted against the time left
};
[[nodiscard]] dl_estimate estimate_download(std::uint32_t size, std::int32_t cps, std::uint32_t connect_baud);
// Prints the estimate for cur_file; 1 when it fits into the caller's time.
[[nodiscard]] int dl_time_estimate(std::uint32_t block_size);

// The figures of a transfer: its seconds (over midnight), the rate and the
// efficiency against the connect rate, the upload compensation minutes.
struct xfer_figures {
  std::uint32_t elapsed = 0;
  std::uint32_t cps = 0;
  double efficiency = 0;
  std::uint32_t compensation = 0;
};
[[nodiscard]] xfer_figures transfer_figures(const xfer_times& t, std::uint32_t size, std::uint32_t connect_baud,
                                            bool upload, std::uint32_t upload_comp);
// Prints the rate, stores the caller's CPS and grants the compensation.
void xfer_stats(char direction);

// A value capped into a signed 16-bit field.
[[nodiscard]] std::int16_t cap_i16(std::int64_t v);
// A count that never goes below 0 or past the field (8-bit counters).
[[nodiscard]] std::uint8_t cap_u8(std::int64_t v);

// ---- templates ----
#include "session/menus/bases.h"

template <class F>
void for_each_file_record(bool backwards, F visit) {
  constexpr std::uint32_t CHUNK = 256;
  const RecordFile<file_rec>& db = bases().filedb;
  const std::uint32_t count = db.count();
  std::vector<file_rec> chunk;
  for (std::uint32_t done = 0; done < count;) {
    const std::uint32_t n = std::min(CHUNK, count - done);
    const std::uint32_t first = backwards ? count - done - n : done;
    if (db.read_range(first, n, chunk) != 0 || chunk.empty()) return;
    for (std::uint32_t k = 0; k < chunk.size(); ++k) {
      const std::uint32_t i = backwards ? std::uint32_t(chunk.size()) - 1 - k : k;
      if (!visit(chunk[i], first + i)) return;
    }
    done += std::uint32_t(chunk.size());
  }
}
