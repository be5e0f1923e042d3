#pragma once
// For the tools' tests: runs one of the built programs in a directory,
// its standard output and error kept in files there.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/process.h"
#include "platform/test_support.h"

namespace tools::testing {

struct RunResult {
  int code = -1;
  std::string out, err;
};

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void spit(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Runs PROGRAM with ARGS in DIR (its input from /dev/null, ENV added to
// its environment).
inline RunResult run_tool(const std::string& program, const std::vector<std::string>& args,
                          const std::string& dir, const std::vector<std::string>& env = {}) {
  using namespace platform;
  RunResult r;
  const std::string out_path = dir + "/.stdout", err_path = dir + "/.stderr";
  File in, out, err;
  const unsigned create = OPEN_ACTION_REPLACE_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW;
  const unsigned rw = OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE;
  EXPECT_EQ(os_open("/dev/null", OPEN_ACTION_OPEN_IF_EXISTS, OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE, in), 0);
  EXPECT_EQ(os_open(out_path, create, rw, out), 0);
  EXPECT_EQ(os_open(err_path, create, rw, err), 0);
  ProcessOptions opts;
  opts.inherit_as(in.fd(), 0).inherit_as(out.fd(), 1).inherit_as(err.fd(), 2);
  opts.cwd = dir;
  opts.env = env;
  opts.die_with_parent = true;
  std::vector<std::string> argv{platform::testing::program_path(program)};
  argv.insert(argv.end(), args.begin(), args.end());
  EXPECT_EQ(run_wait(argv, opts, r.code), 0);
  r.out = slurp(out_path);
  r.err = slurp(err_path);
  (void)os_delete(out_path);
  (void)os_delete(err_path);
  return r;
}

}  // namespace tools::testing
