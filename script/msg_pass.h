#pragma once
// The MSG database of a script: the @-names of a message record and the
// record loop over the msg.dat of a base.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/msg_rec.h"
#include "script/vars.h"

namespace script {

struct exec_run;

// The MSG binding: a message record and the script's variables.
struct msg_binding {
  msg_rec& rec;
  script_vars& vars;
  std::uint32_t today;

  // Turns a condition (CONDITION set) or an assignment into plain text
  // with the names replaced and the arithmetic folded; an assignment is
  // then stored.  1 for a blank text (nothing done), else 0.
  int evaluate(std::string& statement, bool condition);
  // Replaces the name at AT of TEXT by its literal; false when none starts
  // there.
  bool substitute(std::string& text, std::size_t at);
  // The output text of a LOG argument list.
  [[nodiscard]] std::string log_format(std::string_view args);
  // Stores @NAME=value.
  void assign(std::string_view statement);

 private:
  // substitute; the literal's length, npos when no name starts at AT.
  std::size_t substituted(std::string& text, std::size_t at);
};

// The record loop of a MSG pass over run.msg_dat.
void run_msg_pass(exec_run& run);

}  // namespace script
