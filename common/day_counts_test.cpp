// Both day counts checked against the Gregorian calendar as Python's
// datetime and GNU date compute it.
#include "common/day_counts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "common/dates.h"
#include "common/file_test_support.h"
#include "platform/file.h"
#include "platform/process.h"

namespace {

class DayCounts : public TempDirTest {
 protected:
  // Runs ARGV with its standard output in a file; answers that output.
  std::string output_of(const std::vector<std::string>& argv) {
    using namespace platform;
    const std::string out_path = path(".out");
    File out;
    EXPECT_EQ(os_open(out_path, OPEN_ACTION_REPLACE_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                      OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE, out),
              0u);
    ProcessOptions opts;
    opts.inherit_as(out.fd(), 1);
    opts.die_with_parent = true;
    int code = -1;
    EXPECT_EQ(run_wait(argv, opts, code), 0u) << argv[0] << " could not be started";
    EXPECT_EQ(code, 0) << argv[0];
    return read(".out");
  }
};

struct Gregorian {
  std::string text;     // MM/DD/YYYY
  long ordinal;         // days after 12/31/1899
};

// Gregorian day number (days after 12/31/1899) from an epoch second count.
long from_epoch_seconds(long long s) { return long(s / 86400) + 25567 + 1; }

}  // namespace

// Every day of 1900 to 2199 as Python's calendar numbers it: the 1900 count
// runs one ahead of it from 03/01/1900 (1900 is a leap year here) and two
// ahead from 03/01/2100; the 1980 count is the Gregorian count.
TEST_F(DayCounts, AgreeWithPythonOverThreeCenturies) {
  const std::string py =
      "import datetime as d\n"
      "z=d.date(1899,12,31)\n"
      "x=d.date(1900,1,1)\n"
      "while x.year<2200:\n"
      "  print(x.strftime('%m/%d/%Y'),(x-z).days)\n"
      "  x+=d.timedelta(days=1)\n";
  std::istringstream in(output_of({"python3", "-c", py}));
  std::vector<Gregorian> days;
  Gregorian g;
  while (in >> g.text >> g.ordinal) days.push_back(g);
  ASSERT_EQ(days.size(), 109573u);  // 300 years, 73 leap years
  const long ordinal_1980 = 29219;  // 12/31/1979
  int wrong = 0;
  for (const Gregorian& day : days) {
    const int year = std::stoi(day.text.substr(6));
    const bool before_1900_leap = year == 1900 && day.text < "03/01/1900";
    const bool after_2100_leap = year > 2100 || (year == 2100 && day.text >= "03/01/2100");
    const long expect = day.ordinal + (before_1900_leap ? 0 : after_2100_leap ? 2 : 1);
    const std::int32_t count = day_count(day.text);
    if (count != expect || day_count_date(count) != day.text) {
      if (++wrong < 10)
        ADD_FAILURE() << day.text << ": " << count << " (want " << expect << ") back to "
                      << day_count_date(count);
    }
    if (year >= 1980 && long(day_number(day.text)) != day.ordinal - ordinal_1980 && ++wrong < 10)
      ADD_FAILURE() << day.text << ": 1980 count " << day_number(day.text);
  }
  EXPECT_EQ(wrong, 0);
  // The days the Gregorian calendar does not have.
  EXPECT_EQ(day_count("02/29/1900"), 60);
  EXPECT_EQ(day_count_date(60), "02/29/1900");
  EXPECT_EQ(day_count_date(day_count("02/28/2100") + 1), "02/29/2100");
}

// Spans and their seconds, with GNU date as the judge: each pair of
// moments below is given to date(1) and the difference of its epoch
// seconds compared with seconds_between.
TEST_F(DayCounts, SpansAgreeWithGnuDate) {
  struct Span {
    const char* start;
    std::uint32_t start_time;
    const char* stop;
    std::uint32_t stop_time;
  };
  const Span spans[] = {
      {"12/31/1999", 23 * 3600, "01/01/2000", 3600},
      {"02/28/2000", 0, "03/01/2000", 0},
      {"02/28/2100", 100, "03/01/2100", 50},
      {"01/01/1980", 0, "12/31/2099", 86399},
      {"06/15/1995", 43200, "06/15/1995", 43201},
      {"03/01/2024", 0, "02/28/2025", 7},
      {"02/29/1996", 3600, "02/28/2097", 0},
      {"07/04/2026", 12345, "07/04/2027", 54321},
  };
  std::string moments;
  for (const Span& s : spans)
    for (auto [date, secs] : {std::pair{s.start, s.start_time}, std::pair{s.stop, s.stop_time}}) {
      const std::string t = date;
      char line[64];
      std::snprintf(line, sizeof line, "%s-%s-%s %02u:%02u:%02u\n", t.substr(6).c_str(),
                    t.substr(0, 2).c_str(), t.substr(3, 2).c_str(), secs / 3600, secs / 60 % 60,
                    secs % 60);
      moments += line;
    }
  write("moments", moments);
  std::istringstream in(output_of({"date", "-u", "-f", path("moments"), "+%s"}));
  for (const Span& s : spans) {
    long long a = 0, b = 0;
    ASSERT_TRUE(in >> a >> b);
    const long long days = from_epoch_seconds(b) - from_epoch_seconds(a);
    EXPECT_EQ(days_between(s.start, s.stop), std::uint32_t(days)) << s.start << " " << s.stop;
    EXPECT_EQ(days_between(s.stop, s.start), std::uint32_t(days)) << "never negative";
    EXPECT_EQ(seconds_between(s.start, s.start_time, s.stop, s.stop_time), std::uint32_t(b - a))
        << s.start << " " << s.stop;
  }
  // A stop time before the start time on one day wraps; a stop date before
  // the start date counts as if it came after.
  EXPECT_EQ(seconds_between("01/02/2000", 10, "01/02/2000", 5), 0xFFFFFFFBu);
  EXPECT_EQ(seconds_between("01/02/2000", 0, "01/01/2000", 0), 86400u);
}

TEST(DayCountShapes, OnlyTenCharacterDatesCount) {
  EXPECT_EQ(day_count("01/01/1900"), 1);
  EXPECT_EQ(day_count("03/01/1900"), 61);
  EXPECT_EQ(day_count("1/1/1990"), 0);
  EXPECT_EQ(day_count(""), 0);
  EXPECT_EQ(day_count("\"12/25/2026\""), day_count("12/25/2026"));
  EXPECT_EQ(day_count_date(0), "01/01/1900");
  EXPECT_EQ(day_count_date(1), "01/01/1900");
  EXPECT_EQ(day_number("01/01/1980"), 1u);
  EXPECT_EQ(days_between("02/28/2000", "03/01/2000"), 2u);
}
