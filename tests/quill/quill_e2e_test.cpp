// quill as the caller runs it: in an 80x25 terminal, on a packet
// downloaded from the system, replying and writing a new message.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "offline/packet_fixture.h"
#include "platform/process.h"
#include "platform/test_support.h"
#include "tests/sessions/demo_system.h"
#include "tests/sessions/tmux_server.h"

namespace {

namespace fs = std::filesystem;
using platform::testing::wait_until;

// Runs quill under the name "q" in tmux, with dir_ as its working directory. The tests act as the
// person would: they send keys, and learn what happened from the captured screen, the reply packet
// on disk and the exit code. Quill runs on its own time, so a step should wait with shows() for a
// prompt before it sends the key that answers it.
class QuillPane {
 public:
  explicit QuillPane(const fs::path& dir) : dir_(dir) {}

  // quill ARGS with REST after them; with RAW the command line REST alone,
  // with $Q the program.
  bool start(const std::string& args, const std::string& rest = "", bool raw = false) {
    // Both paths are quoted because the whole line goes through a shell. That shell writes the
    // exit code to rc in dir_ once quill is done; a raw line must do so itself.
    std::string quill = platform::shell_quote(platform::testing::program_path("quill"));
    std::string line = "cd " + platform::shell_quote(dir_.string()) + " && Q=" + quill + " && " +
                       (raw ? rest : quill + " " + args + rest + "; echo $? > rc");
    return tmux_.open("q", line);
  }
  // Polls until the text is there or MS has passed. Text left from an earlier step matches at
  // once, so a test should wait for something new. Where false is expected the full time is spent,
  // hence the short limits there.
  bool shows(const std::string& text, int ms = 15000) const {
    return wait_until([&] { return screen().find(text) != std::string::npos; }, ms);
  }
  void type(const std::string& text) const { tmux_.type("q", text); }
  void press(const std::vector<std::string>& keys) const { tmux_.press("q", keys); }
  std::string screen() const { return tmux_.capture("q"); }
  std::string title() const {
    std::string out;
    (void)tmux_.run({"display-message", "-p", "-t", "q", "#{pane_title}"}, &out);
    return out;
  }
  // The exit code once quill has ended, -1 before.
  int exit_code(int ms = 15000) const {
    // The shell creates rc before it writes the number, so an empty file still counts as running.
    int code = -1;
    (void)wait_until([&] {
      std::string rc = demo::file_text(dir_ / "rc");
      if (rc.empty()) return false;
      code = std::atoi(rc.c_str());
      return true;
    }, ms);
    return code;
  }

 private:
  fs::path dir_;
  demo::TmuxServer tmux_{"quill"};
};

// Binary, so CR LF and 0x1A reach the disk as given; the file is closed on return, before quill is
// started.
void write_file(const fs::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary);
  f << bytes;
}

const std::string DASHES(77, '-');

// The scan of area B of the test packet: its two messages and the count.
void reads_area_b(const QuillPane& q) {
  // Expects the area prompt on the screen and leaves quill at the count, waiting for a key. A
  // failed ASSERT leaves just this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop
  // as well.
  q.type("b");
  ASSERT_TRUE(q.shows("SUBJ: Notice")) << q.screen();
  q.type("N");
  ASSERT_TRUE(q.shows("SUBJ: Expiring")) << q.screen();
  q.type("N");
  ASSERT_TRUE(q.shows("2 messages processed for Conf 'B' ... Strike any key...")) << q.screen();
}


TEST(QuillE2E, ReplyWithQuotesAndNewMessageIntoTheReplyPacket) {
  platform::testing::TempRuntime tmp;
  fs::path dir = tmp.path;
  write_file(dir / "out.msg", offline::testing::test_packet());
  QuillPane q(dir);
  ASSERT_TRUE(q.start("out.msg"));
  ASSERT_TRUE(q.shows("[S]elect Conf Area, [C]reate New Message, [E]xit Pgm (S,C,E) =>")) << q.screen();
  EXPECT_TRUE(q.shows("BBS: Harbour Light BBS"));
  EXPECT_TRUE(q.shows("B - Programming"));
  q.type("S");
  ASSERT_TRUE(q.shows("Area (* = all conferences) =>")) << q.screen();
  q.type("*");
  ASSERT_TRUE(q.shows("[A]gain, (N)ext, [R]eply, [Q]uit =>")) << q.screen();
  EXPECT_TRUE(q.shows("SUBJ: Hello there"));
  EXPECT_TRUE(q.shows("third line of it"));
  q.type("R");
  ASSERT_TRUE(q.shows("Private Message? (Y/N) =>"));
  q.type("N");
  ASSERT_TRUE(q.shows("Receipt Wanted? (Y/N) =>"));
  q.type("Y");
  ASSERT_TRUE(q.shows("Hit <ESC><ESC> for options.")) << q.screen();
  std::string words;
  // 13 times five characters is 65 columns; the eight letters of "wrapping" would reach column 73,
  // so the whole word goes to the next line.
  for (int i = 0; i < 13; ++i) words += "word ";
  q.type(words + "wrapping");
  ASSERT_TRUE(q.shows("\nwrapping")) << "the word past column 72 moved down\n" << q.screen();
  q.press({"Escape", "Escape"});
  ASSERT_TRUE(q.shows("1) Re-Read Original Message")) << q.screen();
  // Two separate marks check that the second adds to the first: both lines must come in at the
  // paste below.
  for (const char* range : {"1,1", "3,3"}) {
    q.type("1");
    ASSERT_TRUE(q.shows("End of Message. Press M to MARK lines")) << q.screen();
    q.type("M");
    ASSERT_TRUE(q.shows("Enter Lines to Mark as XXX,YYY =>"));
    q.type(range);
    q.press({"Enter"});
    ASSERT_TRUE(q.shows("--- Press Any Key ---")) << q.screen();
    q.type(" ");
    ASSERT_TRUE(q.shows("Q) Quit - return to message entry")) << q.screen();
  }
  q.type("Q");
  ASSERT_TRUE(q.shows("Hit <ESC><ESC> for options."));
  q.press({"Enter", "C-v"});
  // Line 1 is the block's one-blank line, line 3 the text's second.
  ASSERT_TRUE(q.shows(">second line")) << q.screen();
  q.press({"C-k"});
  ASSERT_TRUE(q.shows("Save Message (Y/N) =>"));
  q.type("Y");
  ASSERT_TRUE(q.shows("[A]gain, (N)ext, [R]eply, [Q]uit =>")) << "back at the message replied to\n" << q.screen();
  EXPECT_TRUE(q.shows("SUBJ: Hello there"));
  q.type("N");
  // On to the next message, which tries to clear the screen and retitle
  // the terminal: both show as nothing, the text around them stays.
  ASSERT_TRUE(q.shows("[A]gain, (N)ext, [Q]uit =>")) << q.screen();
  // One capture serves the checks that follow. The prompt is already up, so a text not in it was
  // not just late.
  std::string shown = q.screen();
  EXPECT_NE(shown.find("SUBJ: Notice"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Before after"), std::string::npos) << shown;
  EXPECT_NE(q.title(), "x\n");
  EXPECT_EQ(shown.find("[R]eply"), std::string::npos) << "no reply to the system's own message";
  q.type("N");
  ASSERT_TRUE(q.shows("SUBJ: Expiring"));
  EXPECT_TRUE(q.shows("Short one for \u00a3" "5")) << "a letter of the code page stays\n" << q.screen();
  q.type("N");
  // One message in area A and two in B.
  ASSERT_TRUE(q.shows("3 messages processed ... Strike any key ...")) << q.screen();
  q.type(" ");
  ASSERT_TRUE(q.shows("(S,C,E) =>"));
  q.type("C");
  ASSERT_TRUE(q.shows("Conference Letter (AB) =>"));
  q.type("a");
  ASSERT_TRUE(q.shows("Message is TO (/IDnum, ALL, SYSOP, or blank to quit) =>"));
  q.type("sysop");
  q.press({"Enter"});
  ASSERT_TRUE(q.shows("Subject (blank to quit) =>"));
  // The outer blanks go and the inner run becomes one: the reply packet has "New topic".
  q.type("  New   topic ");
  q.press({"Enter"});
  ASSERT_TRUE(q.shows("Private Message? (Y/N) =>"));
  q.type("Y");
  ASSERT_TRUE(q.shows("Receipt Wanted? (Y/N) =>"));
  q.type("N");
  ASSERT_TRUE(q.shows("Hit <ESC><ESC> for options."));
  q.type("A new message");
  q.press({"C-k"});
  ASSERT_TRUE(q.shows("Save Message (Y/N) =>"));
  q.type("y");
  ASSERT_TRUE(q.shows("(S,C,E) =>"));
  q.type("E");
  EXPECT_EQ(q.exit_code(), 0);

  // The blank where the line was broken is not stored, so 64 of the 65 characters remain.
  std::string words64 = words.substr(0, 64);
  // The header stands once, before both messages. The reply carries the number of the message it
  // answers; the new one has zeros after its area letter, and "sysop" has become /0.
  EXPECT_EQ(demo::file_text(dir / "ID5.QIL"),
            "SYSOPNAME: Anna Berg\r\nBBSNAME: Harbour Light BBS\r\nUSERNAME: Carl Five\r\nUSERID: /5\r\n"
            "MSGBASE: 0\r\nPSERNUM: 4711\r\n- - - - - -\r\n"
            "SUBJ: Hello there\r\n  TO: /12\r\nRECEIPT: Y\r\nPRIVATE: N\r\nORIGINAL REF#: A0000000001\r\n" +
                words64 + "\r\nwrapping\r\n>\r\n>second line\r\n" + DASHES + "\r\n" +
                "SUBJ: New topic\r\n  TO: /0\r\nRECEIPT: N\r\nPRIVATE: Y\r\nORIGINAL REF#: A0000000000\r\n"
                "A new message\r\n" + DASHES + "\r\n");
}

TEST(QuillE2E, OneAreaAndAnAppendedReplyPacket) {
  platform::testing::TempRuntime tmp;
  fs::path dir = tmp.path;
  write_file(dir / "out.msg", offline::testing::test_packet());
  const std::string earlier = "SYSOPNAME: Anna Berg\r\nBBSNAME: Harbour Light BBS\r\nUSERNAME: Carl Five\r\n"
                              "USERID: /5\r\nMSGBASE: 0\r\nPSERNUM: 4711\r\n- - - - - -\r\nSUBJ: Old\r\n  TO: /-1\r\n"
                              "RECEIPT: N\r\nPRIVATE: N\r\nORIGINAL REF#: A0000000000\r\nold\r\n" + DASHES + "\r\n";
  // The old packet ends in 0x1A and the expected text has none: the new message must begin where
  // that byte stood, with no second header.
  write_file(dir / "ID5.QIL", earlier + "\x1a");
  QuillPane q(dir);
  ASSERT_TRUE(q.start("out.msg"));
  ASSERT_TRUE(q.shows("Output File \"ID5.QIL\" exists! [O]verwrite, [A]ppend (O,A) =>")) << q.screen();
  q.type("a");
  ASSERT_TRUE(q.shows("(S,C,E) =>"));
  q.type("S");
  ASSERT_TRUE(q.shows("Area (* = all conferences) =>"));
  // A wrong letter leaves the prompt open, so reads_area_b can type its letter without a new S.
  q.type("c");
  ASSERT_TRUE(q.shows("Invalid Message Area!")) << "C is not in the packet";
  ASSERT_NO_FATAL_FAILURE(reads_area_b(q));
  q.type(" ");
  ASSERT_TRUE(q.shows("(S,C,E) =>"));
  q.type("C");
  ASSERT_TRUE(q.shows("Conference Letter (AB) =>"));
  q.type("B");
  ASSERT_TRUE(q.shows("Message is TO"));
  q.type("all");
  q.press({"Enter"});
  ASSERT_TRUE(q.shows("Subject (blank to quit) =>"));
  q.type("To all");
  q.press({"Enter"});
  // "all" is stored as /-1, and with no questions asked both answers are stored as N.
  ASSERT_TRUE(q.shows("Hit <ESC><ESC> for options.")) << "no questions for a message to ALL\n" << q.screen();
  q.type("Hello everyone");
  q.press({"C-k"});
  ASSERT_TRUE(q.shows("Save Message (Y/N) =>"));
  q.type("Y");
  ASSERT_TRUE(q.shows("(S,C,E) =>"));
  q.type("E");
  EXPECT_EQ(q.exit_code(), 0);
  EXPECT_EQ(demo::file_text(dir / "ID5.QIL"), earlier +
                                                  "SUBJ: To all\r\n  TO: /-1\r\nRECEIPT: N\r\nPRIVATE: N\r\n"
                                                  "ORIGINAL REF#: B0000000000\r\nHello everyone\r\n" + DASHES + "\r\n");
}

// Keywords in another caller's subject or text start no message and
// change no header: the area's scan finds its own messages alone.
TEST(QuillE2E, KeywordsInASubjectOrTextStartNoMessage) {
  platform::testing::TempRuntime tmp;
  fs::path dir = tmp.path;
  std::string packet = offline::testing::test_packet();
  // The first change puts an area and a number into the subject of area A's message, the second
  // puts header lines into its text. The scan of area B must still find its own two messages, and
  // the number shown must stay A0000000001, not Z1.
  const std::pair<std::string, std::string> forged[] = {
      {"SUBJ: (R) Hello there\r\n", "SUBJ: (R) Hello CONF: B REF # Z1\r\n"},
      {"second line\r\n", "CONF: B Programming\r\nSUBJ: Forged\r\n"},
  };
  for (const auto& [was, now] : forged) {
    const std::size_t at = packet.find(was);
    // Without this a changed fixture would leave the packet as it was and the test would pass for
    // nothing.
    ASSERT_NE(at, std::string::npos) << was;
    packet.replace(at, was.size(), now);
  }
  write_file(dir / "out.msg", packet);
  QuillPane q(dir);
  ASSERT_TRUE(q.start("out.msg"));
  ASSERT_TRUE(q.shows("(S,C,E) =>")) << q.screen();
  q.type("S");
  ASSERT_TRUE(q.shows("Area (* = all conferences) =>"));
  ASSERT_NO_FATAL_FAILURE(reads_area_b(q));
  q.type(" ");
  ASSERT_TRUE(q.shows("(S,C,E) =>"));
  q.type("S");
  ASSERT_TRUE(q.shows("Area (* = all conferences) =>"));
  q.type("*");
  ASSERT_TRUE(q.shows("SUBJ: Hello CONF: B REF # Z1")) << q.screen();
  EXPECT_TRUE(q.shows("REF # A0000000001")) << q.screen();
  EXPECT_TRUE(q.shows("[R]eply")) << "the sender is still the one to reply to\n" << q.screen();
}

TEST(QuillE2E, TenLinesAPage) {
  platform::testing::TempRuntime tmp;
  fs::path dir = tmp.path;
  write_file(dir / "out.msg", offline::testing::test_packet());
  QuillPane q(dir);
  ASSERT_TRUE(q.start("out.msg 10"));
  ASSERT_TRUE(q.shows("(S,C,E) =>"));
  q.type("S");
  ASSERT_TRUE(q.shows("Area (* = all conferences) =>"));
  q.type("A");
  ASSERT_TRUE(q.shows(" - - - MORE - - - press any key")) << q.screen();
  // Six rows of header, then four of text.
  EXPECT_TRUE(q.shows("third line of it"));
  EXPECT_FALSE(q.shows(DASHES, 300)) << "the page ends after ten lines\n" << q.screen();
  q.type(" ");
  ASSERT_TRUE(q.shows("[A]gain, (N)ext, [R]eply, [Q]uit =>")) << q.screen();
  EXPECT_TRUE(q.shows(DASHES));
  EXPECT_FALSE(q.shows("MORE", 300)) << "the prompt is erased\n" << q.screen();
  q.type("Q");
  ASSERT_TRUE(q.shows("Quit? (Y/N) =>"));
  q.type("Y");
  ASSERT_TRUE(q.shows("1 messages processed for Conf 'A' ... Strike any key...")) << q.screen();
}

TEST(QuillE2E, EndOfInputEndsTheProgram) {
  platform::testing::TempRuntime tmp;
  fs::path dir = tmp.path;
  write_file(dir / "out.msg", offline::testing::test_packet());
  QuillPane q(dir);
  ASSERT_TRUE(q.start("out", " < /dev/null"));
  // A program still running gives -1 after ten seconds, so a hang fails here like a wrong code.
  EXPECT_EQ(q.exit_code(10000), 0) << "quill still waits for keys that will never come\n" << q.screen();
  EXPECT_TRUE(fs::exists(dir / "ID5.QIL")) << "a name without an extension is the .msg packet";
}

TEST(QuillE2E, TerminalBackAfterATerm) {
  platform::testing::TempRuntime tmp;
  fs::path dir = tmp.path;
  write_file(dir / "out.msg", offline::testing::test_packet());
  QuillPane q(dir);
  // quill runs in the shell's place, so its process ID is known; after it
  // the shell writes the terminal's settings down.
  ASSERT_TRUE(q.start("", "sh -c 'echo $$ > pid; exec \"$0\" out.msg' \"$Q\"; echo $? > rc; stty -a > stty.txt; sleep 30",
                      true));
  ASSERT_TRUE(q.shows("(S,C,E) =>")) << q.screen();
  q.type("C");
  ASSERT_TRUE(q.shows("Conference Letter (AB) =>"));
  // The pid file is written before quill takes the shell's place, so it is complete once the menu
  // is up.
  int pid = std::atoi(demo::file_text(dir / "pid").c_str());
  ASSERT_GT(pid, 0);
  // Quill is waiting for a single key here, so line input is off and the terminal has settings to
  // bring back.
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  ASSERT_NE(q.exit_code(), -1) << q.screen();
  // stty prints either icanon or -icanon and both match, so this waits only for the output; the
  // checks after it decide. The blank after -echo keeps -echok and -echonl from matching.
  ASSERT_TRUE(wait_until([&] { return demo::file_text(dir / "stty.txt").find("icanon") != std::string::npos; }, 10000));
  std::string stty = demo::file_text(dir / "stty.txt");
  EXPECT_EQ(stty.find("-icanon"), std::string::npos) << stty;
  EXPECT_EQ(stty.find("-echo "), std::string::npos) << stty;
  // The sleep at the end of the command line keeps the pane open for this look.
  EXPECT_FALSE(q.shows("Conference Letter", 500)) << "the shell's screen is back\n" << q.screen();
}

TEST(QuillE2E, AlteredOrMissingPacketIsRefused) {
  platform::testing::TempRuntime tmp;
  fs::path dir = tmp.path;
  std::string altered = offline::testing::test_packet();
  // The new text is 13 characters long like the old, so nothing after it moves and only the
  // wording differs.
  altered.replace(altered.find("Created for /"), 13, "Created by  /");
  write_file(dir / "bad.msg", altered);
  QuillPane q(dir);
  // read keeps the shell waiting, and with it the screen, after quill has ended.
  ASSERT_TRUE(q.start("bad.msg; read x"));
  EXPECT_TRUE(q.shows("File \"bad.msg\" has been altered - unable to process!")) << q.screen();
}

}  // namespace
