// The reply packet as the importer reads it: quill's own packets (one
// header, messages appended later follow directly), and what a packet
// written by hand may hold.
#include "offline/reply_packet.h"

#include <gtest/gtest.h>

#include "offline/packet.h"
#include "offline/packet_fixture.h"

namespace offline {
namespace {

// Builds the bytes with quill's own writer and reads them back, so a change of format on one side
// alone fails here.
TEST(ReplyReader, QuillsPacketAppendedToReadsAsOneHeaderAndItsMessages) {
  PacketHeader h;
  ASSERT_TRUE(read_packet_header(testing::test_packet(), h));
  // The reference ends in a blank, as reference_of() returns it for a message with an expiry date.
  OutgoingMessage reply{"Hello there", 12, true, true, "B0000000003 ", {">quoted", "answer"}};
  OutgoingMessage fresh{"Fresh", -1, false, false, "A0000000000", {"new text"}};
  // The header is written once and the messages follow directly, just as an appended reply file
  // grows.
  const std::string bytes = reply_packet_header(h) + reply_packet_message(reply) + reply_packet_message(fresh);
  ReplyReader r(bytes);
  // Must run before next(): it moves the shared position past the separator line.
  const ReplyHeader rh = r.header();
  EXPECT_TRUE(rh.ended);
  ASSERT_TRUE(rh.user_id);
  EXPECT_EQ(*rh.user_id, 5u);
  EXPECT_EQ(rh.user_name, "Carl Five");
  EXPECT_EQ(rh.sysop_name, "Anna Berg");
  EXPECT_EQ(rh.system_name, "Harbour Light BBS");
  EXPECT_EQ(rh.system_number, 4711u);
  ReplyMessage m;
  ASSERT_TRUE(r.next(m));
  EXPECT_EQ(m.subject, "Hello there");
  EXPECT_EQ(m.to, "/12");
  EXPECT_TRUE(m.is_private);
  EXPECT_TRUE(m.receipt);
  EXPECT_EQ(m.reference, "B0000000003");  // the expiry's blank removed
  EXPECT_EQ(m.lines, (std::vector<std::string>{">quoted", "answer"}));
  ASSERT_TRUE(r.next(m));
  EXPECT_EQ(m.subject, "Fresh");
  // The message before was private, so a flag carried over would show here.
  EXPECT_FALSE(m.is_private);
  EXPECT_TRUE(is_new_message_ref(m.reference));
  EXPECT_FALSE(r.next(m));
}

TEST(ReplyReader, LongLinesAndWhatOneMessageLeavesTheNext) {
  // The ID is one more than 32 bits can hold and the base is above 255, so the first is dropped
  // and the second becomes 0. The 150 characters are read as 100 and 50; the first piece is then
  // cut to 72 and the second stays whole. The 75 dashes are the fewest that end a text, and the
  // last message has none at all.
  const std::string bytes = "USERID: /4294967296\r\nMSGBASE: 300\r\n- - - - - -\r\n"
                            "SUBJ: one\r\n  TO: /7\r\nPRIVATE: Y\r\nORIGINAL REF#: A0000000000\r\n" +
                            std::string(150, 'x') + "\r\n" + std::string(75, '-') + "\r\n"
                            "ORIGINAL REF#: A0000000000\r\nlast line without an end";
  ReplyReader r(bytes);
  const ReplyHeader h = r.header();
  EXPECT_FALSE(h.user_id) << "more than 32 bits is no ID";
  EXPECT_EQ(h.base, 0u);
  ReplyMessage m;
  ASSERT_TRUE(r.next(m));
  // 100 bytes a line read, each cut to 72.
  EXPECT_EQ(m.lines, (std::vector<std::string>{std::string(72, 'x'), std::string(50, 'x')}));
  // This message has only its reference line, so subject, addressee and private flag must be back
  // at their defaults despite the values of the first one.
  ASSERT_TRUE(r.next(m));
  EXPECT_EQ(m.to, "");
  EXPECT_FALSE(m.is_private);
  EXPECT_EQ(m.subject, "");
  EXPECT_EQ(m.lines, (std::vector<std::string>{"last line without an end"}));
}

// Each row gives a text, whether it parses, and the expected parts. "/4294967301" is 2 to the
// power of 32 plus 5: cut to 32 bits it would pass for user 5, so it must be refused. "$/5" fails
// for its empty system number and "/-2" because -1 is the only negative id allowed.
TEST(ReplyReader, Addressees) {
  struct row {
    const char* text;
    bool ok;
    bool other;
    std::uint32_t system;
    std::int64_t id;
  } rows[] = {
      {"/5", true, false, 0, 5},         {"/-1", true, false, 0, -1},   {" / 12 ", true, false, 0, 12},
      {"$77/5", true, true, 77, 5},      {"$77/-1", true, true, 77, -1}, {"/12x", false, false, 0, 0},
      {"/", false, false, 0, 0},         {"/-2", false, false, 0, 0},   {"$/5", false, false, 0, 0},
      {"/4294967301", false, false, 0, 0}, {"ALL", false, false, 0, 0},
  };
  for (const row& r : rows) {
    auto a = parse_addressee(r.text);
    EXPECT_EQ(a.has_value(), r.ok) << r.text;
    // Rows that do not parse have no parts to compare, and reading the empty optional would be
    // undefined.
    if (!a || !r.ok) continue;
    EXPECT_EQ(a->other_system, r.other) << r.text;
    EXPECT_EQ(a->system, r.system) << r.text;
    EXPECT_EQ(a->id, r.id) << r.text;
  }
}

}  // namespace
}  // namespace offline
