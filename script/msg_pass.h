#pragma once
// The MSG database of a script: the @-names of a message record over the
// msg.dat of a base.
#include <span>
#include <string_view>

#include "common/msg_rec.h"
#include "script/db.h"

namespace script {

struct exec_run;

class msg_database : public record_database<msg_rec> {
 public:
  using record_database::record_database;
  [[nodiscard]] std::span<const db_name> names() const override;
  [[nodiscard]] std::span<const date_name> date_names() const override;
  [[nodiscard]] std::string_view file_name() const override { return "msg.dat"; }
};

// The record loop of a MSG pass over run.msg_dat.
void run_msg_pass(exec_run& run);

}  // namespace script
