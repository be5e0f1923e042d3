#pragma once
// The RJE database of a script: the @-names of a remote job's record over
// rje.dat.  A job's PID is a number like any other, shown and stored as it
// is; nothing here reaches a process through it.
#include <cstdint>
#include <span>
#include <string_view>

#include "common/rje_rec.h"
#include "script/db.h"

namespace script {

struct exec_run;

// As the argument of a statement, @TODAY of these two databases stands for
// today's "MM/DD/YYYY" date (a name of their tables with its own forms).
template <class Rec>
class dated_database : public record_database<Rec> {
 public:
  dated_database(RecordFile<Rec>& file, std::uint32_t today) : record_database<Rec>(file), today_(today) {}

 protected:
  [[nodiscard]] std::uint32_t today() const { return today_; }

 private:
  std::uint32_t today_;
};

class rje_database : public dated_database<rje_rec> {
 public:
  using dated_database::dated_database;
  [[nodiscard]] std::span<const db_name> names() const override;
  [[nodiscard]] std::span<const date_name> date_names() const override;
  [[nodiscard]] std::string_view file_name() const override { return "rje.dat"; }
  bool custom_literal(const db_name& name, std::string& out) override;
  void custom_log(const db_name& name, std::string& out) override;
};

void run_rje_pass(exec_run& run);

}  // namespace script
