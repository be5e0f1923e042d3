/*
 * Turns the session records in usechart.dat into text charts for one node or for all of them.
 * After the arguments and the configuration are checked, the user picks a node, and a single pass
 * over the records fills a usage_counts tally for the current year. Both kinds of chart are drawn
 * from that tally, so the file is not read again while the user asks for one day after another.
 * Dates pass through date_parts before they index the tally, which keeps month and day inside its
 * arrays. The prompts share one charts object, whose end-of-input flag stops their loops.
 */
#include "tools/usechart.h"

#include <cstdlib>
#include <cstring>
#include <ostream>

#include "common/dates.h"
#include "common/day_counts.h"
#include "common/field_text.h"
#include "common/file_layer.h"
#include "common/node_config.h"
#include "common/node_config_io.h"
#include "common/pc_colour.h"
#include "common/record_file.h"
#include "common/text.h"
#include "platform/clock.h"
#include "platform/file.h"

namespace tools {

namespace {

constexpr int NODES = 17;
// Each row stands for one caller and for six minutes of average length, so ten rows span a full
// hour.
constexpr int ROWS = 10;
// Room for a ten-character date plus the one leading blank that hour_charts strips.
constexpr std::size_t DATE_ANSWER = 11;
constexpr const char* MONTHS[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// The PC code page's box characters and chart marks.
constexpr char VBAR = '\xB3', HBAR = '\xC4', CROSS = '\xC5', TEE_UP = '\xC1';
constexpr char CALLER_MARK = '\xC7', LENGTH_MARK = '\xB6';

// MONTH must be 1 to 12, since it indexes the table; date_parts tests that before it calls here.
int month_length(int month, int year) {
  static constexpr int LENGTH[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : LENGTH[month - 1];
}

// A date's month, day and year; false when it is no real date.
bool date_parts(std::string_view d, int& month, int& day, int& year) {
  // The length test comes first because the separators are read by index. Only the first ten
  // characters are looked at.
  if (d.size() < 10 || d[2] != '/' || d[5] != '/') return false;
  for (std::size_t i : {0, 1, 3, 4, 6, 7, 8, 9})
    if (d[i] < '0' || d[i] > '9') return false;
  month = std::atoi(std::string(d.substr(0, 2)).c_str());
  day = std::atoi(std::string(d.substr(3, 2)).c_str());
  year = std::atoi(std::string(d.substr(6, 4)).c_str());
  // The three outputs are already set when this fails: "13/03/2024" returns false but leaves 13 in
  // month, so callers must not index with them after a false.
  return month >= 1 && month <= 12 && day >= 1 && day <= month_length(month, year);
}

// The user's side of the program: prompts go out through out_, which is public so that the
// functions below can write partial lines, and answers come back through read_field. An empty
// answer can mean a bare Enter or the end of input; ended() tells them apart.
class charts {
 public:
  // Keys are echoed here only when the input is a pipe or file, because a terminal shows typed
  // keys itself.
  charts(std::ostream& out, int in_fd, bool colour, char dateformat, bool hotkeys)
      : out_(out), in_(in_fd), colour_(colour), dateformat_(dateformat), hotkeys_(hotkeys),
        echo_(!platform::os_is_terminal(in_fd)) {}

  void colour(int fore) {
    if (colour_) out_ << pc_colour_sequence(fore, 0);
  }
  void line(std::string_view text) { out_ << text << "\r\n"; }

  // One answer of at most N characters; nothing once the input has ended.
  std::string read_field(std::size_t n) {
    std::string buf;
    // The prompt has no line end, so it must be pushed out before the read blocks.
    out_.flush();
    // The loop still reads when buf holds exactly n characters, so the Enter after a full answer
    // is consumed here and not taken by the next prompt as an empty answer.
    while (!ended_ && buf.size() <= n) {
      char c = 0;
      std::size_t got = 0;
      // A read error counts as the end of input. The flag stays set, so later calls return an
      // empty string at once.
      if (platform::os_read(in_, &c, 1, got) != 0 || got == 0) {
        ended_ = true;
        break;
      }
      if (c == '\r') break;
      if (c == '\n') {
        if (!echo_) break;  // a terminal in line mode ends its line so
        // When lines end in CR LF, the CR has already ended the previous answer; skipping the LF
        // keeps it from ending this one.
        continue;
      }
      if (c == '\b') {
        if (!buf.empty()) {
          buf.pop_back();
          // Steps back, blanks the character and steps back again, as a bare backspace would only
          // move the cursor.
          if (echo_) out_ << "\b \b";
        }
        continue;
      }
      buf += c == '\t' ? '\0' : c;
      if (echo_ && c != '\t') out_ << c;
      // With hotkeys a one-character prompt returns on the key itself, without waiting for Enter.
      if (n == 1 && hotkeys_) break;
    }
    return buf;
  }
  [[nodiscard]] bool ended() const { return ended_; }

  std::ostream& out_;

 private:
  int in_;
  bool colour_;
  char dateformat_;
  bool hotkeys_;
  bool echo_;
  bool ended_ = false;
};

// 3 July 2024 gives "03.07.2024" for 'E' and "07/03/2024" otherwise.
std::string year_dates(const chart_options& o, int month, int day, int year) {
  return o.dateformat == 'E' ? str_printf("%02d.%02d.%04d", day, month, year)
                             : str_printf("%02d/%02d/%04d", month, day, year);
}

// The node to chart (0 all), or -1 when the user quit.
int choose_node(charts& ch, int this_node) {
  ch.line("Utilization of BBS");
  ch.line(str_printf("A) This Node (node %d)", this_node));
  ch.line("B) All Nodes combined");
  ch.line(str_printf("C) Select a node (1-%d)", NODES));
  for (;;) {
    ch.out_ << "\r\n Select Choice (A,B,C) (blank quits) => ";
    std::string a = ch.read_field(1);
    ch.out_ << "\r\n";
    // One leading blank or zero is dropped, so a lone space or "0" becomes empty and quits just as
    // a bare Enter does.
    if (!a.empty() && (a[0] == ' ' || a[0] == '0')) a.erase(0, 1);
    if (a.empty() || a[0] == ' ' || ch.ended()) return -1;
    const char c = to_upper(a[0]);
    if (c == 'A') return this_node;
    if (c == 'B') return 0;
    if (c != 'C') {
      ch.out_ << '\a';
      continue;
    }
    for (;;) {
      ch.out_ << str_printf("\r\n Enter Node# (1-%d) => ", NODES);
      std::string n = ch.read_field(2);
      ch.out_ << "\r\n";
      // A blank goes back to the A/B/C menu. If the input has ended, the menu's own read then
      // comes back empty and returns -1, so neither loop can spin.
      if (n.empty() || n[0] == ' ' || ch.ended()) break;
      // Text that is no number becomes 0 and fails the range test.
      int node = std::atoi(n.c_str());
      if (node >= 1 && node <= NODES) return node;
      ch.line(str_printf("Range is 1 to %d", NODES));
    }
  }
}

// Reads every record; false when a read failed (after its message).
bool read_usage(charts& ch, RecordFile<usage_rec>& db, usage_counts& c, int node, const chart_options& o) {
  // Taken once, so records added to the shared file during the pass do not lengthen it.
  const std::uint32_t count = db.count();
  bool first = true;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (i != 0 && i % 100 == 0) ch.out_ << '.';
    usage_rec r{};
    platform::rc_t rc = db.read(i, r);
    if (rc != 0) {
      ch.line(rc == platform::ERROR_HANDLE_EOF ? std::string("<< Error reading utilization database >>\r\n")
                                               : str_printf("<< Error %u reading utilization database >>\r\n", rc));
      (void)ch.read_field(1);
      return false;
    }
    // Skipped records do not reach the heading below, so the date it shows is that of the first
    // counted record, not of the first one in the file.
    if (!count_usage(c, r, node, o.year)) continue;
    if (first) {
      first = false;
      ch.colour(10);
      int m = 0, d = 0, y = 0;
      (void)date_parts(field_text(r.STARTDATE), m, d, y);
      ch.line("\r\n        Data in \"Utilization Database\" starts on " + year_dates(o, m, d, y));
      ch.out_ << "\r\n\r\n Reading Data .";
    }
  }
  return true;
}

void hour_charts(charts& ch, const usage_counts& c, const chart_options& o) {
  for (;;) {
    ch.out_ << "Enter Date for breakdown by hour (" << (o.dateformat == 'E' ? "DD.MM" : "MM/DD")
            << ") or blank to quit => ";
    std::string d = ch.read_field(DATE_ANSWER);
    ch.out_ << "\r\n";
    if (!d.empty() && d[0] == ' ') d.erase(0, 1);
    if (d.empty() || d[0] == ' ' || ch.ended()) return;
    // The prompt asks for day and month alone while date_parts needs ten characters, so a short
    // answer gets through only once valid_date has filled d out in place. A rejected date just
    // brings the prompt back.
    if (!valid_date(d, o.year)) continue;
    int m = 0, day = 0, y = 0;
    if (!date_parts(d, m, day, y)) continue;
    ch.out_ << hour_chart(c, m, day, y, o);
  }
}

}  // namespace

char chart_symbol(unsigned callers) {
  if (callers < 5) return '0';
  // Rounds to the nearest ten, halves upward: 14 gives 19 / 10 = 1, 15 gives 2, and 95 gives 10,
  // which is 'A'. 345 gives 35, the value of 'Z', where the scale is capped.
  unsigned v = (callers + 5) / 10;
  if (v >= 35) return 'Z';
  return v < 10 ? char('0' + v) : char('A' + v - 10);
}

bool count_usage(usage_counts& c, const usage_rec& r, int node, int year) {
  if (node != 0 && r.NODE != node) return false;
  int m = 0, d = 0, y = 0, sm = 0, sd = 0, sy = 0;
  // Success here also bounds the indexes: m is 1 to 12 and d 1 to 31, which fit the 13 by 32
  // arrays with slot 0 left unused.
  if (!date_parts(field_text(r.STARTDATE), m, d, y) || y != year) return false;
  // A session that never ended, or whose stop is no date, has no length.
  if (!date_parts(field_text(r.STOPDATE), sm, sd, sy)) return false;
  const std::uint32_t h = r.STARTTIME / 3600;
  if (h > 23) return false;
  c.callers[m][d][h] = static_cast<std::uint16_t>(c.callers[m][d][h] + 1);
  // The whole length goes to the hour the session began in: a 30-minute call from 10:50 adds 1800
  // seconds to hour 10 and nothing to hour 11.
  c.seconds[m][d][h] += seconds_between(field_text(r.STARTDATE), r.STARTTIME, field_text(r.STOPDATE), r.STOPTIME);
  return true;
}

std::string month_chart(const usage_counts& c, const chart_options& o) {
  const bool col = o.colour;
  // Gives an empty string without colour, so the same concatenations serve both forms of the
  // chart.
  auto clr = [&](int f) { return col ? pc_colour_sequence(f, 0) : std::string(); };
  std::string s = "\r\n\r\n" + clr(15);
  s += str_printf("     %d System Utilization Chart of # of Callers per day x 10", o.year) + "\r\n";
  s += "  (ie: 1=10 callers... 9=90 callers, A=100 Callers, Z=360 Callers)\r\n";
  s += "                     (Rounded to highest 5)\r\n";
  s += clr(14) + " \r\n";
  std::string h1, h2, rule, bottom;
  if (col) {
    h1 = " \\Day";
    // Tens digits over units digits: 9 blank, 10 of '1', 10 of '2' and 2 of '3' make the 31 day
    // columns. The five-character label and the two-character columns must match the data rows
    // below.
    for (int i = 0; i < 9; ++i) h1 += std::string(1, VBAR) + " ";
    for (char d : {'1', '2'})
      for (int i = 0; i < 10; ++i) h1 += std::string(1, VBAR) + d;
    for (int i = 0; i < 2; ++i) h1 += std::string(1, VBAR) + "3";
    h1 += std::string(1, VBAR) + "Actual";
    h2 = "Mon\\ ";
    for (int d = 1; d <= 31; ++d) h2 += std::string(1, VBAR) + char('0' + d % 10);
    h2 += std::string(1, VBAR) + " Total";
    rule = std::string(5, HBAR);
    bottom = rule;
    for (int i = 0; i < 31; ++i) {
      rule += std::string(1, CROSS) + HBAR;
      bottom += std::string(1, TEE_UP) + HBAR;
    }
    rule += std::string(6, HBAR);
    bottom += std::string(6, HBAR);
  } else {
    h1 = " \\ D | | | | | | | | | |1|1|1|1|1|1|1|1|1|1|2|2|2|2|2|2|2|2|2|2|3|3|";
    h2 = " M \\ |1|2|3|4|5|6|7|8|9|0|1|2|3|4|5|6|7|8|9|0|1|2|3|4|5|6|7|8|9|0|1| Total";
    rule = bottom = "-----|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-------";
  }
  s += h1 + "\r\n" + h2 + "\r\n" + clr(11) + rule + "\r\n";
  // Pads the three-letter month to the five-character label and adds the first bar; each day then
  // adds its symbol and the bar after it.
  const std::string sep = col ? std::string("  ") + VBAR : std::string("  |");
  const std::string bar = col ? std::string(1, VBAR) : std::string("|");
  unsigned long year_total = 0;
  for (int m = 1; m <= o.month && m <= 12; ++m) {
    std::string row = std::string(MONTHS[m - 1]) + sep;
    unsigned long total = 0;
    for (int d = 1; d <= 31; ++d) {
      // Days the month lacks and days after today stay blank, so a '0' means a day that has come
      // and had fewer than 5 callers.
      const bool shown = d <= month_length(m, o.year) && (m < o.month || d <= o.day);
      unsigned n = 0;
      for (int h = 0; h < 24; ++h) n += c.callers[m][d][h];
      // Adds the exact count, so the totals do not carry the rounding of the symbols.
      total += n;
      row += (shown ? std::string(1, chart_symbol(n)) : std::string(" ")) + bar;
    }
    year_total += total;
    row += str_printf("%6lu", total);
    s += row + "\r\n";
  }
  s += bottom + "\r\n" + clr(12);
  s += "                                                ACTUAL Total Calls: " + str_printf("%6lu", year_total) + "\r\n";
  s += clr(11);
  return s;
}

// MONTH and DAY index the tally unchecked, so they must already be a real date, as hour_charts
// ensures through date_parts.
std::string hour_chart(const usage_counts& c, int month, int day, int year, const chart_options& o) {
  const bool col = o.colour;
  auto clr = [&](int f) { return col ? pc_colour_sequence(f, 0) : std::string(); };
  std::string s = "                       Breakdown by hour for " +
                  (o.dateformat == 'E' ? str_printf("%02d.%02d.%04d", day, month, year)
                                       : str_printf("%02d/%02d/%04d", month, day, year)) +
                  "\r\n";
  if (col)
    s += clr(2) + "           " + CALLER_MARK + clr(11) + "=number of callers, " + clr(6) + LENGTH_MARK + clr(11) +
         "=average length of call (% of hour * 10)\r\n";
  else
    s += "           x=number of callers, y=average length of call (minutes)\r\n";
  s += "\r\n";
  // Text comes out from the top down, so the highest row is drawn first and the bars grow up from
  // row 1.
  for (int r = ROWS; r >= 1; --r) {
    s += clr(11) + str_printf("%02d ", r);
    for (int h = 0; h < 24; ++h) {
      const unsigned n = c.callers[month][day][h];
      std::uint32_t a = c.seconds[month][day][h] / 60;
      // An hour without callers has no seconds either, so skipping the division leaves its average
      // at 0.
      if (n != 0) a /= n;
      s += unsigned(r) <= n ? (col ? clr(2) + CALLER_MARK : std::string("x")) : std::string(" ");
      // Three calls of 20 minutes give 3600 / 60 = 60, then 60 / 3 = 20, and 20 / 6 = 3, so rows 1
      // to 3 are marked. An average of an hour or more fills all ten.
      s += std::uint32_t(r) <= a / 6 ? (col ? clr(6) + LENGTH_MARK : std::string("y")) : std::string(" ");
      s += " ";
    }
    s += clr(11) + str_printf("%02d", r) + "\r\n";
  }
  s += clr(11);
  s += " 0 ----------------------------------------------------------------------- 0\r\n";
  s += "   00 01 02 03 04 05 06 07 08 09 10 11 12 13 14 15 16 17 18 19 20 21 22 23\r\n\r\n";
  s += "                                  T  I  M  E\r\n";
  return s;
}

// Returns 1 for wrong arguments or a file that is missing or can't be opened or read as a
// configuration. A version mismatch, an empty database, a user who quits and a failed record read
// all return 0.
int usechart(const std::vector<std::string>& args, int in_fd, std::ostream& out) {
  out << "\r\n USECHART version " << TARN_VERSION_TEXT << "\r\n\r\n";
  if (args.size() < 4) {
    out << "\aSyntax: USECHART tarninit.x color dateformat hotkeys\r\n\r\n"
           "Where: tarninit.x = the COMPLETE FILESPEC of the TARNINIT.x file being used\r\n"
           "            color = One of Y or N (Y=Yes, use color; N=No, don't use color\r\n"
           "       dateformat = (E=European, U=US)\r\n"
           "          hotkeys = One of Y or N (Y=hotkeys, N=requires CR)\r\n\r\n"
           "NOTE: If being run from the command prompt (instead of as a child process\r\n"
           "      of the BBS), then you must supply N for hotkeys!!\r\n\r\n"
           "Examples:\r\n"
           "USECHART E:\\VORLAN\\PGM_DIR\\TARNINIT.2 Y E Y\r\n"
           "USECHART E:\\VORLAN\\PGM_DIR\\TARNINIT.1 N U N\r\n";
    return 1;
  }
  // An empty argument is replaced by 0 before its first character is taken. Anything but Y means
  // no, and anything but E means the US form.
  const bool colour = to_upper(args[1].empty() ? 0 : args[1][0]) == 'Y';
  const char dateformat = to_upper(args[2].empty() ? 0 : args[2][0]) == 'E' ? 'E' : 'U';
  const bool hotkeys = to_upper(args[3].empty() ? 0 : args[3][0]) == 'Y';
  auto cfg = std::make_unique<node_config>();
  config_load_result loaded = load_node_config(args[0], *cfg);
  switch (loaded.status) {
    case config_load_status::OK: break;
    case config_load_status::NOT_FOUND: out << "TARNINIT file \"" << args[0] << "\" not found\r\n\r\n"; return 1;
    case config_load_status::OPEN_FAILED: out << str_printf("Error %u opening \"%s\"\r\n", loaded.rc, args[0].c_str()); return 1;
    case config_load_status::BAD_VERSION:
      out << "Version Error!\r\n"
          << "USECHART.EXE is for v" << TARN_VERSION_TEXT << ", TARNINIT is for v" << config_text(cfg->TARN_VERSION)
          << "\r\n";
      return 0;
    default: out << str_printf("Error %u reading \"%s\"\r\n", loaded.rc, args[0].c_str()); return 1;
  }
  const std::string path = dir_file(config_text(cfg->SESSION_DIR), "usechart.dat");
  if (!file_exists(path)) {
    out << "Error 0 - \"" << path << "\" not found!\r\n";
    return 1;
  }
  RecordFile<usage_rec> db;
  // These flags open an existing file only and do not create one, and DENYNONE lets other programs
  // keep using it.
  if (platform::rc_t rc = db.open(path, "USAGE", platform::OPEN_ACTION_OPEN_IF_EXISTS | platform::OPEN_ACTION_FAIL_IF_NEW,
                                  platform::OPEN_ACCESS_READWRITE | platform::OPEN_SHARE_DENYNONE);
      rc != 0) {
    out << str_printf("Error %u opening \"%s\"\r\n", rc, path.c_str());
    return 1;
  }
  if (db.count() == 0) {
    out << "No Records in Utilization Database!\r\n";
    return 0;
  }
  // Read once, so the year filter and both charts agree on today even if midnight passes at a
  // prompt.
  const platform::DateTime now = platform::now_local();
  chart_options o;
  o.colour = colour;
  o.dateformat = dateformat;
  o.year = now.year;
  o.month = now.month;
  o.day = now.day;
  charts ch(out, in_fd, colour, dateformat, hotkeys);
  const int node = choose_node(ch, cfg->NODE);
  if (node < 0) return 0;
  // Must start at zero, as count_usage only adds; the member initialisers see to that. It takes
  // about 60 KB, held on the heap.
  auto counts = std::make_unique<usage_counts>();
  if (!read_usage(ch, db, *counts, node, o)) return 0;
  out << month_chart(*counts, o);
  hour_charts(ch, *counts, o);
  out.flush();
  return 0;
}

}  // namespace tools
