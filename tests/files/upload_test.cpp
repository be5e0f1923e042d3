// The upload command end to end over the demo's pipe node with the real
// vsession and pipe_caller --send on the caller's side: the file arrives
// in the area and is catalogued and booked; names that could reach
// outside the area, a listed refusal and a file already on disk are
// refused with nothing created or lost.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <random>

#include "common/file_rec.h"
#include "common/msg_rec.h"
#include "common/msg_text.h"
#include "common/record_file.h"
#include "common/scramble.h"
#include "common/text.h"
#include "platform/process.h"
#include "tests/sessions/pipe_call.h"
#include "tests/sessions/testbed.h"
#include "tests/sessions/user_writer.h"
#include "tests/files/file_calls.h"

using namespace demo;

namespace {

// Tests that play one side of an upload call: each prepares folders, user records and a local file
// on disk, starts the pipe node, and then answers the session's prompts in order through a
// Dialogue on the spawned caller. Where a transfer takes place, the caller program gets the local
// path by --send and the bytes flow once the "Copy" prompt is answered. The results are read back
// from disk after the call has ended: the area's folder, FILE.DAT, the user record and the usage
// record. Whatever the session is to find must therefore be written before the call, and counts
// are looked at only after it.
void ann(user_rec& r) {
  plain_terminal(r);
  r.LINES_PAGE = 60;
  r.XFERTYPE = 'N';
  r.HOTKEYS = 0;
  // One byte is copied, with no terminator. With B as the single upload area the session never
  // asks where to save; a user with two areas gets one more question, as BOB does below.
  std::memcpy(r.FILE_U_AREAS, "B", 1);
}

// A file that cannot be opened reads as an empty string, so a missing upload shows up as a
// difference from its source.
std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), {});
}

struct PipeUpload : FileCalls {
  fs::path uploads, mine;
  void SetUp() override {
    // The base comes first because the paths below are built from d. The wrapper is needed since a
    // fatal failure inside a called function returns from that function alone.
    ASSERT_NO_FATAL_FAILURE(FileCalls::SetUp());
    uploads = d.work / "files" / "uploads";
    fs::create_directories(uploads);
    mine = d.work / "mine.bin";
    // 600 is no multiple of XMODEM's 128-byte block: four blocks hold 512 bytes and five hold 640.
    // Padding left on the stored file would show in both the comparison of contents and the size.
    std::string bytes(600, '\0');
    std::mt19937 rng(11);
    for (char& c : bytes) c = static_cast<char>(rng());
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // caller opens it.
    std::ofstream(mine, std::ios::binary) << bytes;
    ASSERT_NO_FATAL_FAILURE(sysop_and_ann(d, "pw", ann));
  }
  // User 1 logged on and through the upload command's questions for NAME
  // by XMODEM, described as DESCRIPTION, with no password, expiry or
  // message form.
  void log_on_and_upload(Dialogue& g, const std::string& name, const std::string& description) {
    ASSERT_NO_FATAL_FAILURE(log_on(g, "/1", "pw"));
    ASSERT_TRUE(g.step("Main Menu (", "f\r"));
    ASSERT_TRUE(g.step("File Menu (", "u\r"));
    ASSERT_TRUE(g.step("Filename you will upload? (blank quits) => ", name + "\r"));
    ASSERT_TRUE(g.step("Transfer protocol (X,C,1,Y,G,Z,Q) => ", "x\r"));
    ASSERT_TRUE(g.step("Please enter a one-line description of the file:", description + "\r"));
    ASSERT_TRUE(g.step("password protected? (Y/N) => ", "n\r"));
    ASSERT_TRUE(g.step("expiration date for this file? (Y/N) => ", "n\r"));
    // Stops short of the "Copy" prompt, so that each test can look at the title first and names
    // the local file itself.
    ASSERT_TRUE(g.step("the file in message form? (Y/N) => ", "n\r"));
  }
  // Opens the base afresh at each call, so the result is its state at that moment. A base that
  // does not open gives an empty list, and a record that cannot be read is left out.
  std::vector<file_rec> records() {
    RecordFile<file_rec> db;
    std::vector<file_rec> v;
    if (db.open((d.bbs / "FILE.DAT").string(), "FILE") != 0) return v;
    for (std::uint32_t i = 0; i < db.count(); ++i) {
      file_rec r{};
      if (db.read(i, r) == 0) v.push_back(r);
    }
    return v;
  }
};

TEST_F(PipeUpload, AFileSentWithSendIsStoredCataloguedAndBooked) {
  ASSERT_NO_FATAL_FAILURE(start_with_pipe_node(d));
  const fs::path log = d.work / "caller.log";
  auto c = call_pipe_node(d, {"--send", mine.string(), "--log", log.string()});
  ASSERT_TRUE(c);
  // The dialogue works on the caller inside c; c is declared first and so outlives it.
  Dialogue g(c->caller);
  ASSERT_NO_FATAL_FAILURE(log_on_and_upload(g, "six.bin", "Six hundred bytes"));
  ASSERT_TRUE(g.see("Begin your upload of \"SIX.BIN\" with XMODEM protocol"));
  ASSERT_TRUE(g.step("Copy \"SIX.BIN\" from [d:][path]filename[.ext] => ", "mine.bin\r"));
  ASSERT_TRUE(g.see("Upload of SIX.BIN successful!", 30000)) << c->caller.output();
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  EXPECT_EQ(slurp(uploads / "SIX.BIN"), slurp(mine));
  // The sender's own count, taken from the caller's log, must agree with what the node stored.
  EXPECT_TRUE(platform::testing::has(slurp(log), "* upload complete: 600")) << slurp(log);
  ASSERT_NO_FATAL_FAILURE(goodbye(g));
  const auto recs = records();
  ASSERT_FALSE(recs.empty());
  const file_rec& r = recs.back();
  EXPECT_EQ(std::string(field_text(r.NAME)), "SIX.BIN");
  // The unary plus hands the macro a promoted copy, not a reference to the record's field, and
  // makes a char compare and print as a number.
  EXPECT_EQ(+r.AREA, 'B');
  EXPECT_EQ(+r.SIZE, 600u);
  EXPECT_EQ(+r.WHO, 1);
  EXPECT_EQ(std::string(field_text(r.BRIEF)), "Six hundred bytes");
  EXPECT_EQ(+users(d).at(1).UPLOADS, 1);
  ASSERT_FALSE(d.usage().empty());
  EXPECT_EQ(d.usage().back().FILES_UL, 1);
}

// A sender that announces a 2000-byte packet, more than the node's buffer
// takes: the node cancels with CAN at once, and nothing of the file is kept
// or booked.
TEST_F(PipeUpload, ASenderAnnouncingAnOversizedPacketIsCancelledAndLeavesNothing) {
  // Larger than one announced packet, so the first packet can be a full 2000 bytes, with 500 left
  // over.
  std::string bytes(2500, '\0');
  std::mt19937 rng(12);
  for (char& ch : bytes) ch = static_cast<char>(rng());
  // Replaces the 600 bytes from SetUp; this has to happen before the caller is started with the
  // file.
  std::ofstream(mine, std::ios::binary | std::ios::trunc) << bytes;
  ASSERT_NO_FATAL_FAILURE(start_with_pipe_node(d));
  const fs::path log = d.work / "caller.log";
  auto c = call_pipe_node(d, {"--send", mine.string(), "--packet", "2000", "--log", log.string()});
  ASSERT_TRUE(c);
  Dialogue g(c->caller);
  ASSERT_NO_FATAL_FAILURE(log_on_and_upload(g, "big.bin", "Too big a packet"));
  ASSERT_TRUE(g.step("Copy \"BIG.BIN\" from [d:][path]filename[.ext] => ", "mine.bin\r"));
  ASSERT_TRUE(g.see("failed or was cancelled.", 30000)) << c->caller.output();
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  // Tells a cancel sent by the node from a sender that merely gave up waiting.
  EXPECT_TRUE(platform::testing::has(slurp(log), "* upload failed: cancelled by the system")) << slurp(log);
  ASSERT_NO_FATAL_FAILURE(goodbye(g));
  EXPECT_FALSE(fs::exists(uploads / "BIG.BIN"));
  // Counts entries of every kind, so a partial file under another name or a leftover folder fails
  // it too.
  EXPECT_EQ(std::distance(fs::directory_iterator(uploads), {}), 0);
  EXPECT_TRUE(records().empty());
  EXPECT_EQ(+users(d).at(1).UPLOADS, 0);
  ASSERT_FALSE(d.usage().empty());
  EXPECT_EQ(d.usage().back().FILES_UL, 0);
}

TEST_F(PipeUpload, NamesThatReachOutListedRefusalsAndFilesOnDiskAreRefused) {
  // A line starting with a semicolon is a remark; the other holds a pattern and, after the
  // semicolon, the reason, which the caller is shown in capitals.
  std::ofstream(d.bbs / "badupld.lst") << "; no programs here\n*.EXE;no programs\n";
  // The case differs from the "kept.txt" typed later: the clash must be found although the two
  // names are not equal byte for byte.
  std::ofstream(uploads / "Kept.Txt") << "already here";
  ASSERT_NO_FATAL_FAILURE(start_with_pipe_node(d));
  auto c = call_pipe_node(d, {"--send", mine.string()});
  ASSERT_TRUE(c);
  Dialogue g(c->caller);
  ASSERT_NO_FATAL_FAILURE(log_on(g, "/1", "pw"));
  ASSERT_TRUE(g.step("Main Menu (", "f\r"));
  ASSERT_TRUE(g.step("File Menu (", "u\r"));
  // A refused name brings the same question again without a return to the menu. CMD.EXE would
  // match *.EXE as well, yet must be answered as an invalid name, so that check comes before the
  // list.
  for (const char* bad : {"../X", ".A", "-rf", "A$(touch x).ZIP", "..", "CMD.EXE"}) {
    ASSERT_TRUE(g.step("Filename you will upload? (blank quits) => ", std::string(bad) + "\r")) << bad;
    ASSERT_TRUE(g.see("Invalid Filename!")) << bad;
  }
  ASSERT_TRUE(g.step("Filename you will upload? (blank quits) => ", "x.exe\r"));
  // A refusal from the list ends the command, unlike an invalid name, so the next try starts from
  // the File Menu.
  ASSERT_TRUE(g.see("Reason: NO PROGRAMS"));
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  ASSERT_TRUE(g.step("File Menu (", "u\r"));
  ASSERT_TRUE(g.step("Filename you will upload? (blank quits) => ", "kept.txt\r"));
  ASSERT_TRUE(g.step("Transfer protocol (X,C,1,Y,G,Z,Q) => ", "x\r"));
  ASSERT_TRUE(g.step("Please enter a one-line description of the file:", "again\r"));
  ASSERT_TRUE(g.step("password protected? (Y/N) => ", "n\r"));
  ASSERT_TRUE(g.step("expiration date for this file? (Y/N) => ", "n\r"));
  // The clash is reported after the expiration question and before the one on message form, which
  // is why that step is absent here.
  ASSERT_TRUE(g.see("Sorry, that file already exists in area 'B'"));
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  ASSERT_NO_FATAL_FAILURE(goodbye(g));
  EXPECT_EQ(slurp(uploads / "Kept.Txt"), "already here");
  EXPECT_TRUE(records().empty());
  // Would exist if the "$(touch x)" in one of the names had been run by a shell in the session's
  // directory.
  EXPECT_FALSE(fs::exists(d.bbs / "x"));
  EXPECT_FALSE(fs::exists(d.work / "X"));
  EXPECT_EQ(+users(d).at(1).UPLOADS, 0);
}

TEST_F(PipeUpload, AKeyRemapLocksTheCallerOutAndTheFileLeavesTheArea) {
  {
    // The block destroys the writer before the node starts. The sysop is user 0 and Ann user 1, so
    // BOB must become 2, the number he logs on with.
    UserWriter w(d);
    ASSERT_TRUE(w.ok());
    ASSERT_EQ(w.add("BOB", "", "JONES", "pw", [](user_rec& r) {
      ann(r);
      std::memcpy(r.FILE_U_AREAS, "BR", 2);
    }), 2u);
  }
  const fs::path rje = d.work / "files" / "rje";
  fs::create_directories(rje);
  // ESC [65;66p is the ANSI key reassignment that makes the key with code 65, "A", produce code
  // 66, "B".
  std::ofstream(mine, std::ios::binary) << "hello \x1b[65;66p there\r\n";
  ASSERT_NO_FATAL_FAILURE(start_with_pipe_node(d));
  auto c = call_pipe_node(d, {"--send", mine.string()});
  ASSERT_TRUE(c);
  Dialogue g(c->caller);
  ASSERT_NO_FATAL_FAILURE(log_on(g, "/2", "pw"));
  ASSERT_TRUE(g.step("Main Menu (", "f\r"));
  ASSERT_TRUE(g.step("File Menu (", "u\r"));
  ASSERT_TRUE(g.step("Filename you will upload? (blank quits) => ", "keys.txt\r"));
  ASSERT_TRUE(g.step("Transfer protocol (X,C,1,Y,G,Z,Q) => ", "x\r"));
  ASSERT_TRUE(g.step("Please enter a one-line description of the file:", "keys\r"));
  ASSERT_TRUE(g.step("password protected? (Y/N) => ", "n\r"));
  ASSERT_TRUE(g.step("expiration date for this file? (Y/N) => ", "n\r"));
  ASSERT_TRUE(g.step("Save file to which area? (? for list) => ", "r\r"));
  ASSERT_TRUE(g.step("the file in message form? (Y/N) => ", "n\r"));
  ASSERT_TRUE(g.step("Copy \"KEYS.TXT\" from [d:][path]filename[.ext] => ", "mine.bin\r"));
  // No goodbye follows: the session ends this call by itself, so the test waits for it to be gone.
  ASSERT_TRUE(g.see("You are being Locked Out!!", 30000)) << c->caller.output();
  // The caller's record is written back once his session is gone (the
  // segment is the node's).
  ASSERT_TRUE(wait_until([&] { return node1_sessions(d).empty() && !d.user_segment_held(1); }, 20000))
      << running(d);
  EXPECT_FALSE(fs::exists(rje / "KEYS.TXT"));
  // The file is moved out of the area, not destroyed: its bytes are kept whole under another name
  // in the work folder.
  EXPECT_EQ(slurp(d.work / "work" / "ul2_KEYS.TXT"), slurp(mine));
  EXPECT_TRUE(records().empty());
  EXPECT_EQ(+users(d).at(2).LOCKED_OUT, 1);
  // The sysop's notice: private, to user 0, naming the caller and the file.
  std::uint32_t serial = 0;
  // edit_node serves only to read here: the serial is copied out because the key for the message
  // text is derived from it.
  d.edit_node(1, [&](node_config& n) { serial = n.PARENT_SERNUM; });
  RecordFile<msg_rec> msgs;
  ASSERT_EQ(msgs.open((d.bbs / "MSG.DAT").string(), "MSG"), 0);
  std::vector<msg_rec> v;
  ASSERT_EQ(msgs.read_range(0, msgs.count(), v), 0);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(+v[0].TO, 0);
  EXPECT_EQ(+v[0].PRIVATE, 1);
  EXPECT_EQ(field_text(v[0].SUBJECT), "User /2 Locked Out!");
  // The text lies in a folder named by the one character in CONF, under the record's FILENAME.
  std::string text;
  ASSERT_EQ(read_msg_text((d.work / "data" / "msgs" / std::string(1, v[0].CONF) / std::string(field_text(v[0].FILENAME)))
                              .string(),
                          digit_sum_key(serial), text),
            0);
  EXPECT_TRUE(platform::testing::has(text, "User \"/2\" (BOB JONES)\r\nHas been Locked Out of the System!\r\n"))
      << text;
  EXPECT_TRUE(platform::testing::has(text, "Harmful ANSI Escape sequences in ")) << text;
  EXPECT_TRUE(platform::testing::has(text, "KEYS.TXT")) << text;
}

TEST_F(PipeUpload, ATruncatedZipIsFoundInErrorAndDeleted) {
  const fs::path member = d.work / "member.txt";
  std::ofstream(member) << std::string(5000, 'm');
  const fs::path zip = d.work / "whole.zip";
  int code = -1;
  ASSERT_EQ(platform::run_wait({"zip", "-q", "-j", zip.string(), member.string()}, {}, code), platform::NO_ERROR);
  ASSERT_EQ(code, 0);
  std::string bytes = slurp(zip);
  // A ZIP keeps its central directory at the end, so the first half has lost it and cannot pass an
  // archive test.
  std::ofstream(mine, std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() / 2);
  ASSERT_NO_FATAL_FAILURE(start_with_pipe_node(d));
  auto c = call_pipe_node(d, {"--send", mine.string()});
  ASSERT_TRUE(c);
  Dialogue g(c->caller);
  ASSERT_NO_FATAL_FAILURE(log_on_and_upload(g, "half.zip", "half"));
  ASSERT_TRUE(g.step("Copy \"HALF.ZIP\" from [d:][path]filename[.ext] => ", "mine.bin\r"));
  ASSERT_TRUE(g.see("Errors found in \"C:\\files\\uploads\\HALF.ZIP\"... File is being deleted.", 30000))
      << c->caller.output();
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  ASSERT_NO_FATAL_FAILURE(goodbye(g));
  EXPECT_FALSE(fs::exists(uploads / "HALF.ZIP"));
  EXPECT_TRUE(records().empty());
  EXPECT_EQ(+users(d).at(1).UPLOADS, 0);
}

// A whole ZIP takes the sysop's comment from zipcmt.<node> (in the
// session's directory) and passes its test (both were given the system's
// name of the file, which no archiver finds, so every ZIP was deleted as
// broken); it is catalogued with its size as it is then.
TEST_F(PipeUpload, AZipGetsTheCommentOfTheNodesCommentFile) {
  const fs::path member = d.work / "member.txt";
  std::ofstream(member) << std::string(5000, 'm');
  const fs::path zip = d.work / "whole.zip";
  int code = -1;
  ASSERT_EQ(platform::run_wait({"zip", "-q", "-j", zip.string(), member.string()}, {}, code), platform::NO_ERROR);
  ASSERT_EQ(code, 0);
  // SetUp has already made this file; without overwrite_existing the copy would throw.
  fs::copy_file(zip, mine, fs::copy_options::overwrite_existing);
  std::ofstream(d.bbs / "zipcmt.1") << "Uploaded to the Demo BBS\r\n";
  ASSERT_NO_FATAL_FAILURE(start_with_pipe_node(d));
  auto c = call_pipe_node(d, {"--send", mine.string()});
  ASSERT_TRUE(c);
  Dialogue g(c->caller);
  ASSERT_NO_FATAL_FAILURE(log_on_and_upload(g, "test.zip", "A test archive"));
  ASSERT_TRUE(g.step("Copy \"TEST.ZIP\" from [d:][path]filename[.ext] => ", "mine.bin\r"));
  ASSERT_TRUE(g.see("Upload of TEST.ZIP successful!", 60000)) << c->caller.output();
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  ASSERT_NO_FATAL_FAILURE(goodbye(g));
  const fs::path got = uploads / "TEST.ZIP";
  ASSERT_TRUE(fs::exists(got));
  const fs::path shown = d.work / "comment.txt";
  {
    const int out = ::open(shown.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(out, 0);
    platform::ProcessOptions o;
    // Descriptor 1 of unzip becomes the file, so the comment printed by -z can be read afterwards.
    o.inherit_as(out, 1);
    ASSERT_EQ(platform::run_wait({"unzip", "-z", got.string()}, o, code), platform::NO_ERROR);
    ::close(out);
  }
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(platform::testing::has(slurp(shown), "Uploaded to the Demo BBS")) << slurp(shown);
  // -t checks the members against their CRCs: adding the comment must not have harmed the archive.
  ASSERT_EQ(platform::run_wait({"unzip", "-tqq", got.string()}, {}, code), platform::NO_ERROR);
  EXPECT_EQ(code, 0);
  const auto recs = records();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(std::string(field_text(recs[0].NAME)), "TEST.ZIP");
  // Compared with the stored file, not with the one sent, since the added comment makes it longer.
  EXPECT_EQ(+recs[0].SIZE, fs::file_size(got));
  EXPECT_EQ(+users(d).at(1).UPLOADS, 1);
}

}  // namespace
