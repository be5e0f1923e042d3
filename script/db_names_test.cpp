// The USER, FILE, RJE and USECHART bindings on records in memory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/dates.h"
#include "common/password.h"
#include "script/db.h"
#include "script/file_db.h"
#include "script/rje_db.h"
#include "script/runner.h"
#include "script/usechart_db.h"
#include "script/user_db.h"

namespace script {
namespace {

// Day numbers put 01/31/2000 at 36556, so 46000 is 12/09/2025. A fixed day keeps the @TODAY
// results independent of the clock.
constexpr std::uint32_t TODAY = 46000;

template <std::size_t N>
void put(char (&field)[N], std::string_view text) {
  // Clearing first removes what a longer text left behind, and copying at most N - 1 bytes keeps a
  // final zero, so the field reads as a C string.
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// Runs STATEMENT as an assignment (or a condition: its truth).
int run(binding& b, std::string statement, bool condition = false) {
  (void)b.evaluate(statement, condition);
  // evaluate() rewrites the statement in place, so it is taken by value and the rewritten text is
  // what gets compared. An assignment has no truth, hence -1.
  return condition ? compare_condition(statement) : -1;
}

struct UserNames : ::testing::Test {
  // Members are built in the order they stand: db needs x, rec and vars refer into those two, and
  // b needs db and vars.
  exec_run x = [] {
    exec_run r;
    // The password check takes this number as an input, so it has to agree with the 1234 passed to
    // verify_pw() below.
    r.config->PARENT_SERNUM = 1234;
    return r;
  }();
  user_database db{x};
  user_rec& rec = db.rec();
  script_vars& vars = x.vars;
  binding b{db, vars, TODAY};
};

TEST_F(UserNames, PasswordIsComparedThroughTheCheckAndNeverShown) {
  // No password: the all-zero field.
  EXPECT_EQ(run(b, "@PASSWORD==\"\"", true), 1);
  EXPECT_EQ(run(b, "@PASSWORD!=\"\"", true), 0);
  EXPECT_EQ(run(b, "@PASSWORD==\"X\"", true), 0);
  const user_rec before = rec;
  EXPECT_EQ(std::memcmp(&before, &rec, sizeof rec), 0);

  run(b, "@PASSWORD=\"Secret\"");
  EXPECT_TRUE(pw_is_hashed(rec.PASSWORD));
  // The explicit length searches the raw bytes even past a zero byte, where a C string would stop.
  EXPECT_EQ(std::string(rec.PASSWORD, 20).find("SECRET"), std::string::npos);
  EXPECT_EQ(verify_pw(rec.PASSWORD, "SECRET", 1234), pw_check::MATCH);
  EXPECT_EQ(run(b, "@PASSWORD==\"SECRET\"", true), 1);
  EXPECT_EQ(run(b, "\"SECRET\"==@PASSWORD", true), 1);
  EXPECT_EQ(run(b, "@PASSWORD!=\"SECRET\"", true), 0);
  EXPECT_EQ(run(b, "@PASSWORD==\"OTHER\"", true), 0);
  EXPECT_EQ(run(b, "@PASSWORD==\"\"", true), 0);
  vars.string[3] = "SECRET";
  EXPECT_EQ(run(b, "@PASSWORD==@STRING3", true), 1);
  // log_format() takes what follows LOG( in a script, closing parenthesis included. Commas part
  // the items, so the mask, the bar and SECRET come out joined.
  EXPECT_EQ(b.log_format("@PASSWORD,\"|\",@STRING3)"), "********|SECRET");
  std::string arg = "@PASSWORD";
  ASSERT_TRUE(b.substitute(arg, 0));
  EXPECT_EQ(arg, "\"********\"");
  // An empty new password would leave the record nobody's: refused.
  const user_rec set = rec;
  run(b, "@PASSWORD=\"\"");
  EXPECT_EQ(std::memcmp(&set, &rec, sizeof rec), 0);
}

TEST_F(UserNames, FieldFormsAndParsers) {
  rec.ID = std::int8_t(300 & 0xFF);  // user 300 keeps 44
  rec.LEVEL = 10;
  put(rec.FILE_D_AREAS, "ABC");
  put(rec.CONFERENCES, "ABC");
  put(rec.DOB, "01/02/1990");
  put(rec.LASTCALL, "03/04/2020");
  rec.XFERTYPE = 'z';
  rec.DATEFORMAT = 'u';
  rec.K_DL = 7;
  rec.K_DL_THIS_PERIOD = 9;
  EXPECT_EQ(b.log_format("@ID,\" \",@FILE_D_AREAS,\" \",@XFERTYPE,@DATEFORMAT,\" \",@LASTCALL)"),
            "44 ABC zU 03/04/2020");
  EXPECT_EQ(b.log_format("@LEVEL@LASTNAME)"), "10");
  // @K_DL is also the start of @K_DL_THIS_PERIOD. The longer name has to win, giving 9+7=16;
  // matching the short one would leave _THIS_PERIOD behind a 7.
  std::string s = "@TALLY1=@K_DL_THIS_PERIOD+@K_DL";
  run(b, s);
  EXPECT_EQ(vars.tally[1], 16);
  EXPECT_EQ(run(b, "@XFERTYPE=='Z'", true), 1);
  EXPECT_EQ(run(b, "@DOB==" + std::to_string(day_count("01/02/1990")), true), 1);
  EXPECT_EQ(run(b, "@LASTCALL<@TODAY", true), 1);

  struct Case {
    const char* statement;
    const char* log;  // the LOG form afterwards
    const char* item;
  } cases[] = {
      {"@LINES_PAGE=300", "44", "@LINES_PAGE"},
      {"@EXPERT=10", "TRUE", "@EXPERT"},
      {"@EXPERT=YES", "TRUE", "@EXPERT"},
      {"@XFERTYPE=Z", "z", "@XFERTYPE"},
      {"@XFERTYPE='q'", "q", "@XFERTYPE"},
      {"@CONFERENCES=+ZA", "ABCZ", "@CONFERENCES"},
      {"@CONFERENCES=-B", "ACZ", "@CONFERENCES"},
      {"@CONFERENCES=\"xy z\"", "XYZ", "@CONFERENCES"},
      {"@CONFERENCES=+", "XYZ", "@CONFERENCES"},
      {"@MEMODATE1=@LASTCALL+30", "04/03/2020", "@MEMODATE1"},
      {"@CITY=\"A VERY LONG CITY NAME INDEED\"", "A VERY LONG CITY NAM", "@CITY"},
      {"@ID=5", "44", "@ID"},  // never stored
      {"@HIREC=5", "0", "@HIREC"},
  };
  // Rows share one record, so later ones build on earlier ones. @CONFERENCES starts as ABC, +ZA
  // adds just the missing Z, -B leaves ACZ, a plain value replaces the set with XYZ, and a lone +
  // changes nothing. The page length keeps 300-256=44, and 03/04/2020 plus 30 days is 04/03/2020,
  // as March has 31.
  for (const Case& c : cases) {
    run(b, c.statement);
    EXPECT_EQ(b.log_format(std::string(c.item) + ")"), c.log) << c.statement;
  }
  EXPECT_EQ(+rec.LEVEL, 10);
  EXPECT_FALSE(db.key_changed);
  run(b, "@FIRSTNAME=\"ANN\"");
  EXPECT_TRUE(db.key_changed);
  EXPECT_EQ(std::string(rec.FIRSTNAME), "ANN");
}

// With type M the mask also replaces the text in an assignment, so @STRING1 cannot carry the real
// text on. Type U shows the same bytes unmasked.
TEST_F(UserNames, ARemoteMailAccountsCommentIsMasked) {
  put(rec.SYSOP_COMMENT, "their-password");
  rec.TYPE = 'M';
  EXPECT_EQ(b.log_format("@SYSOP_COMMENT)"), "********");
  run(b, "@STRING1=@SYSOP_COMMENT");
  EXPECT_EQ(vars.string[1], "********");
  rec.TYPE = 'U';
  EXPECT_EQ(b.log_format("@SYSOP_COMMENT)"), "their-password");
}

TEST(BlockStatements, IdUsesAreCheckedInUserBlocksAndPasswordUsesInUserAndFileBlocks) {
  struct Case {
    std::string body;
    std::string error;  // empty: accepted
  } cases[] = {
      {"@ID=200", "Error - @ID cannot be assigned in line 5"},
      {"IF(@LEVEL==1)@ID=3", "Error - @ID cannot be assigned in line 5"},
      {"IF(@ID==200){\0}", ""},
      {"@TALLY1=@ID", ""},
      {"LOG(\"@ID=5\")", ""},
      {"@STRING1=@PASSWORD", "Error - @PASSWORD can only be compared with == or != or given a new value in line 5"},
      {"LOG(@PASSWORD)", "Error - @PASSWORD can only be compared with == or != or given a new value in line 5"},
      {"IF(@PASSWORD>\"A\"){\0}", "Error - @PASSWORD can only be compared with == or != or given a new value in line 5"},
      {"SETREC(@PASSWORD)", "Error - @PASSWORD can only be compared with == or != or given a new value in line 5"},
      {"IF(@PASSWORD==\"X\"){\0}", ""},
      {"IF(\"X\"!=@PASSWORD){\0}", ""},
      {"@PASSWORD=\"NEW\"", ""},
      {"@PASSWORD=@PASSWORD", "Error - @PASSWORD can only be compared with == or != or given a new value in line 5"},
      // A block on one line is checked as its lines are.
      {"IF(@LEVEL==1){@PASSWORD=\"X\"}", ""},
      {"IF(@PASSWORD==\"X\"){LOG(\"Y\")}ELSE{@PASSWORD=\"Z\"}", ""},
      {"IF(@LEVEL==1){@STRING1=@PASSWORD}", "Error - @PASSWORD can only be compared with == or != or given a new value in line 5"},
      {"IF(@LEVEL==1){@ID=2}", "Error - @ID cannot be assigned in line 5"},
  };
  for (const Case& c : cases) {
    for (const char* db : {"USER", "FILE"}) {
      script_image image;
      for (std::string_view l : {"#CONFIG_FILE:X", "#LOG_FILE:Y"}) image.add_entry(l);
      image.add_entry(std::string("#DATABASE:") + db);
      image.add_entry("#START");
      std::string body = c.body;
      for (std::size_t z; (z = body.find('\0')) != std::string::npos;) {
        image.add_entry(body.substr(0, z));
        body.erase(0, z + 1);
      }
      image.add_entry(body);
      // The block ends here, so the assignment to @ID after it must raise no error; otherwise the
      // accepted rows would not give an empty text.
      image.add_entry("#STOP");
      image.add_entry("@ID=1");  // outside a block
      // A file's password is refused as a user's, but prints as a mask
      // through LOG; only USER has an @ID.
      const bool checked = std::string(db) == "USER" ||
                           (std::string_view(c.error).find("@PASSWORD") != std::string_view::npos &&
                            !c.body.starts_with("LOG("));
      EXPECT_EQ(check_block_statements(image), checked ? c.error : "") << c.body << " " << db;
    }
  }
}

TEST(FileNames, FormsOfAFileRecord) {
  RecordFile<file_rec> none;
  file_database db(none);
  file_rec& rec = db.rec();
  script_vars vars;
  binding bind(db, vars, TODAY);
  binding* b = &bind;
  put(rec.PASSWORD, "DLPASS");
  put(rec.DATE, day_count_date(TODAY));
  rec.WHO = -1;
  rec.DESFILE = 1;
  // 3000000000 is above 2147483647, the signed 32-bit limit, so LOG has to print the size as
  // unsigned, whereas @WHO prints its sign.
  rec.SIZE = 3000000000u;
  EXPECT_EQ(b->log_format("@PASSWORD,\" \",@WHO,\" \",@DESFILE,\" \",@SIZE)"), "******** -1 TRUE 3000000000");
  EXPECT_EQ(run(*b, "@PASSWORD==\"DLPASS\"", true), 1);
  // A blank expiry date counts as 0, which lets a script ask whether one is set. After the
  // assignment below the same condition holds.
  EXPECT_EQ(run(*b, "@EXPDATE!=0", true), 0);
  EXPECT_EQ(run(*b, "@DATE>=@TODAY", true), 1);
  run(*b, "@EXPDATE=@TODAY+30");
  EXPECT_EQ(std::string(rec.EXPDATE), day_count_date(TODAY + 30));
  EXPECT_EQ(run(*b, "@EXPDATE!=0", true), 1);
  run(*b, "@DATELAST=@DATE");
  EXPECT_EQ(std::string(rec.DATELAST), day_count_date(TODAY));
  run(*b, "@AREA='D'");
  EXPECT_EQ(+rec.AREA, 'D');
  run(*b, "@FILEBASE=300");
  EXPECT_EQ(+rec.FILEBASE, 44);
}

TEST(RjeNames, FormsOfAJobRecord) {
  RecordFile<rje_rec> none;
  rje_database db(none, TODAY);
  rje_rec& rec = db.rec();
  script_vars vars;
  binding bind(db, vars, TODAY);
  binding* b = &bind;
  rec.COMPLETIONCODE = -1;
  rec.PID = 54321;
  rec.STATUS = 0;
  EXPECT_EQ(b->log_format("@COMPLETIONCODE,\" \",@PID,\" \",@STATUS)"), "65535 54321 FALSE");
  EXPECT_EQ(run(*b, "@STATUS==FALSE", true), 1);
  // Here a date compares as its text, so a blank one equals an empty string, unlike the day
  // numbers used for the user and file records.
  EXPECT_EQ(run(*b, "@STOPDATE==\"\"", true), 1);
  run(*b, "@EXPDATE=@TODAY+7");
  EXPECT_EQ(std::string(rec.EXPDATE), day_count_date(TODAY + 7));
  run(*b, "@STARTDATE=@TODAY");
  EXPECT_EQ(std::string(rec.STARTDATE), day_count_date(TODAY));
  EXPECT_EQ(run(*b, "@STARTDATE==\"" + day_count_date(TODAY) + "\"", true), 1);
  // Standing alone @TODAY becomes date text in this database, yet @TODAY+7 above still adds days.
  std::string arg = "@TODAY";
  ASSERT_TRUE(b->substitute(arg, 0));
  EXPECT_EQ(arg, day_count_date(TODAY));
  run(*b, "@PID=7");
  EXPECT_EQ(+rec.PID, 7);
}

TEST(UsechartNames, SessionLengthAndNumberForms) {
  RecordFile<usage_rec> none;
  usechart_database db(none, TODAY);
  usage_rec& rec = db.rec();
  script_vars vars;
  binding bind(db, vars, TODAY);
  binding* b = &bind;
  put(rec.STARTDATE, "12/31/2025");
  put(rec.STOPDATE, "01/01/2026");
  // The session runs from 23:00 to 01:00 the next day: 86400 for the change of date, plus 3600,
  // less 82800, gives 7200 seconds.
  rec.STARTTIME = 23 * 3600;
  rec.STOPTIME = 3600;
  rec.BAUDRATE = -14400;
  rec.FILES_UL = 2;
  rec.FILES_DL = 3;
  rec.NODE = -3;
  EXPECT_EQ(b->log_format("@TTLTIME,\" \",@BAUDRATE,\" \",@NODE)"), "7200 -14400 -3");
  EXPECT_EQ(run(*b, "@TTLTIME==7200", true), 1);
  // The length is worked out from the dates and times, so assigning it has no effect.
  run(*b, "@TTLTIME=5");
  EXPECT_EQ(b->log_format("@TTLTIME)"), "7200");
  run(*b, "@IDNUM=25");
  EXPECT_EQ(b->log_format("@IDNUM)"), "25");
  EXPECT_EQ(run(*b, "@IDNUM==25", true), 1);
  run(*b, "@MSGS_WRITTEN=3");
  EXPECT_EQ(+rec.MSGS_WRITTEN, 3);
  EXPECT_EQ(+rec.FILES_UL, 2);
  EXPECT_EQ(+rec.FILES_DL, 3);
  // As text 12/31/2025 sorts after 01/01/2026, so this holds only when the dates are compared by
  // day and not by characters.
  EXPECT_EQ(run(*b, "@STARTDATE<@STOPDATE", true), 1);
}

}  // namespace
}  // namespace script
