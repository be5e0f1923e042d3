// usechart: the day symbols, the month chart of a fixture usechart.dat
// with its bad records skipped, the hour chart of a typed day, and the
// end of its input ending the program.
#include "tools/usechart.h"

#include <gtest/gtest.h>

#include <sstream>

#include "common/node_config_io.h"
#include "common/record_file.h"
#include "common/text.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "tools/tool_test_support.h"

namespace tools {
namespace {

using platform::testing::has;
using platform::testing::TempRuntime;

TEST(Usechart, DaySymbols) {
  struct row {
    unsigned callers;
    char symbol;
  } rows[] = {{0, '0'}, {4, '0'}, {5, '1'}, {14, '1'}, {15, '2'}, {94, '9'}, {95, 'A'}, {344, 'Y'}, {345, 'Z'}, {9999, 'Z'}};
  for (const row& r : rows) EXPECT_EQ(chart_symbol(r.callers), r.symbol) << r.callers;
}

usage_rec session_at(int node, int month, int day, int year, std::uint32_t start, std::uint32_t length) {
  usage_rec r{};
  r.NODE = static_cast<std::int8_t>(node);
  set_field_text(r.STARTDATE, str_printf("%02d/%02d/%04d", month, day, year));
  set_field_text(r.STOPDATE, str_printf("%02d/%02d/%04d", month, day, year));
  r.STARTTIME = start;
  r.STOPTIME = start + length;
  return r;
}

class UsechartRun : public ::testing::Test {
 protected:
  TempRuntime tmp;
  platform::DateTime now = platform::now_local();
  void add(RecordFile<usage_rec>& db, usage_rec r) {
    std::uint32_t n = 0;
    ASSERT_EQ(db.append(r, n), 0);
  }
  void SetUp() override {
    auto cfg = std::make_unique<node_config>();
    set_config_text(cfg->TARN_VERSION, TARN_VERSION_TEXT);
    cfg->NODE = 1;
    set_config_text(cfg->SESSION_DIR, tmp.path);
    ASSERT_EQ(save_node_config(tmp / "TARNINIT.1", *cfg), 0);
    RecordFile<usage_rec> db;
    ASSERT_EQ(db.open(tmp / "usechart.dat", "USAGE"), 0);
    // The 1st of this month: 5 callers; the 2nd (or the 1st again in
    // January's first days): 95; 3 calls of 20 minutes in hour 10 of the 1st.
    for (int i = 0; i < 2; ++i) add(db, session_at(1, now.month, 1, now.year, 3600 * 8, 60));
    for (int i = 0; i < 3; ++i) add(db, session_at(1, now.month, 1, now.year, 3600 * 10, 1200));
    for (int i = 0; i < 95; ++i) add(db, session_at(2, 1, 3, now.year, 3600 * 12, 60));
    // Skipped: another year, a bad month, a bad hour, no stop date.
    add(db, session_at(1, 1, 3, now.year - 1, 3600, 60));
    add(db, session_at(1, 13, 3, now.year, 3600, 60));
    add(db, session_at(1, 1, 3, now.year, 3600 * 30, 60));
    usage_rec open = session_at(1, 1, 3, now.year, 3600, 60);
    open.STOPDATE[0] = 0;
    add(db, open);
  }
  std::string run(const std::string& keys) {
    tools::testing::spit(tmp / "keys", keys);
    platform::File in;
    EXPECT_EQ(platform::os_open(tmp / "keys", platform::OPEN_ACTION_OPEN_IF_EXISTS,
                                platform::OPEN_ACCESS_READONLY | platform::OPEN_SHARE_DENYNONE, in),
              0);
    std::ostringstream out;
    code = usechart({tmp / "TARNINIT.1", "N", "U", "N"}, in.fd(), out);
    return out.str();
  }
  int code = -1;
};

TEST_F(UsechartRun, TheMonthChartAndAnHourChart) {
  const std::string day = str_printf("%02d/01", now.month);
  std::string out = run("B\r" + day + "\r\r");
  EXPECT_EQ(code, 0);
  // January holds 95 callers on the 3rd; this month 5 on the 1st.
  std::string jan = now.month == 1 ? "Jan  |1|0|A|" : "Jan  |0|0|A|";
  EXPECT_TRUE(has(out, jan)) << out;
  if (now.month != 1) {
    const std::string month = std::string("JanFebMarAprMayJunJulAugSepOctNovDec").substr((now.month - 1) * 3, 3);
    EXPECT_TRUE(has(out, month + "  |1|")) << out;
  }
  EXPECT_TRUE(has(out, "ACTUAL Total Calls:    100")) << out;
  EXPECT_TRUE(has(out, str_printf("Breakdown by hour for %02d/01/%04d", now.month, now.year))) << out;
  // Hour 10: three callers of 20 minutes mark rows 1 to 3 in both columns.
  const std::size_t at = out.find("Breakdown by hour");
  std::istringstream rows(out.substr(at));
  std::string line;
  int marked = 0;
  while (std::getline(rows, line)) {
    if (line.size() < 3 + 10 * 3 + 2 || line[2] != ' ' || !std::isdigit(static_cast<unsigned char>(line[0]))) continue;
    const int r = std::atoi(line.substr(0, 2).c_str());
    const std::string cell = line.substr(3 + 10 * 3, 2);
    EXPECT_EQ(cell, r <= 3 ? "xy" : "  ") << "row " << r << ": " << line;
    marked += r <= 3 ? 1 : 0;
  }
  EXPECT_EQ(marked, 3);
}

TEST_F(UsechartRun, ANodeOfItsOwnAndTheEndOfInput) {
  std::string out = run("C\r9\r");
  EXPECT_EQ(code, 0) << out;
  EXPECT_TRUE(has(out, "ACTUAL Total Calls:      0")) << out;
  out = run("");
  EXPECT_EQ(code, 0) << "no keys at all: the program ends";
  out = run("C\r99\r");
  EXPECT_TRUE(has(out, "Range is 1 to 17")) << out;
  EXPECT_EQ(code, 0);
}

TEST(Usechart, WrongUse) {
  std::ostringstream out;
  EXPECT_EQ(usechart({"a", "b"}, -1, out), 1);
  EXPECT_TRUE(has(out.str(), "Syntax: USECHART tarninit.x color dateformat hotkeys")) << out.str();
  std::ostringstream missing;
  EXPECT_EQ(usechart({"/nonexistent/TARNINIT.1", "N", "U", "N"}, -1, missing), 1);
  EXPECT_TRUE(has(missing.str(), "TARNINIT file \"/nonexistent/TARNINIT.1\" not found")) << missing.str();
}

}  // namespace
}  // namespace tools
