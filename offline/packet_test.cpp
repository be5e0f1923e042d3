// The export packet's header as the reader takes it, and the reply
// packet it writes, byte for byte.
#include "offline/packet.h"

#include <gtest/gtest.h>

#include "offline/packet_fixture.h"

namespace offline {
namespace {

// Loads the fixture packet once and compares each header field with what the fixture wrote, then
// checks where the header ends.
TEST(ExportPacket, HeaderGivesSystemSysopUserAndAreas) {
  PacketHeader h;
  std::string p = testing::test_packet();
  ASSERT_TRUE(read_packet_header(p, h));
  EXPECT_EQ(h.system_name, "Harbour Light BBS");
  // The fixture writes two blanks between the names, so this also checks that they come out as
  // one.
  EXPECT_EQ(h.sysop_name, "Anna Berg");
  EXPECT_EQ(h.base, 0u);
  EXPECT_EQ(h.system_number, 4711u);
  EXPECT_EQ(h.user_id, 5);
  EXPECT_EQ(h.user_name, "Carl Five");
  EXPECT_EQ(area_letters(h), "AB");
  EXPECT_EQ(h.areas[0], "A - General");
  EXPECT_EQ(h.areas[1], "B - Programming");
  // The header stops just behind the line end of "Created for /5 (Carl Five)", so the next two
  // bytes are the blank line after it. Scanning for messages starts from this offset.
  EXPECT_EQ(p.substr(h.header_end, 2), "\r\n");
  EXPECT_NE(p.substr(h.header_end).find("CONF: A General"), std::string::npos);
}

TEST(ExportPacket, OneAreaSingularAndAlteredPacket) {
  std::string p = testing::test_packet();
  std::string one = p;
  one.replace(one.find("areas:"), 6, "area:");
  PacketHeader h;
  ASSERT_TRUE(read_packet_header(one, h));
  EXPECT_EQ(area_letters(h), "AB");
  std::string altered = p;
  // The replacement has the same 13 characters as the keyword, so the rest of the packet stays
  // where it was and only the missing keyword can cause the failure.
  altered.replace(altered.find("Created for /"), 13, "Created by  /");
  EXPECT_FALSE(read_packet_header(altered, h)) << "messages without a Created for line";
}

TEST(ExportPacket, MessageLines) {
  EXPECT_EQ(id_after_slash("FROM: /12 (John Smith)"), 12);
  // A sender line without a slash gives no ID, as with mail from the system itself; the reader
  // offers no reply when the ID is below 0.
  EXPECT_EQ(id_after_slash("FROM: VORLAN BBS"), -1);
  EXPECT_EQ(reference_of("TIMES READ: 2   REF # a0000000001"), "A0000000001");
  // A reference has 11 characters but up to 12 are taken, so the blank before EXPIRES comes along.
  EXPECT_EQ(reference_of("TIMES READ: 0   REF # B0000000003   EXPIRES: 04/01/1991"), "B0000000003 ");
  EXPECT_TRUE(is_message_end(std::string(77, '-')));
  EXPECT_FALSE(is_message_end(std::string(76, '-')));
}

TEST(ReplyPacket, HeaderAndMessageAsTheImporterReadsThem) {
  PacketHeader h;
  ASSERT_TRUE(read_packet_header(testing::test_packet(), h));
  EXPECT_EQ(reply_packet_name(h.user_id), "ID5.QIL");
  EXPECT_EQ(reply_packet_header(h),
            "SYSOPNAME: Anna Berg\r\nBBSNAME: Harbour Light BBS\r\nUSERNAME: Carl Five\r\nUSERID: /5\r\n"
            "MSGBASE: 0\r\nPSERNUM: 4711\r\n- - - - - -\r\n");
  // The two flags follow the field order of OutgoingMessage, receipt before is_private, hence
  // RECEIPT: Y and PRIVATE: N below.
  OutgoingMessage m{"Hello there", 12, true, false, "A0000000001", {">First", "", "text"}};
  EXPECT_EQ(reply_packet_message(m), "SUBJ: Hello there\r\n  TO: /12\r\nRECEIPT: Y\r\nPRIVATE: N\r\n"
                                     "ORIGINAL REF#: A0000000001\r\n>First\r\n\r\ntext\r\n" +
                                         std::string(77, '-') + "\r\n");
  // An ID of -1 is written as a plain number, which the importer takes for ALL.
  m.to = -1;
  EXPECT_NE(reply_packet_message(m).find("  TO: /-1\r\n"), std::string::npos);
}

// A sender of another system is answered there, never as the user of
// that number here.
TEST(ReplyPacket, AReplyToAnotherSystemsSenderGoesToThatSystem) {
  // A null "to" marks a sender who cannot be answered; for those rows only the target is checked
  // and no message is built. "$77 [no id]" lacks the slash, so its 77 must not survive as a system
  // number either.
  struct row {
    const char* from;
    std::int32_t id;
    std::uint32_t system;
    const char* to;
  } rows[] = {
      {"FROM: $77/5 [Joe Far]", 5, 77, "  TO: $77/5\r\n"},
      {"FROM: /12 (John Smith)", 12, 0, "  TO: /12\r\n"},
      {"FROM: VORLAN BBS", -1, 0, nullptr},
      {"FROM: $77 [no id]", -1, 0, nullptr},
  };
  for (const row& r : rows) {
    const ReplyTarget t = reply_target_of(r.from);
    EXPECT_EQ(t.id, r.id) << r.from;
    EXPECT_EQ(t.system, r.system) << r.from;
    if (!r.to) continue;
    OutgoingMessage m{"Re", t.id, false, false, "A0000000001", {"x"}, t.system};
    EXPECT_NE(reply_packet_message(m).find(r.to), std::string::npos) << reply_packet_message(m);
  }
}

}  // namespace
}  // namespace offline
