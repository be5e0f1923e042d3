// The demo installation as run-demo lays it out and starts it again: a
// second start keeps what the first one left (users, messages, logs, the
// compiled nodes) and compiles only a STARTUP file put into it; asked
// afresh, it lays the demo out anew.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

const fs::path SRC = TARN_SOURCE_DIR;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const fs::path& p, const std::string& data) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << data;
}

class DemoInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string t = (fs::temp_directory_path() / "demo_install_XXXXXX").string();
    ASSERT_NE(mkdtemp(t.data()), nullptr);
    root_ = t;
    work_ = root_ / "w";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // Runs a script of scripts/ with ARGS; answers its exit code, its
  // output in out_.
  int script(const std::string& name, const std::string& args) {
    std::string cmd = "bash '" + (SRC / "scripts" / name).string() + "' " + args + " 2>&1";
    out_.clear();
    std::FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out_.append(buf, n);
    int st = pclose(p);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  int make_demo(const std::string& flag) {
    std::string bin = fs::path(MAKETARN_BIN).parent_path().string();
    return script("make-demo", flag + " '" + bin + "' '" + work_.string() + "'");
  }

  fs::path root_, work_;
  std::string out_;
};

}  // namespace

TEST_F(DemoInstall, StartedAgainKeepsItsDataAndCompilesOnlyWhatWasPutIn) {
  ASSERT_EQ(make_demo("--keep"), 0) << out_;  // nothing there yet: laid out
  const fs::path bbs = work_ / "bbs";
  ASSERT_TRUE(fs::exists(bbs / "TARNINIT.1")) << out_;
  EXPECT_FALSE(fs::exists(bbs / "STARTUP.1"));
  EXPECT_TRUE(fs::is_symlink(bbs / "maketarn"));
  const std::string record = read_file(bbs / "TARNINIT.1");

  // What running the demo leaves behind.
  const fs::path left[] = {work_ / "data/users/USER.DAT", work_ / "data/logs/ACTIVITY.1",
                           bbs / "usechart.dat", work_ / "run/leftover"};
  for (const auto& f : left) write_file(f, "kept");
  ASSERT_EQ(make_demo("--keep"), 0) << out_;
  for (const auto& f : left) EXPECT_EQ(read_file(f), "kept") << f;
  EXPECT_TRUE(read_file(bbs / "TARNINIT.1") == record);

  // The operator's edit of one node is compiled; the others stay.
  const std::string node17 = read_file(bbs / "TARNINIT.17");
  std::string startup = read_file(SRC / "demo/bbs/STARTUP.1");
  std::size_t at = startup.find("\nBBS_NAME:");
  ASSERT_NE(at, std::string::npos);
  startup.replace(at + 1, startup.find('\n', at + 1) - at - 1, "BBS_NAME: Renamed Board");
  write_file(bbs / "STARTUP.1", startup);
  ASSERT_EQ(make_demo("--keep"), 0) << out_;
  EXPECT_FALSE(fs::exists(bbs / "STARTUP.1"));
  EXPECT_NE(read_file(bbs / "TARNINIT.1").find("Renamed Board"), std::string::npos);
  EXPECT_TRUE(read_file(bbs / "TARNINIT.17") == node17);
  for (const auto& f : left) EXPECT_EQ(read_file(f), "kept") << f;

  // An edit that does not compile stops the start and says why.
  write_file(bbs / "STARTUP.1", startup + "NO_SUCH: 1\n");
  EXPECT_NE(make_demo("--keep"), 0);
  EXPECT_NE(out_.find("Unrecognized Keyword"), std::string::npos) << out_;
  EXPECT_TRUE(fs::exists(bbs / "STARTUP.1"));

  // Afresh: the demo as shipped.
  ASSERT_EQ(make_demo(""), 0) << out_;
  EXPECT_TRUE(read_file(bbs / "TARNINIT.1") == record);
  EXPECT_FALSE(fs::exists(bbs / "STARTUP.1"));
  for (const auto& f : left) EXPECT_FALSE(fs::exists(f)) << f;
}

TEST_F(DemoInstall, RunDemoRefusesAnUnknownFlag) {
  EXPECT_EQ(script("run-demo", "--no-such-flag"), 2);
  EXPECT_NE(out_.find("--fresh"), std::string::npos) << out_;
}
