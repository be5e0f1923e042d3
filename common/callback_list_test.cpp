/*
 * Compares stored records with ones built by hand, then checks that a list survives writing and
 * reading, that the keys follow the system number, and that a line is matched to the right user.
 * Expected bytes are computed from the derived keys, so no key value is written into the tests.
 */
#include "common/callback_list.h"

#include <gtest/gtest.h>

namespace {

TEST(CallbackList, ARecordIsItsLengthAndItsTextScrambledByTurns) {
  callback_keys k = callback_keys_for(98765);
  std::string want = {static_cast<char>(3 ^ k.length_key), static_cast<char>('A' ^ k.text_key[0]),
                      static_cast<char>('B' ^ k.text_key[1]), static_cast<char>('C' ^ k.text_key[0])};
  EXPECT_EQ(encode_callback_line("ABC", k), want);
  // Every record starts its turns again.
  EXPECT_EQ(encode_callback_list({"ABC", "ABC"}, k), want + want);
}

TEST(CallbackList, TheListReadsBackAndEndsAtAShortRecord) {
  callback_keys k = callback_keys_for(12345);
  // The empty text is stored as a length byte alone, and the 300 characters go past the limit of
  // 255.
  std::vector<std::string> lines = {"/0: sysop", "", "/70000:555-1212", std::string(300, 'x')};
  std::string bytes = encode_callback_list(lines, k);
  lines[3].resize(CALLBACK_TEXT_MAX);  // cut to the record's room
  EXPECT_EQ(decode_callback_list(bytes, k), lines);
  // A record whose text is cut off ends the list before it.
  std::string cut = bytes.substr(0, bytes.size() - 1);
  // The last record has lost one byte: its length says 255 but 254 follow, so three lines remain.
  EXPECT_EQ(decode_callback_list(cut, k), std::vector<std::string>(lines.begin(), lines.begin() + 3));
  EXPECT_TRUE(decode_callback_list("", k).empty());
}

TEST(CallbackList, TheKeysDependOnTheSystemNumber) {
  callback_keys a = callback_keys_for(1), b = callback_keys_for(2), c = callback_keys_for(1);
  EXPECT_EQ(encode_callback_line("same", a), encode_callback_line("same", c));
  EXPECT_NE(encode_callback_line("same", a), encode_callback_line("same", b));
  EXPECT_NE(decode_callback_list(encode_callback_line("/5:x", a), b), std::vector<std::string>{"/5:x"});
}

TEST(CallbackList, ALineNamesAUserByItsIdBetweenSlashAndColonSpacesAside) {
  struct Case {
    const char* line;
    std::uint32_t id;
    bool names;
  };
  // The colon ends the number, so 70000 matches neither "/700000:x" nor "/70000".
  for (const Case& c : {Case{"/70000:555-1212", 70000, true}, Case{" / 7 0000 : x", 70000, true},
                        Case{"/700000:x", 70000, false}, Case{"/7000:x", 70000, false},
                        Case{"70000:x", 70000, false}, Case{"/0:", 0, true}, Case{"/70000", 70000, false}}) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(callback_line_names(c.line, c.id), c.names);
  }
}

}  // namespace
