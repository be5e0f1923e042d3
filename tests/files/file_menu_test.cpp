// The file menu end to end over the demo's pipe node with the real
// vsession: the menu of the caller's level, the listing of one base of a
// file.dat that two bases share, with its hidden, purged and protected
// records, its More prompt and the marked files, and a display file's
// lookup by record number and base.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "common/file_rec.h"
#include "common/record_file.h"
#include "common/text.h"
#include "tests/sessions/pipe_call.h"
#include "tests/sessions/testbed.h"
#include "tests/sessions/user_writer.h"
#include "tests/files/file_calls.h"

using namespace demo;

namespace {

// The page length of 60 lets the short listing in these tests run through without stopping at a
// More prompt; short_pages lowers it where the prompt itself is under test.
void ann(user_rec& r) {
  plain_terminal(r);
  r.LINES_PAGE = 60;
  r.FILELIST_PREF = 'C';
}

// Tests write the accounts first, then FILE.DAT and any disk files, and then call start and call,
// so the session finds its data in place from the beginning.
struct PipeFiles : FileCalls {
  // CALLER fills in Ann's record, so a test can swap in other terminal settings. A failed ASSERT
  // in here returns from this helper alone, which is why callers wrap it in
  // ASSERT_NO_FATAL_FAILURE.
  void users(void (*caller)(user_rec&) = ann) {
    ASSERT_NO_FATAL_FAILURE(sysop_and_ann(d, "pw", caller));
  }
  // file.dat of 300 records: base 2's documents but for the records
  // given to base 0.
  void catalogue(const std::function<void(std::uint32_t, file_rec&)>& base0) {
    RecordFile<file_rec> db;
    ASSERT_EQ(db.open((d.bbs / "FILE.DAT").string(), "FILE"), 0);
    // More than 256 records are needed so that the last numbers do not fit in one byte: 299 cut to
    // a byte would be 43.
    for (std::uint32_t i = 0; i < 300; ++i) {
      file_rec r{};
      r.AREA = 'A';
      r.FILEBASE = 2;
      set_field_text(r.NAME, str_printf("DOC%03u.TXT", i));
      set_field_text(r.DATE, "12/01/2026");
      set_field_text(r.BRIEF, str_printf("Document %u", i));
      r.SIZE = 1000 + i;
      // The callback runs after the defaults are set, so it overrides them, and a record it leaves
      // alone stays an area A document of base 2.
      base0(i, r);
      std::uint32_t n = 0;
      ASSERT_EQ(db.append(r, n), 0);
      // Tests name records by number, such as #10 and #299, so the number append hands back must
      // equal the loop index.
      ASSERT_EQ(n, i);
    }
  }
  // Leaves date and size as catalogue set them; protection, owner, expiry and deletion are up to
  // the calling test.
  static void base0_file(file_rec& r, char area, const char* name) {
    r.FILEBASE = 0;
    r.AREA = area;
    set_field_text(r.NAME, name);
    set_field_text(r.BRIEF, std::string("About ") + name);
  }
};

TEST_F(PipeFiles, TheMenuOfTheCallersLevelBackToTheMainMenuAndGoodbye) {
  ASSERT_NO_FATAL_FAILURE(users());
  ASSERT_NO_FATAL_FAILURE(start());
  auto c = call();
  ASSERT_TRUE(c);
  Dialogue g(c->caller);
  ASSERT_NO_FATAL_FAILURE(log_on(g, "/1", "pw"));
  ASSERT_TRUE(g.step("Main Menu (", "f\r"));
  // The first text is 21 characters long, so 40 - 21 = 19 spaces put the second column at offset
  // 40.
  ASSERT_TRUE(g.see(std::string("Quit to the main menu") + std::string(40 - 21, ' ') + "File information"));
  ASSERT_TRUE(g.see("FileBase 000 \"MAIN\""));
  // Options 1, 2 and Z are above level 10: not offered, and refused.
  ASSERT_TRUE(g.step("File Menu (Q,I,L,D,U,N,S,T,G,H,X,R,C,M,B) => ", "z\r"));
  ASSERT_TRUE(g.see("Sorry, that option is not available to level 10 users!"));
  // No catalogue was written in this test, hence the answer that the system has no files.
  ASSERT_TRUE(g.step("File Menu (", "l\r"));
  ASSERT_TRUE(g.see("No Files on system!"));
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  ASSERT_TRUE(g.step("File Menu (", "q\r"));
  // goodbye is called from the file menu throughout, so the test goes back in before it hangs up.
  ASSERT_TRUE(g.step("Main Menu (", "f\r"));
  ASSERT_NO_FATAL_FAILURE(goodbye(g));
}

TEST_F(PipeFiles, AListingOfTheCurrentBaseWithItsMorePromptAndMarks) {
  ASSERT_NO_FATAL_FAILURE(users());
  const fs::path rje = d.work / "files" / "rje", general = d.work / "files" / "general";
  fs::create_directories(rje);
  fs::create_directories(general);
  ASSERT_NO_FATAL_FAILURE(catalogue([&](std::uint32_t i, file_rec& r) {
    switch (i) {
      case 10: base0_file(r, 'A', "ALPHA.TXT"); break;
      // Records 20 and 50 have both expired but lie in areas A and R, which are treated
      // differently: the first keeps its disk file, the second loses it.
      case 20:
        base0_file(r, 'A', "OLDA.TXT");
        set_field_text(r.EXPDATE, "01/01/2020");
        break;
      case 30:
        base0_file(r, 'R', "MINE.ZIP");
        r.PRIVATE = 1;
        // Ann logs on as /1, so WHO = 1 makes this protected file hers and it is listed; record 40
        // differs in its owner, 0, and must stay hidden.
        r.WHO = 1;
        break;
      case 40:
        base0_file(r, 'R', "THEIRS.ZIP");
        r.PRIVATE = 1;
        r.WHO = 0;
        break;
      case 50:
        base0_file(r, 'R', "OLDR.ZIP");
        set_field_text(r.EXPDATE, "01/01/2020");
        break;
      case 298:
        base0_file(r, 'A', "DEAD.TXT");
        r.DELETED = 1;
        break;
      // A live record right after the deleted 298 shows that the scan carries on past it to the
      // end of the file.
      case 299: base0_file(r, 'A', "LAST.TXT"); break;
      default: break;
    }
  }));
  // The two expired records get real files on disk, so that the checks after the listing can tell
  // hiding from removal.
  std::ofstream(general / "OLDA.TXT") << "a";
  std::ofstream(rje / "OLDR.ZIP") << "r";
  ASSERT_NO_FATAL_FAILURE(start());
  auto c = call();
  ASSERT_TRUE(c);
  Dialogue g(c->caller);
  ASSERT_NO_FATAL_FAILURE(log_on(g, "/1", "pw"));
  ASSERT_TRUE(g.step("Main Menu (", "f\r"));
  ASSERT_TRUE(g.step("File Menu (", "l\r"));
  ASSERT_TRUE(g.see("You can list more than one area for this prompt (example: EHL)"));
  ASSERT_TRUE(g.step("Area(s) to list (? for help, blank to quit) => ", "q\r"));
  ASSERT_TRUE(g.see("Sorry, you are not authorized to list area 'Q'"));
  // The plus sign takes in the areas Ann may list; B gets its heading although the catalogue puts
  // no file there.
  ASSERT_TRUE(g.step("Area(s) to list (? for help, blank to quit) => ", "+\r"));
  ASSERT_TRUE(g.see(" - - - - [A] General files - - - -"));
  ASSERT_TRUE(g.see("ALPHA.TXT"));
  ASSERT_TRUE(g.see("#10"));
  ASSERT_TRUE(g.see("About ALPHA.TXT"));
  ASSERT_TRUE(g.see("LAST.TXT"));
  ASSERT_TRUE(g.see("#299"));
  ASSERT_TRUE(g.see(" - - - - [B] New uploads - - - -"));
  ASSERT_TRUE(g.see(" - - - - [R] Remote job results - - - -"));
  ASSERT_TRUE(g.see("MINE.ZIP"));
  ASSERT_TRUE(g.see(" (PW)"));
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  ASSERT_TRUE(g.see("File Menu ("));
  // Taken once the menu prompt is back, when the listing is complete. The search is
  // case-sensitive, so "DOC" matches base 2's file names but not the word "Documents".
  std::string out = c->caller.output();
  for (const char* hidden : {"DOC", "OLDA.TXT", "THEIRS.ZIP", "OLDR.ZIP", "DEAD.TXT"})
    EXPECT_EQ(out.find(hidden), std::string::npos) << hidden << " is listed";
  EXPECT_TRUE(fs::exists(general / "OLDA.TXT")) << "an expired file outside the RJE area is only hidden";
  EXPECT_FALSE(fs::exists(rje / "OLDR.ZIP")) << "an expired file of the RJE area is removed";
  RecordFile<file_rec> db;
  ASSERT_EQ(db.open((d.bbs / "FILE.DAT").string(), "FILE"), 0);
  file_rec r{};
  // Removal marks the record and blanks its name but leaves it in place, so later record numbers
  // do not shift and the count below is still 300.
  ASSERT_EQ(db.read(50, r), 0);
  EXPECT_EQ(+r.DELETED, 1);
  EXPECT_STREQ(r.NAME, "");
  ASSERT_EQ(db.read(50 % 256, r), 0);
  // 299 % 256 is 43, the base 2 record that a number cut to one byte would hit instead of 299.
  ASSERT_EQ(db.read(299 % 256, r), 0);
  EXPECT_EQ(+r.DELETED, 0) << "record 43 untouched";
  ASSERT_EQ(db.count(), 300u);
}

void short_pages(user_rec& r) {
  ann(r);
  // Must follow the call to ann, which sets 60. Four lines a page break the listing of ten files
  // several times.
  r.LINES_PAGE = 4;
}

TEST_F(PipeFiles, TheMorePromptContinuesStopsGoesNonstopAndMarksThroughTheUtilities) {
  ASSERT_NO_FATAL_FAILURE(users(short_pages));
  ASSERT_NO_FATAL_FAILURE(catalogue([&](std::uint32_t i, file_rec& r) {
    // Records 290 to 299 become F290.TXT to F299.TXT in base 0. The temporary string behind c_str
    // lives until base0_file returns.
    if (i >= 290) base0_file(r, 'A', str_printf("F%03u.TXT", i).c_str());
  }));
  ASSERT_NO_FATAL_FAILURE(start());
  auto c = call();
  ASSERT_TRUE(c);
  Dialogue g(c->caller);
  ASSERT_NO_FATAL_FAILURE(log_on(g, "/1", "pw"));
  ASSERT_TRUE(g.step("Main Menu (", "f\r"));
  const std::string more = "- - - More - - - (C)ontinue, [S]top, [N]onstop, [U]tils => ";
  ASSERT_TRUE(g.step("File Menu (", "l\r"));
  ASSERT_TRUE(g.step("Area(s) to list (? for help, blank to quit) => ", "a\r"));
  ASSERT_TRUE(g.step(more, "u\r"));
  ASSERT_TRUE(g.step("Filename (or #nnnn) (blank quits, ? = review/modify list) => ", "#299\r"));
  ASSERT_TRUE(g.see("F299.TXT"));
  ASSERT_TRUE(g.step("File: \"F299.TXT\" [R]ead, [M]ark, [I]nfo (blank quits) => ", "m\r"));
  ASSERT_TRUE(g.see("File \"F299.TXT\" marked for download."));
  // Once the file is marked, the same prompt offers Unmark in place of Mark and adds List.
  ASSERT_TRUE(g.step("File: \"F299.TXT\" [R]ead, [L]ist, [U]nmark, [I]nfo (blank quits) => ", "l\r"));
  ASSERT_TRUE(g.see("01: F299.TXT      [FileBase 000]  (#299)"));
  ASSERT_TRUE(g.see(" 1 marked file listed"));
  // Three returns unwind the utilities one level at a time: the marked list, the prompt for this
  // file, then the filename prompt.
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  ASSERT_TRUE(g.step("(blank quits) => ", "\r"));
  ASSERT_TRUE(g.step("(blank quits, ? = review/modify list) => ", "\r"));
  // Back at the same More prompt: continue, then stop.
  ASSERT_TRUE(g.step(more, "c\r"));
  ASSERT_TRUE(g.step(more, "s\r"));
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  // Nonstop lists to the end without another prompt.
  ASSERT_TRUE(g.step("File Menu (", "l\r"));
  ASSERT_TRUE(g.step("Area(s) to list (? for help, blank to quit) => ", "a\r"));
  ASSERT_TRUE(g.step(more, "n\r"));
  ASSERT_TRUE(g.see("Press <Ctrl-X> to abort nonstop scrolling"));
  ASSERT_TRUE(g.see("F299.TXT"));
  ASSERT_TRUE(g.see("Press ENTER"));
  std::string out = c->caller.output();
  // Earlier More prompts are still in the output, so the search starts at the last nonstop notice.
  std::size_t from = out.rfind("abort nonstop scrolling");
  EXPECT_EQ(out.find("More - - -", from), std::string::npos);
  ASSERT_EQ(c->caller.type("\r"), platform::NO_ERROR);
  ASSERT_NO_FATAL_FAILURE(goodbye(g));
}

TEST_F(PipeFiles, ADisplayFilesLookupByNumberAndBase) {
  ASSERT_NO_FATAL_FAILURE(users());
  ASSERT_NO_FATAL_FAILURE(catalogue([&](std::uint32_t i, file_rec& r) {
    if (i == 5) base0_file(r, 'A', "ZERO.TXT");
  }));
  // Opens option 1 to Ann's level 10, so that the display file written below can be reached from
  // the menu.
  d.edit_node(1, [](node_config& c) { c.FILEMENU_LVL[15] = 10; });
  std::ofstream(d.work / "text" / "display" / "FILEOPT1.BBS")
      << "@Z1=\"#299\";@M1;[@Z1;]\r\n@Z2=\"#5\";@M2;[@Z2;]\r\n@Z3=\"#299:2\";@M3;[@Z3;]\r\n";
  ASSERT_NO_FATAL_FAILURE(start());
  auto c = call();
  ASSERT_TRUE(c);
  Dialogue g(c->caller);
  ASSERT_NO_FATAL_FAILURE(log_on(g, "/1", "pw"));
  ASSERT_TRUE(g.step("Main Menu (", "f\r"));
  ASSERT_TRUE(g.step("File Menu (", "1\r"));
  // A base-2 record is not found while base 0 is current; with its base
  // named it is, and base 2 becomes current.
  ASSERT_TRUE(g.see("[]"));
  // The opening bracket is left out of the match, so text ahead of the name does not matter.
  // Record 5 is in base 0, the current one, and is found without naming a base.
  ASSERT_TRUE(g.see("ZERO.TXT]"));
  ASSERT_TRUE(g.see("DOC299.TXT]"));
  ASSERT_TRUE(g.see("FileBase 002 \"Documents\""));
  ASSERT_NO_FATAL_FAILURE(goodbye(g));
}

}  // namespace
