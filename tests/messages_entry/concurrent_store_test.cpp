// Two writers storing into one conference at the same time, both under
// one fast clock started at the same moment, so they reach for the same
// REF#s: every message keeps its own record and its own whole text, and a
// name the other writer took moves on to the next free one at once.
#include <set>

#include "tests/messages_entry/entry_fixture.h"

using namespace demo;

TEST_F(EntryDemo, TwoWritersAtOnceLeaveEveryRecordAndEveryTextWhole) {
  if (platform::testing::faketime_library().empty()) GTEST_SKIP() << "faketime is not installed";
  constexpr int EACH = 200;
  platform::ProcessOptions how;
  how.cwd = d.bbs.string();
  how.env = {"TARN_DRIVES=C=" + d.work.string(), "TARN_RUNTIME=" + d.run.string()};
  platform::testing::Child one, two;
  auto argv = [&](const char* tag, const char* start) {
    std::vector<std::string> v = platform::testing::under_fake_clock(std::string("@2026-12-22 ") + start + " x50");
    for (std::string s : {fs::absolute(bin("store_many")).string(), d.bbs.string(), std::string("1"), std::to_string(EACH), std::string(tag)})
      v.push_back(s);
    return v;
  };
  ASSERT_TRUE(one.start(argv("ONE", "10:00:00"), how));
  ASSERT_TRUE(two.start(argv("TWO", "10:00:00"), how));
  EXPECT_EQ(one.wait(120000), 0);
  EXPECT_EQ(two.wait(120000), 0);

  std::vector<msg_rec> v = records();
  ASSERT_EQ(v.size(), 2u * EACH);
  std::set<std::string> names;
  int per_tag[2] = {0, 0};
  for (std::size_t i = 0; i < v.size(); ++i) {
    const msg_rec& m = v[i];
    names.insert(std::string(field_text(m.FILENAME)));
    std::string subject(field_text(m.SUBJECT));
    std::size_t blank = subject.find(' ');
    ASSERT_NE(blank, std::string::npos) << subject;
    std::string tag = subject.substr(0, blank), number = subject.substr(blank + 1);
    ++per_tag[tag == "ONE" ? 0 : 1];
    EXPECT_EQ(text_of(m), tag + " message " + number + "\r\nits second line, " + std::string(40, '=') + " " +
                              number + "\r\n")
        << "record " << i << " " << field_text(m.FILENAME);
  }
  EXPECT_EQ(names.size(), 2u * EACH);
  EXPECT_EQ(per_tag[0], EACH);
  EXPECT_EQ(per_tag[1], EACH);
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(d.work / "data" / "msgs" / "A"))
    if (e.is_regular_file()) ++files;
  EXPECT_EQ(files, 2u * EACH);
}
