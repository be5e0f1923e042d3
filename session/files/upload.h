#pragma once
// The file menu's upload command: the name checked (characters, 8.3,
// device names, the interpreters, badupld.lst, a file of that name in the
// area, catalogued or not), the protocol, the description, password,
// expiry and area asked; the transfer; then the ANSI check, the ZIP
// comment, the archive test, the record appended and the counters.  A
// refused or failed upload leaves no file, no record and no description.
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"

void file_upload();

// The name a caller typed (blanks removed, upper case) made the stored
// form: "BASE.EXT", or "BASE." for a name without extension.
enum class upload_name { ok, hash_first, invalid };
[[nodiscard]] upload_name check_upload_name(std::string& name);
[[nodiscard]] bool is_device_name(std::string_view base);

// The first line of badupld.lst's text LIST that refuses NAME ("BASE.EXT"
// or "BASE."), with the text the caller is shown.  NOTES gets the line
// numbers of lines that refuse every upload.
struct upload_refusal {
  int line = 0;
  std::string reason;  // the text after ';', empty when none
  std::string message;  // what the caller reads (without the bell)
};
[[nodiscard]] std::optional<upload_refusal> badupld_match(std::string_view list, std::string_view name,
                                                          std::string* all_refused_lines = nullptr);

// An expiry date as typed, made "MM/DD/YYYY" (DATEFORMAT 'U' month first,
// else day first) when it is real and after TODAY; nothing otherwise.
[[nodiscard]] std::optional<std::string> upload_expiry(std::string typed, char dateformat,
                                                       const platform::DateTime& today);

// True when DIR holds a file NAME in any letter case.
[[nodiscard]] bool name_on_disk(const std::string& dir, std::string_view name);

// The transfer front end, the receiving half: the caller's file stored at
// PATH by the kind of his line (zrecv on a modem line, the pipe protocol,
// the console's copy).  0 success (files().files_done 1), non-zero
// failure.  PATH is never written over.
[[nodiscard]] int upload_file(const std::string& path);
// The zrecv arguments for protocol letter PROTO and segment SEG.
[[nodiscard]] std::string zrecv_args(char proto, const std::string& seg);
