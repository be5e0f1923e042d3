// getqil's checks before any transfer, and the console's copy prompt at
// the end of its input.
#include "offline/getqil/getqil.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/node_config.h"
#include "common/node_config_io.h"
#include "common/rje_archive.h"
#include "tools/tool_test_support.h"

namespace offline {
namespace {

using platform::testing::has;
using tools::testing::run_tool;
using tools::testing::RunResult;

// A node in a temporary directory with a saved configuration and an older packet for ID 5. The
// text "waiting" shows afterwards whether a run got as far as deleting that packet.
struct Node {
  platform::testing::TempRuntime tmp;
  std::string work = tmp / "work", cfg_path = tmp / "TARNINIT.1";
  Node() {
    std::filesystem::create_directories(work);
    auto cfg = std::make_unique<node_config>();
    // The loader checks the version, so without this the runs would stop before they reached the
    // arguments.
    set_config_text(cfg->TARN_VERSION, TARN_VERSION_TEXT);
    set_config_text(cfg->WORK_DIR, work);
    EXPECT_EQ(save_node_config(cfg_path, *cfg), 0u);
    tools::testing::spit(work + "/ID5.QIL", "waiting");
  }
  // Puts the configuration's path before REST. An empty CALLER leaves the variable unset, which
  // lets any ID through.
  RunResult run(const std::vector<std::string>& rest, const std::string& caller = "") {
    std::vector<std::string> args{cfg_path};
    args.insert(args.end(), rest.begin(), rest.end());
    std::vector<std::string> env;
    if (!caller.empty()) env.push_back(std::string(CALLER_ID_ENV) + "=" + caller);
    return run_tool("getqil", args, tmp.path, env);
  }
};

// Each row is valid up to the argument it tests, so the message belongs to that one. Node 18 is
// one past the highest. In the last two rows the arguments are all good and only the caller's ID
// stops the run.
TEST(Getqil, BadArgumentsAndAnotherCallersIdAreRefusedBeforeAnythingIsTouched) {
  Node n;
  struct row {
    std::vector<std::string> args;
    std::string caller, says;
  } rows[] = {
      {{"-1", "1", "L", "X", "0"}, "", "Invalid ID '-1'"},
      {{"5", "0", "L", "X", "0"}, "", "Invalid Node# '0'"},
      {{"5", "18", "L", "X", "0"}, "", "Invalid Node# '18'"},
      {{"5", "1", "Q", "X", "0"}, "", "Invalid TYPE 'Q'"},
      {{"5", "1", "L", "q", "0"}, "", "Invalid Protocol Identifier 'q'"},
      {{"5", "1", "L", "X", "x1"}, "", "Invalid ComHandle 'x1'"},
      {{"5", "1", "L", "X", "0"}, "6", "it may not take the packet of ID /5"},
      {{"5", "1", "L", "X", "0"}, "261x", "this program runs for ID /?"},
  };
  for (const row& r : rows) {
    RunResult out = n.run(r.args, r.caller);
    EXPECT_EQ(out.code, 1) << r.says;
    EXPECT_TRUE(has(out.out, r.says)) << r.says << "\n" << out.out;
    // The packet is still there because every refusal comes before the delete.
    EXPECT_EQ(tools::testing::slurp(n.work + "/ID5.QIL"), "waiting") << r.says;
  }
}

// Small letters for type and protocol are accepted. With no input the prompt gets no answer and
// counts as skipped, and the code is 1 because 65535 is kept for modem transfers.
TEST(Getqil, TheCopyPromptEndsAtTheEndOfInput) {
  Node n;
  RunResult out = n.run({"5", "1", "l", "x", "0"}, "5");  // input: /dev/null
  EXPECT_EQ(out.code, 1);
  EXPECT_TRUE(has(out.out, "Copy \"ID5.QIL\" from [d:][path]filename[.ext] => ")) << out.out;
  EXPECT_TRUE(has(out.out, "Skipped!")) << out.out;
  EXPECT_TRUE(has(out.out, "Upload of \"ID5.QIL\" Failed or Cancelled")) << out.out;
  EXPECT_FALSE(std::filesystem::exists(n.work + "/ID5.QIL"));  // the old one went first
}

}  // namespace
}  // namespace offline
