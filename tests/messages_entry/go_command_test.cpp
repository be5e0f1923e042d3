// The line editor's G: refused with a bell, and not offered, for a caller
// without display-command rights; offered and showing the message for one
// with them.
#include "tests/messages_entry/entry_fixture.h"

using namespace demo;

TEST_F(EntryDemo, GoIsOnlyForCallersWithDisplayCommandRights) {
  ASSERT_NO_FATAL_FAILURE(add_users());
  {
    UserWriter w(d);
    ASSERT_TRUE(w.ok());
    ASSERT_EQ(w.add("DAN", "", "SHOW", "pw", [](user_rec& r) {
      plain_caller(r);
      set_field_letters(r.DISP_CMDS, "B");
    }), 4u);
  }
  const struct {
    const char* id;
    bool go;
  } table[] = {{"/1", false}, {"/4", true}};
  ASSERT_NO_FATAL_FAILURE(start());
  for (const auto& k : table) {
    SCOPED_TRACE(k.id);
    ASSERT_TRUE(wait_until([&] { return fs::exists(d.pipe_path("\\PIPE\\TARN1")); }, 20000));
    auto c = call();
    ASSERT_TRUE(c);
    Dialogue g(c->caller);
    ASSERT_NO_FATAL_FAILURE(to_message_menu(g, k.id));
    ASSERT_NO_FATAL_FAILURE(enter_to_2(g, "go or not"));
    ASSERT_TRUE(g.step("001: ", "played back\r"));
    ASSERT_TRUE(g.step("002: ", "/EXIT\r"));
    const std::string select = k.go ? "Select (S,T,D,I,C,A,E,R,G) => " : "Select (S,T,D,I,C,A,E,R) => ";
    ASSERT_TRUE(g.see("[A]bort, [E]dit line, [R]eplace line"));
    // What comes after the G, counted from before it is typed.
    ASSERT_TRUE(g.see(select));
    const std::size_t typed = c->caller.output().size();
    ASSERT_EQ(c->caller.type("g\r"), platform::NO_ERROR);
    if (k.go) {
      ASSERT_TRUE(g.see("played back"));
      ASSERT_TRUE(g.step("Press ENTER", "\r"));
      ASSERT_TRUE(g.see("Edit Commands:"));
    }
    ASSERT_TRUE(g.step(select, "s\r"));
    {
      // Refused: a bell and the Select prompt alone, not the whole menu.
      const std::string out = c->caller.output();
      const std::string after = out.substr(typed, out.find(select, typed) - typed);
      EXPECT_EQ(after.find('\a') != std::string::npos, !k.go) << after;
      EXPECT_EQ(after.find("Edit Commands:") != std::string::npos, k.go) << after;
    }
    ASSERT_TRUE(g.step("Press ENTER", "\r"));
    ASSERT_TRUE(g.step("CC to (", "\r"));
    ASSERT_NO_FATAL_FAILURE(goodbye_from_message_menu(g));
    EXPECT_EQ(c->caller.output().find("[R]eplace line, [G]o") != std::string::npos, k.go);
  }
  // Either way the message was saved after G.
  std::vector<msg_rec> v = records();
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(+v[0].FROM, 1);
  EXPECT_EQ(+v[1].FROM, 4);
  for (const msg_rec& m : v) EXPECT_EQ(text_of(m), "played back\r\n");
}
