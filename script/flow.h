#pragma once
// Control flow of a record block: brace levels with their condition stack,
// WHILE loops that go back to their own line, labels for GOTO, functions
// reached by CALL.  Statements are read line by line from the image; flow
// works by counting braces and moving the image position.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace script {

struct exec_run;
class binding;

// Levels nest at most this deep; deeper stops the run.
inline constexpr int DEPTH_MAX = 100;
inline constexpr std::size_t LABEL_MAX = 500;
inline constexpr std::size_t FUNCTION_MAX = 100;
inline constexpr int CALL_DEPTH_MAX = 100;
inline constexpr std::size_t FLOW_NAME_MAX = 30;

struct label_entry {
  std::string name;  // upper-cased, without ':'
  std::uint32_t position = 0;  // after its line
  int depth = 0;
};

struct function_entry {
  std::string name;
  std::uint32_t start = 0;  // after its FSTART: line
  std::uint32_t stop = 0;   // after its FSTOP: line; 0 until found
};

struct call_entry {
  std::uint32_t back = 0;  // after the CALL line
  int depth = 0;
  std::string name;
};

struct flow_state {
  int depth = 0;
  // Per level 1..DEPTH_MAX: mode 'I', 'E' or 'W'; outcome 'I', 'E', 'W' or
  // '0'.  A level is live when the two are equal.
  std::array<char, DEPTH_MAX + 1> mode{}, outcome{};
  std::array<std::uint32_t, DEPTH_MAX + 1> while_at{};
  // Levels 1..depth that are not live; the lines run when it is 0.
  int dead = 0;
  std::vector<label_entry> labels;
  std::vector<function_entry> functions;
  std::vector<call_entry> calls;

  [[nodiscard]] bool executing() const { return dead == 0; }
};

// Lines that run while every level is live; the run ends with "Error -
// Blocks nested too deeply" beyond DEPTH_MAX levels.
//
// A line IF( or WHILE( ending in '{' that does not run: one more level.
void open_dead_level(exec_run& run);
// "}ELSE{".
void else_branch(exec_run& run);
// A line ending in '}'.
void close_level(exec_run& run);
// IF( and WHILE( lines that run; LINE_START is the image position of the
// line, KEY names it for the evaluation's store (binding::evaluate).
void if_statement(exec_run& run, binding& bind, const std::string& line, std::uint32_t key);
void while_statement(exec_run& run, binding& bind, const std::string& line, std::uint32_t line_start,
                     std::uint32_t key);

// A block on one line, IF(...){...} or WHILE(...){...}: the position of
// the "){" that opens it (the first outside quotes), npos for any other
// line.
[[nodiscard]] std::size_t one_line_block_open(std::string_view line);
// A line IF(...){...} or WHILE(...){...} as the lines it stands for: the
// opening line, the statements of its body (an ELSE branch's "}ELSE{"
// between them) and the closing brace.  Any other line as it is.
[[nodiscard]] std::vector<std::string> block_lines(const std::string& line);

// The labels of the block from the script position to its #STOP; the
// position is kept.  Each record loop calls it before its first record.
void scan_labels(exec_run& run);
void add_label(exec_run& run, const std::string& name, std::uint32_t position, int depth);
// A line GOTO... that runs.
void goto_statement(exec_run& run, const std::string& line);

// The functions of the block from run.block_start (at every #START); the
// call stack emptied.
void scan_functions(exec_run& run);
// FSTART:name met by the loop: on behind the function's FSTOP: line.
void skip_function_body(exec_run& run, const std::string& name);
// CALL(...) that runs (its argument substituted by BIND).
void call_statement(exec_run& run, binding& bind, const std::string& line);
// Back from the function on top of the call stack; NAME, when not empty,
// must be its name (else nothing happens).
void return_from_function(exec_run& run, const std::string& name);
// RETURN(n): @RESULTCODE = n, then back.
void return_value_statement(exec_run& run, binding& bind, const std::string& line);

}  // namespace script
