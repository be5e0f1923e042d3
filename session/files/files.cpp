/*
 * Works on one current record per session, held in files() with the position it was read from.
 * find_file switches base if asked, then goes by number or by a walk over the records; both load a
 * candidate into cur_file and let match_record decide, which may purge it. The purge and
 * write_cur_file write back to that same position, so the record and its position must change
 * together. xfer_stats stores the caller's measured rate, and dl_time_estimate uses it for the
 * next download.
 */
#include "session/files/files.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "common/field_text.h"
#include "common/msg_expiry.h"
#include "common/node_config.h"
#include "common/text.h"
#include "common/user_rec.h"
#include "platform/file.h"
#include "session/core/globals.h"
#include "session/files/file_seams.h"
#include "session/files/marked.h"
#include "session/line/output.h"
#include "session/menus/bases.h"

namespace {

node_config& cfg() { return *session().node_cfg; }
user_rec& me() { return *session().online_user; }

constexpr std::uint32_t NUMBER_LIMIT = std::numeric_limits<std::uint32_t>::max();

std::string upper(std::string_view s) {
  std::string out(s);
  upper_string(out);
  return out;
}

// Cuts at the first dot, so A.B.ZIP has the stem A; a name without a dot is its own stem.
std::string stem(std::string_view name) { return upper(name.substr(0, name.find('.'))); }

// Base numbers of a ":b" suffix: 0-255, else -1 (more digits than fit
// are out of range too).
int base_suffix(std::string_view digits) {
  long v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') break;
    v = v * 10 + (c - '0');
    // Tested after every digit, so v never gets past 2559 and cannot overflow. Parsing stops at
    // the first other character: "12x" is base 12.
    if (v > 255) return -1;
  }
  return int(v);
}

// Step 6 of the lookup for the record in cur_file: the area letter or 0;
// NOMATCH when the record is not the one asked for.
constexpr char NOMATCH = -1;
// SPEC must already be in capitals, since only the record's name is converted here. The twin test
// comes first and returns before the expiry test, so a twin is reported without being purged. An
// expired exact match gives 0, not NOMATCH, which ends the walk in find_by_name.
char match_record(const std::string& spec) {
  file_rec& r = files().cur_file;
  std::string name = upper(field_text(r.NAME));
  if (archive_twins(spec, name)) {
    put_string("\a\r\n That file exists as \"" + name + "\"\r\n");
    return to_upper(r.AREA);
  }
  if (spec != name) return NOMATCH;
  if (purge_if_expired()) return 0;
  return to_upper(r.AREA);
}

char find_by_number(std::string& spec) {
  std::uint32_t n = 0;
  if (!parse_record_number(spec, n)) return 0;
  const RecordFile<file_rec>& db = bases().filedb;
  // Positions count from 0, so with 5 records #4 is the last and #5 is refused.
  if (n >= db.count()) return 0;
  if (!read_cur_file(n)) return 0;
  file_rec& r = files().cur_file;
  if (r.FILEBASE != session().cur_filebase.load() || r.DELETED) return 0;
  std::string name(field_text(r.NAME));
  if (me().COLOR) set_colour(4, 0);
  put_line(name);
  set_colour(session().cur_colour.fore, session().cur_colour.back);
  spec = upper(name);
  char c = match_record(spec);
  return c == NOMATCH ? 0 : c;
}

char find_by_name(const std::string& spec) {
  const std::uint8_t base = session().cur_filebase.load();
  char found = 0;
  for_each_file_record(false, [&](const file_rec& r, std::uint32_t pos) {
    if (r.FILEBASE != base || r.DELETED) return true;
    // match_record and the purge read the record and its position from here, so both are set
    // before the call. After a search without a match, cur_file holds the last record tried.
    files().cur_file = r;
    files().cur_file_pos = pos;
    char c = match_record(spec);
    if (c == NOMATCH) return true;
    found = c;
    return false;
  });
  return found;
}

}  // namespace

files_state& files() {
  static files_state state;
  return state;
}

void reset_files() {
  files() = files_state{};
  reset_marked();
  reset_archives();
  file_seams() = file_seams_t{};
}

bool read_cur_file(std::uint32_t n) {
  // Reading into a local first leaves the current record and its position unchanged when the read
  // fails.
  file_rec r{};
  if (bases().filedb.read(n, r) != 0) return false;
  files().cur_file = r;
  files().cur_file_pos = n;
  return true;
}

int write_cur_file() {
  files_state& f = files();
  if (f.cur_file_pos == NO_FILE_POS) return 6;
  return int(bases().filedb.write(f.cur_file_pos, f.cur_file));
}

int file_expired() {
  return date_expired(field_text(files().cur_file.EXPDATE), platform::now_local()) ? 1 : 0;
}

int purge_if_expired() {
  if (!file_expired()) return 0;
  file_rec& r = files().cur_file;
  r.DELETED = 1;
  r.AREA = to_upper(r.AREA);
  // Copied because NAME is zeroed below, while the path still needs it.
  std::string name(field_text(r.NAME));
  // The letter range keeps the index inside A to Z, and an empty name would leave no file to
  // delete. The result is 1 even if the delete or the write fails.
  if (r.AREA >= 'A' && r.AREA <= 'Z' && !name.empty())
    (void)platform::os_delete(dir_file(bases().area_dirs[r.AREA - 'A'], name));
  std::memset(r.NAME, 0, sizeof r.NAME);
  (void)write_cur_file();
  return 1;
}

void tidy_list_line(std::string& line, bool show_dls) {
  if (!show_dls) {
    std::size_t at = line.find("DLs: ");
    if (at != std::string::npos) line.resize(at);
  }
  static constexpr std::string_view NO_EXPIRE = "- EXPIRES: No Expire.";
  std::size_t at = line.find(NO_EXPIRE);
  // 21 spaces replace 21 characters, so whatever follows keeps its column.
  if (at != std::string::npos) line.replace(at, NO_EXPIRE.size(), std::string(NO_EXPIRE.size(), ' '));
}

bool archive_twins(std::string_view a, std::string_view b) {
  if (!is_archive(a) || !is_archive(b)) return false;
  if (upper(a) == upper(b)) return false;
  return stem(a) == stem(b);
}

bool parse_record_number(std::string_view spec, std::uint32_t& n) {
  if (spec.size() < 2 || spec[0] != '#' || spec[1] < '0' || spec[1] > '9') return false;
  std::string_view digits = spec.substr(1);
  if (!digits.empty() && digits.back() == '.') digits.remove_suffix(1);
  std::uint64_t v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') break;
    v = v * 10 + std::uint64_t(c - '0');
    // The 64-bit value is tested after each digit, so it cannot wrap however long the input is. N
    // is left alone on failure.
    if (v > NUMBER_LIMIT) return false;
  }
  n = static_cast<std::uint32_t>(v);
  return true;
}

char find_file(std::string& spec) {
  std::size_t colon = spec.find(':');
  if (colon != std::string::npos && colon + 1 < spec.size() && spec[colon + 1] >= '0' && spec[colon + 1] <= '9') {
    int b = base_suffix(std::string_view(spec).substr(colon + 1));
    if (b < 0) {
      put_string("\r\nSyntax: #nnnnn:bbb or filename[.ext][:bbb] (nnnnn=filenumber, bbb=filebase)\r\n");
      return 0;
    }
    // A refused base shows only in cur_filebase staying as it was, hence the comparison below.
    // Asking for the base already current also leaves it unchanged and must not count as a
    // refusal.
    const std::uint8_t before = session().cur_filebase.load();
    use_filebase(static_cast<std::uint8_t>(b));
    spec.resize(colon);
    if (unsigned(b) != before && session().cur_filebase.load() == before) {
      put_string(str_printf("\r\n Unused or Unauthorized Filebase (%u)\r\n", unsigned(b)));
      return 0;
    }
  }
  // Comes after the switch, because filedb belongs to the current base. A base switched to stays
  // current even when the file is not found.
  if (!bases().filedb.is_open() || bases().filedb.count() == 0) return 0;
  upper_string(spec);
  if (spec.size() >= 2 && spec[0] == '#' && spec[1] >= '0' && spec[1] <= '9') return find_by_number(spec);
  return find_by_name(spec);
}

char find_file_record(std::string& spec, file_rec& found) {
  char area = find_file(spec);
  if (area != 0) found = files().cur_file;
  return area;
}

dl_estimate estimate_download(std::uint32_t size, std::int32_t cps, std::uint32_t connect_baud) {
  dl_estimate e;
  e.cps = cps > 0 ? std::uint32_t(cps) : connect_baud / 10;
  if (e.cps == 0) e.cps = 1;  // a line slower than 10 bit/s
  std::uint32_t s = size / e.cps;
  e.minutes = s / 60;
  e.seconds = s % 60;
  // 150 seconds show as 2 minutes 30 but count as 3.
  e.rounded_minutes = e.minutes + (e.seconds >= 30 ? 1 : 0);
  return e;
}

int dl_time_estimate(std::uint32_t block_size) {
  files_state& f = files();
  const std::uint32_t size = f.cur_file.SIZE;
  if (block_size != 0) {
    // A partial block counts as one: 1000 bytes in blocks of 128 are 7 full ones and a rest, so 8.
    std::uint32_t blocks = size / block_size + (size % block_size ? 1 : 0);
    put_line(str_printf("File consists of %lu blocks (%lu bytes)", static_cast<unsigned long>(blocks),
                        static_cast<unsigned long>(size)));
  }
  if (me().CPS == 0) me().CPS = cap_i16(cfg().CONNECT_BAUD / 10);
  dl_estimate e = estimate_download(size, me().CPS, cfg().CONNECT_BAUD);
  std::string text = str_printf("Estimated download time: %lu minutes, %lu seconds",
                                static_cast<unsigned long>(e.minutes), static_cast<unsigned long>(e.seconds));
  std::int64_t queued = 0;
  for (int i = 0; i < f.dl_slot && i < DL_QUEUE_SIZE; ++i) queued += f.dl_queue[i].minutes;
  // Signed 64 bits let the sum go below 0. An exact fit is refused: 10 minutes left, 6 queued and
  // 4 for this file give 0. NOXFRTIME of 1 turns the refusal off.
  std::int64_t left = std::int64_t(me().REMAINING) - queued - std::int64_t(e.rounded_minutes);
  if (left <= 0 && cfg().NOXFRTIME != 1) {
    set_colour(4, 0);
    put_string("\a");
    put_line("Insufficient time remaining for this download!");
    set_colour(3, 0);
    return 0;
  }
  // Reached only once the file is accepted, so a refused one books no minutes; with dl_slot 0
  // nothing is stored.
  if (f.dl_slot > 0 && f.dl_slot <= DL_QUEUE_SIZE)
    f.dl_queue[f.dl_slot - 1].minutes = std::int32_t(std::min<std::uint32_t>(e.rounded_minutes, 0x7FFFFFFF));
  put_line(text);
  return 1;
}

xfer_figures transfer_figures(const xfer_times& t, std::uint32_t size, std::uint32_t connect_baud, bool upload,
                              std::uint32_t upload_comp) {
  xfer_figures x;
  std::int64_t end = (std::int64_t(t.end_hour) * 60 + t.end_minute) * 60 + t.end_second;
  std::int64_t start = (std::int64_t(t.start_hour) * 60 + t.start_minute) * 60 + t.start_second;
  std::int64_t elapsed = end - start;
  // Only clock times are known, so an end before the start means the next day: 23:50:00 to
  // 00:05:00 is -85500 + 86400 = 900 seconds.
  if (elapsed < 0) elapsed += 86400;
  // Equal times return all zeros, which also keeps the division below away from 0.
  if (elapsed <= 0) return x;
  x.elapsed = std::uint32_t(elapsed);
  x.cps = size / x.elapsed;
  // Ten line bits are reckoned per byte: at 2400 the full rate is 240 bytes a second, so 228 is
  // 95%.
  x.efficiency = connect_baud ? double(x.cps) / (connect_baud * 0.1) * 100.0 : 0.0;
  // Under a whole minute nothing is granted. A rest of 30 seconds or more adds one minute whatever
  // the rate: 150 seconds at 2 give 2 * 2 + 1 = 5.
  if (upload && upload_comp != 0 && x.elapsed / 60 != 0)
    x.compensation = (x.elapsed / 60) * upload_comp + (x.elapsed % 60 >= 30 ? 1 : 0);
  return x;
}

void xfer_stats(char direction) {
  const bool upload = to_upper(direction) == 'U';
  xfer_figures x = transfer_figures(files().last_xfer, files().cur_file.SIZE, cfg().CONNECT_BAUD, upload,
                                    cfg().UPLOAD_COMP);
  // Without a measured time the stored rate is kept, and only a rate of 0 is replaced below.
  if (x.elapsed != 0) {
    me().CPS = cap_i16(x.cps);
    put_line(str_printf("Transfer rate = %d CPS (%3.2f%% efficiency)", me().CPS, x.efficiency));
    bool granted = x.compensation != 0;
    if (granted) {
      {
        std::lock_guard<std::mutex> g(session().node_guard);
        // Compensation lowers the minutes used, down to 0 at the least: 3 used and 5 granted leave
        // 0, not -2.
        std::int64_t used = std::int64_t(cfg().CALL_MINUTES) - x.compensation;
        cfg().CALL_MINUTES = std::int32_t(std::max<std::int64_t>(used, 0));
      }
      put_line(str_printf("Granting upload compensation of %lu minutes", static_cast<unsigned long>(x.compensation)));
    }
    if (!upload || cfg().UPLOAD_COMP == 0 || granted) put_string("\r\n");
  }
  if (me().CPS == 0) me().CPS = cap_i16(cfg().CONNECT_BAUD / 10);
}

std::int16_t cap_i16(std::int64_t v) {
  return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, 0, std::numeric_limits<std::int16_t>::max()));
}

std::uint8_t cap_u8(std::int64_t v) { return static_cast<std::uint8_t>(std::clamp<std::int64_t>(v, 0, 255)); }
