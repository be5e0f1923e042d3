/*
 * Steers which script line runs next: nested IF and WHILE blocks, GOTO labels and function calls.
 * Jumps are seeks in run.image, and the open blocks are a stack of levels in run.flow, kept
 * together with a count of the dead ones. scan_labels() and scan_functions() have to fill their
 * tables before GOTO and CALL look names up, and a call saves both the position and the block
 * depth for its return.
 */
#include "script/flow.h"

#include <algorithm>

#include "common/ftext.h"
#include "common/text.h"
#include "script/db.h"
#include "script/runner.h"

namespace script {
namespace {

// A single = is not listed, so IF(@LEVEL=1){ ends the run for lack of a comparator.
constexpr std::string_view COMPARISONS[] = {"==", ">=", "<=", "!=", ">", "<", "~"};

// A level runs while its two letters agree. A true IF is I/I and a false one I/E; an else sets the
// mode to E, which swaps the two cases. A false WHILE is W/0, and 0 is no mode, so it stays dead.
bool live(const flow_state& f, int d) { return f.mode[std::size_t(d)] == f.outcome[std::size_t(d)]; }

// The depth set from outside (GOTO, RETURN): the dead levels counted again.
void set_depth(flow_state& f, int depth) {
  // Levels up to DEPTH keep the letters they last held; the count of dead ones is made anew, since
  // the jump may have left or entered some.
  f.depth = depth;
  f.dead = 0;
  for (int d = 1; d <= f.depth; ++d)
    if (!live(f, d)) ++f.dead;
}

[[noreturn]] void fail_line(exec_run& run, const char* format) {
  fail(run, str_printf(format, current_line_number(run)));
}

// One more level, MODE and OUTCOME; deeper than DEPTH_MAX ends the run.
void push_level(exec_run& run, char mode, char outcome) {
  flow_state& f = run.flow;
  if (f.depth >= DEPTH_MAX) fail_line(run, "Error - Blocks nested too deeply in line %u");
  ++f.depth;
  f.mode[std::size_t(f.depth)] = mode;
  f.outcome[std::size_t(f.depth)] = outcome;
  if (mode != outcome) ++f.dead;
}

// The condition between KEYWORD and the last ')', without '(' and ')',
// evaluated; false when it holds no comparator.
bool condition_holds(binding& bind, const std::string& line, std::size_t keyword, std::uint32_t key,
                     bool& has_comparator) {
  // For IF(@LEVEL==1){ with KEYWORD 3 the last ) is at 12, so nine characters are taken:
  // @LEVEL==1. A missing or misplaced ) gives an empty condition, which the callers report as
  // lacking a comparator.
  const std::size_t close = line.rfind(')');
  std::string c = line.substr(keyword, close == std::string::npos || close < keyword ? 0 : close - keyword);
  c.erase(std::remove_if(c.begin(), c.end(), [](char ch) { return ch == '(' || ch == ')'; }), c.end());
  marked_text m;
  (void)bind.evaluate(m, std::move(c), true, key);
  has_comparator = std::any_of(std::begin(COMPARISONS), std::end(COMPARISONS),
                               [&m](std::string_view op) { return m.find(op) != std::string::npos; });
  return has_comparator && compare_condition(std::move(m)) == 1;
}

}  // namespace

// Opens a block without evaluating its condition. An else would make this level live, so the code
// after it stays skipped only if a level around it is dead.
void open_dead_level(exec_run& run) { push_level(run, 'I', 'E'); }

void else_branch(exec_run& run) {
  flow_state& f = run.flow;
  if (f.depth <= 0) return;
  const bool was = live(f, f.depth);
  f.mode[std::size_t(f.depth)] = 'E';
  // The count moves just when the state flips: I/I becomes E/I and adds one, I/E becomes E/E and
  // takes one away. A second else on the same level changes nothing.
  if (was != live(f, f.depth)) f.dead += was ? 1 : -1;
}

void close_level(exec_run& run) {
  flow_state& f = run.flow;
  if (f.depth <= 0) fail(run, "Brace imbalance - Aborting program");
  // A running loop goes back to its WHILE line. The level is still removed below, because that
  // statement pushes a new one when it is read again.
  if (f.mode[std::size_t(f.depth)] == 'W' && f.outcome[std::size_t(f.depth)] == 'W' && f.executing())
    run.image.seek(f.while_at[std::size_t(f.depth)]);
  // live() reads the level about to go, so the count is corrected before the depth drops.
  if (!live(f, f.depth)) --f.dead;
  --f.depth;
}

void if_statement(exec_run& run, binding& bind, const std::string& line, std::uint32_t key) {
  if (line.find("){") == std::string::npos) fail_line(run, "Syntax Error in \"IF\" statement - line %u");
  bool comparator = false;
  const bool holds = condition_holds(bind, line, 3, key, comparator);
  if (!comparator) fail_line(run, "Error: Invalid or missing comparator in IF statement - line %u");
  push_level(run, 'I', holds ? 'I' : 'E');
}

void while_statement(exec_run& run, binding& bind, const std::string& line, std::uint32_t line_start,
                     std::uint32_t key) {
  if (line.find("){") == std::string::npos) fail_line(run, "Syntax Error in \"WHILE\" statement - line %u");
  bool comparator = false;
  const bool holds = condition_holds(bind, line, 6, key, comparator);
  if (!comparator) fail_line(run, "Error: Invalid or missing comparator in WHILE statement - line %u");
  push_level(run, 'W', holds ? 'W' : '0');
  if (holds) run.flow.while_at[std::size_t(run.flow.depth)] = line_start;
}

// Returns the place of the ) in the first ){ outside quotes, so a quoted ){ in the condition does
// not split the line.
std::size_t one_line_block_open(std::string_view line) {
  if ((!line.starts_with("IF(") && !line.starts_with("WHILE(")) || !line.ends_with('}')) return std::string_view::npos;
  bool quoted = false;
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    else if (!quoted && line[i] == ')' && line[i + 1] == '{') return i;
  }
  return std::string_view::npos;
}

std::vector<std::string> block_lines(const std::string& line) {
  const std::size_t open = one_line_block_open(line);
  if (open == std::string::npos) return {line};
  std::vector<std::string> out{line.substr(0, open + 2)};
  // The 3 covers the ){ in front and the } at the end: IF(@LEVEL==1){@ID=2} has 20 characters and
  // open is 12, so the body is the 5 characters @ID=2.
  const std::string body = line.substr(open + 2, line.size() - open - 3);
  // The body's parts, split at the "}ELSE{" of this level.
  std::size_t from = 0;
  int depth = 0;
  bool quoted = false;
  auto part = [&](std::size_t to) {
    if (to > from)
      for (std::string& l : block_lines(body.substr(from, to - from))) out.push_back(std::move(l));
  };
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    // An else at depth 0 belongs to this block; one in a nested block stays in the body and is
    // split by the recursive call. Adding 5, plus the loop's own step, passes its six characters.
    if (depth == 0 && body.compare(i, 6, "}ELSE{") == 0) {
      part(i);
      out.push_back("}ELSE{");
      from = i + 6;
      i += 5;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}') {
      --depth;
    }
  }
  part(body.size());
  out.push_back("}");
  return out;
}

void scan_labels(exec_run& run) {
  flow_state& f = run.flow;
  f.labels.clear();
  const std::uint32_t kept = run.image.tell();
  int depth = 0;
  std::string line;
  while (run.image.read_line(line, 100) > 0) {
    normalise_line(line);
    upper_statement(line);
    if (line.find('"') == std::string::npos) remove_spaces(line);
    if (line.starts_with("#STOP")) break;
    if (is_blank(line) || line[0] == '!') continue;
    // An else closes one block and opens another, and a one-line block closes itself, so neither
    // changes the depth.
    if (line.starts_with("}ELSE{") || one_line_block_open(line) != std::string::npos) continue;
    if (line.ends_with('{')) ++depth;
    else if (line.ends_with('}') && depth > 0) --depth;
    else if (line.ends_with(':')) {
      const std::string name = line.substr(0, line.size() - 1);
      if (name.size() > FLOW_NAME_MAX) fail(run, line + " - label exceeds 30 characters");
      // The position after reading is the line below the label, where GOTO resumes. The depth goes
      // with it so that the block stack can be set to match.
      add_label(run, name, run.image.tell(), depth);
    }
  }
  run.image.seek(kept);
}

void add_label(exec_run& run, const std::string& name, std::uint32_t position, int depth) {
  std::vector<label_entry>& labels = run.flow.labels;
  std::string upper = name;
  upper_string(upper);
  for (const label_entry& l : labels)
    if (l.name == upper) fail(run, name + " - Duplicate Label");
  if (labels.size() >= LABEL_MAX) fail(run, str_printf("Error: %d label maximum!", int(LABEL_MAX)));
  labels.push_back({upper, position, depth});
}

void goto_statement(exec_run& run, const std::string& line) {
  if (line.size() <= 4 || line[4] != '(') fail_line(run, "Label of 'GOTO' statement not in parens in line %u");
  std::string name = line.substr(4);
  name.erase(std::remove_if(name.begin(), name.end(), [](char c) { return c == '(' || c == ')'; }), name.end());
  if (name.ends_with(':')) name.pop_back();
  flow_state& f = run.flow;
  for (const label_entry& l : f.labels) {
    // Labels are stored in upper case and compared as they are, so the statement has to arrive in
    // upper case.
    if (l.name != name) continue;
    run.image.seek(l.position);
    set_depth(f, l.depth);
    return;
  }
  fail(run, str_printf("%s - Label not found! Line %u", name.c_str(), current_line_number(run)));
}

void scan_functions(exec_run& run) {
  flow_state& f = run.flow;
  f.functions.clear();
  f.calls.clear();
  run.image.seek(run.block_start);
  std::string line;
  while (run.image.read_line(line, 121) > 0) {
    if (line.starts_with("#STOP")) break;
    if (line.starts_with("FSTART:")) {
      const std::string name = line.substr(7);
      if (f.functions.size() >= FUNCTION_MAX)
        fail(run, str_printf("Error: limit of %d functions exceeded", int(FUNCTION_MAX)));
      if (name.size() > FLOW_NAME_MAX) fail(run, str_printf("Error: Function name \"%s\" exceeds 30 chars", name.c_str()));
      for (const function_entry& e : f.functions)
        if (e.name == name) fail(run, str_printf("Duplicate Function Name: \"%s\"", name.c_str()));
      // 0 marks a function still without its FSTOP. The last loop can rely on it, because the
      // position after a line read is above 0.
      f.functions.push_back({name, run.image.tell(), 0});
    } else if (line.starts_with("FSTOP:")) {
      const std::string name = line.substr(6);
      auto e = std::find_if(f.functions.begin(), f.functions.end(), [&](const function_entry& x) { return x.name == name; });
      if (e == f.functions.end()) fail(run, str_printf("Error: Matching FSTART not found for FSTOP:%s", name.c_str()));
      e->stop = run.image.tell();
    }
  }
  run.image.seek(run.block_start);
  for (const function_entry& e : f.functions)
    if (e.stop == 0) fail(run, str_printf("Error: FSTOP not found for Function \"%s\"", e.name.c_str()));
}

void skip_function_body(exec_run& run, const std::string& name) {
  for (const function_entry& e : run.flow.functions)
    if (e.name == name) {
      run.image.seek(e.stop);
      return;
    }
  flush_progress(run);
  error_line("Error: Function Stop not found!");
  fail(name);
}

void call_statement(exec_run& run, binding& bind, const std::string& line) {
  std::string arg = line.substr(5);
  const std::size_t close = arg.find(')');
  if (close == std::string::npos) fail(run, str_printf("Syntax Error: Left ')' missing: \"%s\"", line.c_str()));
  arg.resize(close);
  // A name becomes its value first, which for a text comes in quotes, so the quotes are stripped
  // after this and not before.
  if (arg.starts_with('@')) (void)bind.substitute(arg, 0);
  if (arg.starts_with('"')) {
    arg.erase(0, 1);
    arg = arg.substr(0, arg.find('"'));
  }
  upper_string(arg);
  flow_state& f = run.flow;
  auto e = std::find_if(f.functions.begin(), f.functions.end(), [&](const function_entry& x) { return x.name == arg; });
  if (e == f.functions.end()) {
    flush_progress(run);
    error_line("Error: Function not Found");
    fail(arg);
  }
  if (f.calls.size() >= std::size_t(CALL_DEPTH_MAX)) fail(run, "Maximum function call nesting exceeded!");
  // The return position has to be saved before the seek. The depth is kept so that a return out of
  // open blocks drops them.
  f.calls.push_back({run.image.tell(), f.depth, arg});
  run.image.seek(e->start);
}

void return_from_function(exec_run& run, const std::string& name) {
  flow_state& f = run.flow;
  if (f.calls.empty()) fail(run, "Return from function without call!");
  // A name other than the innermost call's is ignored, while an empty one returns from whichever
  // call is innermost.
  if (!name.empty() && name != f.calls.back().name) return;
  const call_entry back = f.calls.back();
  f.calls.pop_back();
  run.image.seek(back.back);
  set_depth(f, back.depth);
}

void return_value_statement(exec_run& run, binding& bind, const std::string& line) {
  std::string arg = line.substr(7);
  if (arg.starts_with('@')) (void)bind.substitute(arg, 0);
  arg = arg.substr(0, arg.find(')'));
  run.vars.resultcode = std::int16_t(read_number(arg));
  return_from_function(run, "");
}

}  // namespace script
