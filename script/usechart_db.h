#pragma once
// The USECHART database of a script: the @-names of a usage record over
// usechart.dat, and the session's length @TTLTIME computed from it.
#include <span>
#include <string_view>

#include "common/usage_rec.h"
#include "script/rje_db.h"

namespace script {

struct exec_run;

class usechart_database : public dated_database<usage_rec> {
 public:
  using dated_database::dated_database;
  [[nodiscard]] std::span<const db_name> names() const override;
  [[nodiscard]] std::span<const date_name> date_names() const override;
  [[nodiscard]] std::string_view file_name() const override { return "usechart.dat"; }
  bool custom_literal(const db_name& name, std::string& out) override;
  void custom_log(const db_name& name, std::string& out) override;
  void custom_assign(const db_name& name, std::string_view statement, std::string_view value) override;
};

void run_usechart_pass(exec_run& run);

}  // namespace script
