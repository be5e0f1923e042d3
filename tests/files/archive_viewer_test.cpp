// The archive viewer end to end over the demo's pipe node with the real
// vsession and the host's unzip: the members of a real ZIP listed, a text
// member shown as it stands and sent as a download of its own; a link, a
// member with a folder and one named like an option refused, with nothing
// left in the work directory.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>

#include "common/file_rec.h"
#include "common/record_file.h"
#include "common/text.h"
#include "tests/sessions/pipe_call.h"
#include "tests/sessions/testbed.h"
#include "tests/sessions/user_writer.h"
#include "tests/files/file_calls.h"
#include "tests/files/zip_writer.h"

using namespace demo;

namespace {

void ann(user_rec& r) {
  plain_terminal(r);
  r.LINES_PAGE = 60;
  r.FILELIST_PREF = 'C';
  r.XFERTYPE = 'X';
  r.PERIOD_DL = 100;
  r.PERIOD_K_DL = 100000;
}

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), {});
}

struct PipeViewer : FileCalls {
  fs::path general, inbox, work;
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(FileCalls::SetUp());
    general = d.work / "files" / "general";
    inbox = d.work / "inbox";
    work = d.work / "work";
    fs::create_directories(general);
    fs::create_directories(inbox);
    fs::create_directories(work);
    ASSERT_NO_FATAL_FAILURE(sysop_and_ann(d, "pw", ann));
  }
  void catalogue(const std::string& name, const std::string& bytes) {
    RecordFile<file_rec> db;
    ASSERT_EQ(db.open((d.bbs / "FILE.DAT").string(), "FILE"), 0);
    file_rec r{};
    r.AREA = 'A';
    set_field_text(r.NAME, name);
    set_field_text(r.DATE, "12/01/2026");
    set_field_text(r.BRIEF, "Tools");
    r.SIZE = static_cast<std::uint32_t>(bytes.size());
    std::uint32_t n = 0;
    ASSERT_EQ(db.append(r, n), 0);
    std::ofstream(general / name, std::ios::binary) << bytes;
  }
};

constexpr const char* MEMBER_PROMPT = "Member to read (blank quits, ? redisplays list) => ";

TEST_F(PipeViewer, MembersListedShownLiterallyAndSentAloneWhileLinksAndPathsAreRefused) {
  const std::string readme = "Hello \x1b[2J@X0Fcleared\r\nsecond line\r\n";
  const std::string secret = "SECRET-OF-USER-DAT";
  std::ofstream(d.work / "secret.txt") << secret;
  ASSERT_NO_FATAL_FAILURE(catalogue("TOOLS.ZIP", make_zip({{"ReadMe.txt", readme},
                                                            {"link", (d.work / "secret.txt").string(), 0120777},
                                                            {"../X", "outside"},
                                                            {"-d", "option"}})));
  ASSERT_NO_FATAL_FAILURE(start_with_pipe_node(d));
  auto c = call_pipe_node(d, {"--files", inbox.string()});
  ASSERT_TRUE(c);
  Dialogue g(c->caller);
  ASSERT_NO_FATAL_FAILURE(log_on(g, "/1", "pw"));
  ASSERT_TRUE(g.step("Main Menu (", "f\r"));
  ASSERT_TRUE(g.step("File Menu (", "x\r"));
  // A bare name means a ZIP file.
  ASSERT_TRUE(g.step("Name of compressed file (or #nnnn) to view? (blank quits) => ", "tools\r"));
  ASSERT_TRUE(g.see("ReadMe.txt"));
  ASSERT_TRUE(g.see("4 files"));
  // Shown as it stands: the escape as ^[, nothing run.
  ASSERT_TRUE(g.step(MEMBER_PROMPT, "README.TXT\r"));
  ASSERT_TRUE(g.see("Hello ^[[2J@X0Fcleared"));
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  struct refusal {
    const char* typed;
    const char* told;
  };
  for (const refusal& r : {refusal{"link", "That member is a link, not a plain file: refused!"},
                           refusal{"/link", "That member is a link, not a plain file: refused!"},
                           refusal{"../X", "A member name is a bare file name: no folders!"},
                           refusal{"/../X", "A member name is a bare file name: no folders!"},
                           refusal{"X", "Member not found in the archive!"},
                           refusal{"-d", "A member name may not begin with \"-\"!"},
                           refusal{"/-d", "A member name may not begin with \"-\"!"}}) {
    ASSERT_TRUE(g.step(MEMBER_PROMPT, std::string(r.typed) + "\r")) << r.typed;
    ASSERT_TRUE(g.see(r.told)) << r.typed;
  }
  // One member as a download of its own.
  ASSERT_TRUE(g.step(MEMBER_PROMPT, "/README.TXT\r"));
  ASSERT_TRUE(g.see("Begin your Xmodem download procedure - <Ctrl-X> to abort."));
  ASSERT_TRUE(g.step("Copy \"README.TXT\" to [d:][path]filename[.ext] => ", "readme.txt\r"));
  ASSERT_TRUE(g.see("[download complete: "));
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  ASSERT_TRUE(g.step(MEMBER_PROMPT, "\r"));
  ASSERT_NO_FATAL_FAILURE(goodbye(g));
  EXPECT_EQ(slurp(inbox / "readme.txt"), readme);
  EXPECT_EQ(+users(d).at(1).DOWNLOADS, 1);
  EXPECT_EQ(c->caller.output().find(secret), std::string::npos);
  // Nothing of the command is left in the work directory.
  for (auto& e : fs::directory_iterator(work)) ADD_FAILURE() << "left in the work directory: " << e.path();
}

}  // namespace
