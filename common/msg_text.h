#pragma once
// Message text files: where a text lies, its scrambled form, and the
// creation of a new one.
//
// The text of a message is <text dir>\<CONF>\<FILENAME>: the base's text
// directory, the conference letter upper-cased, the REF# in file-name
// form.  A text whose first byte is 0xFF is scrambled: every byte after it
// XORed with the key byte and its complement by turns, the turns running on
// across line ends.  The key byte comes from the system number
// (digit_sum_key); it is used whenever a text carries the marker, whatever
// the node says now about scrambling new texts.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/msg_ref.h"
#include "platform/rc.h"

inline constexpr char MSG_TEXT_MARK = '\xFF';

// The directory of conference CONF's texts: TEXT_DIR, a backslash when it
// lacks one, the letter upper-cased.
[[nodiscard]] std::string msg_conf_dir(std::string_view text_dir, char conf);
// The path of text FILENAME of conference CONF.
[[nodiscard]] std::string msg_text_path(std::string_view text_dir, char conf,
                                        std::string_view filename);

// The stored form of a text written scrambled: the 0xFF bytes at the start
// of the first line dropped, the marker, then the scrambled bytes.
[[nodiscard]] std::string scramble_msg_text(std::string_view plain, std::uint8_t key);
// Unscrambles TEXT in place when it begins with the marker (dropping it);
// true when it did.  A text without the marker is left as it is.
bool unscramble_msg_text(std::string& text, std::uint8_t key);

// Reads the whole text at PATH into BYTES as it is stored.
[[nodiscard]] platform::rc_t read_msg_bytes(std::string_view path, std::string& bytes);
// Reads the whole text at PATH into TEXT, unscrambled with KEY when it
// carries the marker.
[[nodiscard]] platform::rc_t read_msg_text(std::string_view path, std::uint8_t key, std::string& text);

// The one way a new message text is made: creates an empty text of
// conference CONF under TEXT_DIR exclusively and leaves it open for
// writing in H.  FILENAME is the REF# tried first (empty: a new one from
// REFS); when that name exists (another node saving in the same second)
// the next REF# after it is tried at once, up to MSG_TEXT_CREATE_TRIES
// names, so nothing that exists is ever overwritten.  FILENAME is the name
// taken.  Codes: 0, 110 when every name tried existed, or the code of the
// failing open.
inline constexpr int MSG_TEXT_CREATE_TRIES = 1000;
[[nodiscard]] platform::rc_t create_msg_text_file(std::string_view text_dir, char conf, ref_maker& refs,
                                                  std::string& filename, int& h);

// Creates a new text of conference CONF under TEXT_DIR holding BYTES (as
// they are: scramble them first when the node says so), under a new REF#
// from REFS through create_msg_text_file.  FILENAME is the name taken.  A
// text that cannot be written whole is removed again.  Codes: those of
// create_msg_text_file, or the code of the failing write.
[[nodiscard]] platform::rc_t create_msg_text(std::string_view text_dir, char conf, ref_maker& refs,
                                             std::string_view bytes, std::string& filename);
