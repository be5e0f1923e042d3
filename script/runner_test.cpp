// The runner in-process, with passes that note what they were given.
#include "script/runner.h"
#include "script/script_install_test.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "common/file_layer_hooks.h"
#include "common/node_config_io.h"
#include "common/remap.h"

namespace script {
namespace {

// Replaces the user and RJE passes with ones that note their call and then use skip_block, so the
// header loop goes on to the next group as after a real pass.
class Runner : public ScriptInstall {
 protected:
  void SetUp() override {
    ScriptInstall::SetUp();
    // The record files exist but are empty; the noting passes read no records from them.
    for (const char* f : {"user.dat", "user.key", "rje.dat"}) std::ofstream(dir_ + "/" + f);
    hooks_.user_pass = [this](exec_run& run) {
      passes_.push_back("USER " + std::to_string(run.userid));
      skip_block(run);
    };
    hooks_.rje_pass = [this](exec_run& run) {
      passes_.push_back("RJE at " + std::to_string(run.block_start));
      skip_block(run);
    };
    hooks_.reset_pass = [this](exec_run&) { ++resets_; };
    hooks_.scan_functions = [this](exec_run&) { ++scans_; };
  }
  int run(const std::string& script, std::vector<std::string> more = {}) {
    std::ofstream(dir_ + "/T.VEX", std::ios::binary) << script;
    // The name is given in lower case without extension, so each run also goes through
    // script_names, which turns "t" into "T.VEX".
    more.insert(more.begin(), dir_ + "/t");
    return tarnexec(more, &hooks_);
  }
  std::string group() const {
    return "#config_file:" + dir_ + "/tarninit.1\n#log_file:" + dir_ + "/log\n";
  }

  pass_hooks hooks_;
  std::vector<std::string> passes_;
  int resets_ = 0, scans_ = 0;
};

}  // namespace

TEST_F(Runner, StartNumberRestrictsAUserPassUnlessTheCommandLineGaveOne) {
  // Two groups in one script: the first has a start number, the second has none.
  const std::string script = group() + "#database:user\n#start 7\n#stop\n" + group() +
                             "#database:user\n#start\n#stop\n";
  EXPECT_EQ(run(script), 0);
  EXPECT_EQ(passes_, (std::vector<std::string>{"USER 7", "USER -1"}));
  passes_.clear();
  EXPECT_EQ(run(script, {"3"}), 0);
  // The command line's 3 wins over the 7 but holds for the first pass only; the second again sees
  // -1.
  EXPECT_EQ(passes_, (std::vector<std::string>{"USER 3", "USER -1"}));
  // Two runs of two passes each; the counters are not cleared between the runs.
  EXPECT_EQ(resets_, 4);
  EXPECT_EQ(scans_, 4);
  EXPECT_EQ(file_state().config.load(), nullptr);  // nothing left pointing into the run
}

TEST_F(Runner, APassBeginsBehindItsStartLine) {
  // The block start is the image position behind "#START": the three
  // header entries and the start line, each with its NUL.
  const std::string g = group();
  EXPECT_EQ(run(g + "#database:rje\n#start\nlog(\"a\")\n#stop\n"), 0);
  // Only lengths matter here, so the letter case of dir_ makes no difference. The last two entries
  // add 14 and 7 bytes.
  const std::size_t start = ("#CONFIG_FILE:" + dir_ + "/TARNINIT.1").size() + 1 +
                            ("#LOG_FILE:" + dir_ + "/LOG").size() + 1 +
                            std::string("#DATABASE:RJE").size() + 1 + std::string("#START").size() + 1;
  EXPECT_EQ(passes_, (std::vector<std::string>{"RJE at " + std::to_string(start)}));
}

}  // namespace script
