// tarnexec over the demo installation as make-demo lays it out, with the
// message and file bases basemaker compiles from the demo's BASES.TXT.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/test_support.h"
#include "tools/tool_test_support.h"

namespace fs = std::filesystem;

namespace {

class DemoBases : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string t = (fs::temp_directory_path() / "tarnexec_demo_XXXXXX").string();
    ASSERT_NE(mkdtemp(t.data()), nullptr);
    root_ = t;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path root_;
};

}  // namespace

TEST_F(DemoBases, AllBasesFormsVisitEachBaseOnceInOrder) {
  const std::string bin = fs::path(platform::testing::program_path("tarnexec")).parent_path().string();
  const fs::path work = root_ / "demo";
  platform::ProcessOptions opts;
  opts.die_with_parent = true;
  int code = -1;
  ASSERT_EQ(platform::run_wait({"bash", std::string(TARN_SOURCE_DIR) + "/scripts/make-demo", bin,
                                work.string()},
                               opts, code),
            0u);
  ASSERT_EQ(code, 0);
  const fs::path bbs = work / "bbs";
  ASSERT_TRUE(fs::exists(bbs / "msgbase.vln"));
  ASSERT_TRUE(fs::exists(bbs / "filebase.vln"));
  // The databases of base 0 and of the bases that name their own file;
  // the second base of each kind keeps its records in base 0's file.
  for (const fs::path& f : {bbs / "msg.dat", bbs / "file.dat", work / "data" / "talk.dat",
                            work / "data" / "utils.dat"})
    tools::testing::spit(f.string(), "");
  const std::string group = "#config_file: tarninit.1\r\n#log_file: stdout\r\n";
  const std::string block = "#start\r\n#stop\r\n";
  tools::testing::spit((bbs / "BASES.VEX").string(),
                       group + "#database: msg*\r\n" + block + group + "#database: file*\r\n" +
                           block + group + "#database: msg2\r\n" + block + group +
                           "#database: file1\r\n" + block);
  const std::vector<std::string> env{"TARN_RUNTIME=" + (work / "run").string(),
                                     "TARN_DRIVES=C=" + work.string()};
  tools::testing::RunResult r = tools::testing::run_tool("tarnexec", {"bases"}, bbs.string(), env);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "TARNEXEC - Version 6.00D2\r\n\r\n"
            "\r\nProcessing MSG database\r\n                              \r"
            "\r\n\r\n\r\nProcessing MSG database \"C:\\data\\talk.dat\"\r\n                              \r"
            "\r\n\r\n"
            "\r\nProcessing FILE database\r\n                              \r"
            "\r\n\r\n\r\nProcessing FILE database \"C:\\data\\utils.dat\"\r\n                              \r"
            "\r\n\r\n"
            "\r\nProcessing MSG database\r\n                              \r\r\n\r\n"
            "\r\nProcessing FILE database\r\n                              \r\r\n\r\n");
  // A base whose file is missing is passed over in the '*' form and
  // refused in the single form.
  fs::remove(work / "data" / "utils.dat");
  r = tools::testing::run_tool("tarnexec", {"bases"}, bbs.string(), env);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("\r\nProcessing FILE database\r\n                              \r\r\n\r\n\r\n\r\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "Error opening database in line 18\r\n");
}
