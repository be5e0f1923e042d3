#pragma once
// The one road to outside programs (archivers, the ANSI scanner): an
// argument vector, never a shell; the program looked for in the
// configured folder first and then along PATH; standard input and output
// from and to files the caller names; a time limit that ends a program
// that hangs, with everything it started.
#include <string>
#include <vector>

inline constexpr int OUTSIDE_TIME_LIMIT_MS = 120000;

struct outside_run {
  std::string program_dir;  // looked in first for the program ("X.EXE" runs X)
  std::string stdin_path;   // empty: nothing to read (the null device)
  std::string stdout_path;  // created anew; empty: the null device
  bool quiet_errors = false;  // standard error to the null device, not with the output
  std::string cwd;          // empty: this process's
  int time_limit_ms = OUTSIDE_TIME_LIMIT_MS;
};

struct outside_result {
  int rc = 0;          // 0 the program ran; else the system's code (2: not found)
  int exit_code = -1;  // its exit code when it ran to its end
  bool timed_out = false;
  std::string program;  // the file that was run, or looked for
};

// Runs ARGV (its first word the program) as HOW says and waits for it.
[[nodiscard]] outside_result run_outside(const std::vector<std::string>& argv, const outside_run& how);
// The file ARGV's program names: in PROGRAM_DIR when it is there (any
// case, ".EXE" dropped), else the bare name for a PATH search.
[[nodiscard]] std::string outside_program_path(const std::string& program, const std::string& program_dir);

struct archive_table;
// Streams the member MEMBER (any case) of ARCHIVE into OUT_PATH through
// the type's extract command; the archive's own names and paths never
// choose where anything is written.  A member the archive does not hold
// leaves OUT_PATH empty and answers the program's exit code.
[[nodiscard]] outside_result extract_member(archive_table& table, const std::string& archive, const std::string& member,
                                            const std::string& out_path, outside_run how);
