#include "script/flow.h"

#include <algorithm>

#include "common/text.h"
#include "script/db.h"
#include "script/runner.h"

namespace script {
namespace {

constexpr std::string_view COMPARISONS[] = {"==", ">=", "<=", "!=", ">", "<", "~"};

bool live(const flow_state& f, int d) { return f.mode[std::size_t(d)] == f.outcome[std::size_t(d)]; }

// One more level, MODE and OUTCOME; deeper than DEPTH_MAX ends the run.
void push_level(exec_run& run, char mode, char outcome) {
  flow_state& f = run.flow;
  if (f.depth >= DEPTH_MAX)
    fail(str_printf("Error - Blocks nested too deeply in line %u", current_line_number(run)));
  ++f.depth;
  f.mode[std::size_t(f.depth)] = mode;
  f.outcome[std::size_t(f.depth)] = outcome;
  if (mode != outcome) ++f.dead;
}

// The condition between KEYWORD and the last ')', without '(' and ')',
// evaluated; false when it holds no comparator.
bool condition_holds(binding& bind, const std::string& line, std::size_t keyword, std::uint32_t key,
                     bool& has_comparator) {
  const std::size_t close = line.rfind(')');
  std::string c = line.substr(keyword, close == std::string::npos || close < keyword ? 0 : close - keyword);
  c.erase(std::remove_if(c.begin(), c.end(), [](char ch) { return ch == '(' || ch == ')'; }), c.end());
  (void)bind.evaluate(c, true, key);
  has_comparator = std::any_of(std::begin(COMPARISONS), std::end(COMPARISONS),
                               [&c](std::string_view op) { return c.find(op) != std::string::npos; });
  return has_comparator && compare_condition(c) == 1;
}

}  // namespace

void open_dead_level(exec_run& run) { push_level(run, 'I', 'E'); }

void else_branch(exec_run& run) {
  flow_state& f = run.flow;
  if (f.depth <= 0) return;
  const bool was = live(f, f.depth);
  f.mode[std::size_t(f.depth)] = 'E';
  if (was != live(f, f.depth)) f.dead += was ? 1 : -1;
}

void close_level(exec_run& run) {
  flow_state& f = run.flow;
  if (f.depth <= 0) fail("Brace imbalance - Aborting program");
  if (f.mode[std::size_t(f.depth)] == 'W' && f.outcome[std::size_t(f.depth)] == 'W' && f.executing())
    run.image.seek(f.while_at[std::size_t(f.depth)]);
  if (!live(f, f.depth)) --f.dead;
  --f.depth;
}

void if_statement(exec_run& run, binding& bind, const std::string& line, std::uint32_t line_start) {
  if (line.find("){") == std::string::npos)
    fail(str_printf("Syntax Error in \"IF\" statement - line %u", current_line_number(run)));
  bool comparator = false;
  const bool holds = condition_holds(bind, line, 3, line_start, comparator);
  if (!comparator)
    fail(str_printf("Error: Invalid or missing comparator in IF statement - line %u", current_line_number(run)));
  push_level(run, 'I', holds ? 'I' : 'E');
}

void while_statement(exec_run& run, binding& bind, const std::string& line, std::uint32_t line_start) {
  if (line.find("){") == std::string::npos)
    fail(str_printf("Syntax Error in \"WHILE\" statement - line %u", current_line_number(run)));
  bool comparator = false;
  const bool holds = condition_holds(bind, line, 6, line_start, comparator);
  if (!comparator)
    fail(str_printf("Error: Invalid or missing comparator in WHILE statement - line %u", current_line_number(run)));
  push_level(run, 'W', holds ? 'W' : '0');
  if (holds) run.flow.while_at[std::size_t(run.flow.depth)] = line_start;
}

}  // namespace script
