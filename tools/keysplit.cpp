#include "tools/keysplit.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "common/node_config_io.h"
#include "common/record_file.h"
#include "common/text.h"
#include "common/user_db.h"
#include "common/user_key.h"
#include "common/user_rec.h"
#include "platform/durable.h"
#include "platform/file.h"

namespace tools {
namespace {

constexpr const char* kDir = ".";
constexpr std::size_t kLeading = offsetof(user_rec, STREET1);  // DELETED, ID and the three names

std::string printf_text(const char* fmt, unsigned long a, const char* s = "") {
  char buf[160];
  std::snprintf(buf, sizeof buf, fmt, a, s);
  return buf;
}

// The name of the fast key file of initial C exactly as written (no
// case-insensitive match), or "" when C cannot stand in a file name.
std::string exact_fastkey_name(unsigned char c) {
  if (c == 0 || c == '/' || c == '\\') return "";
  return dir_file(kDir, std::string("user_") + char(c) + ".key");
}

// Writes ENTRIES as the file at PATH, replacing it whole.
platform::rc_t write_key_file(const std::string& path, const std::vector<user_key>& entries) {
  return platform::replace_file_durably(find_file_nocase(path), entries.data(),
                                        entries.size() * sizeof(user_key));
}

}  // namespace

bool valid_initial(char c) {
  c = to_upper(c);
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$' || c == '_';
}

int keysplit(const std::vector<std::string>& args, std::ostream& out) {
  const bool full = args.empty();
  const char letter = full ? '\0' : to_upper(args[0].empty() ? '\0' : args[0][0]);

  RecordFile<user_rec> users;
  if (users.open(user_dat_path(kDir), "USER", platform::OPEN_ACTION_OPEN_IF_EXISTS) != 0) {
    out << "\r\nCan't Open InputFile \"user.dat\"\r\n";
    return 1;
  }
  const std::uint32_t n = users.count();
  out << "\r\n\r\n";

  std::vector<user_key> all;                          // user.key, full rebuild
  std::array<std::vector<user_key>, 256> by_initial;  // the fast key files
  for (std::uint32_t k = 0; k < n; ++k) {
    out << printf_text("Record %lu of ", k) << (n - 1) << "\r";
    user_rec rec;
    if (platform::rc_t rc = users.read(k, rec); rc != 0) {
      out << "\r\n Error " << rc << " reading \"user.dat\" record " << k << "\r\n";
      return 1;
    }
    rec.LASTNAME[sizeof rec.LASTNAME - 1] = 0;
    rec.FIRSTNAME[sizeof rec.FIRSTNAME - 1] = 0;
    rec.MIDDLENAME[sizeof rec.MIDDLENAME - 1] = 0;
    const char initial = to_upper(rec.LASTNAME[0]);
    bool rewrite = false;
    bool keyed = true;
    if (!valid_initial(initial)) {
      out << "\r\n Invalid LastName \"" << user_text(rec.LASTNAME) << "\" - Changing to ERROR" << k
          << " & skipping record\r\n";
      set_user_text(rec.LASTNAME, "ERROR" + std::to_string(k));
      rec.DELETED = 1;
      rec.ID = static_cast<std::int8_t>(k & 0xFF);  // the one-byte field keeps the low bits
      rewrite = true;
      keyed = false;
    } else {
      std::string middle(user_text(rec.MIDDLENAME));
      upper_string(middle);
      if (middle == "X") {
        rec.MIDDLENAME[0] = 0;
        rewrite = true;
      }
    }
    if (rewrite) {
      if (platform::rc_t rc = users.write_part(k, 0, &rec, kLeading); rc != 0) {
        out << "\r\n Error " << rc << " writing \"user.dat\" record " << k << "\r\n";
        return 1;
      }
    }
    const user_key entry = key_entry_of(rec, k);
    if (full) all.push_back(entry);
    if (keyed && (full || initial == letter))
      by_initial[static_cast<unsigned char>(initial)].push_back(entry);
  }
  if (platform::rc_t rc = users.close(); rc != 0) {
    out << "\r\n Error " << rc << " closing \"user.dat\"\r\n";
    return 1;
  }

  // The fast key files first, user.key last; each is replaced whole, so a
  // failure leaves every file either as it was or rebuilt.
  for (unsigned c = 1; c < 256; ++c) {
    if (by_initial[c].empty()) continue;
    const std::string path = exact_fastkey_name(static_cast<unsigned char>(c));
    if (platform::rc_t rc = write_key_file(path, by_initial[c]); rc != 0) {
      out << "\r\n Error " << rc << " creating \"user_" << char(c) << ".key\"\r\n";
      return 1;
    }
  }
  if (full) {
    if (platform::rc_t rc = write_key_file(user_key_path(kDir), all); rc != 0) {
      out << "\r\nCan't Create OutputFile \"user.key\" (error " << rc << ")\r\n";
      return 1;
    }
  }
  // Fast key files of initials that no longer have an entry go.
  for (unsigned c = 1; c < 256; ++c) {
    const unsigned char u = static_cast<unsigned char>(to_upper(char(c)));
    if (!by_initial[u].empty() || (!full && u != static_cast<unsigned char>(letter))) continue;
    if (std::string path = exact_fastkey_name(static_cast<unsigned char>(c)); !path.empty() &&
        platform::os_exists(path))
      (void)platform::os_delete(path);
  }

  out << "\r\n\r\nSummary:\r\n";
  for (unsigned c = full ? 0 : static_cast<unsigned char>(letter); c < 256; ++c)
    if (!by_initial[c].empty())
      out << "USER_" << char(c) << ".KEY created with " << by_initial[c].size() << " records\r\n";
  return 0;
}

}  // namespace tools
