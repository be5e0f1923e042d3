#pragma once
// The FILE database of a script: the @-names of a file record over the
// file.dat of a base.
#include <span>
#include <string_view>

#include "common/file_rec.h"
#include "script/db.h"

namespace script {

struct exec_run;

class file_database : public record_database<file_rec> {
 public:
  using record_database::record_database;
  [[nodiscard]] std::span<const db_name> names() const override;
  [[nodiscard]] std::span<const date_name> date_names() const override;
  [[nodiscard]] std::string_view file_name() const override { return "file.dat"; }
  bool custom_literal(const db_name& name, std::string& out) override;
  void custom_log(const db_name& name, std::string& out) override;
  void custom_assign(const db_name& name, std::string_view statement, std::string_view value) override;
};

void run_file_pass(exec_run& run);

}  // namespace script
