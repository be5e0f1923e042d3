/*
 * Runs the vinstall tool on throwaway installations and checks the directories it makes, the
 * messages it prints and the shell scripts it writes. A Site supplies the temporary tree and the
 * drive map; a test fills it with configurations, starts the tool with bbs as its working
 * directory, and then reads the vnode scripts or runs them with sh. The distribution has to be in
 * place before a script is run, because the script copies from it. vinstall itself does its work
 * without one, as the link and version tests show.
 */
#include "tools/vinstall.h"

#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "common/node_config.h"
#include "common/node_config_io.h"
#include "tools/tool_test_support.h"

namespace tools {
namespace {

using platform::testing::has;
using platform::testing::TempRuntime;
using testing::run_tool;
using testing::slurp;
using testing::spit;

namespace fs = std::filesystem;

// An installation to be: the configurations in bbs/, drive C: in root/,
// drive A: (the distribution) in dist/.
struct Site {
  // Has to stay the first member: the paths below are built from it, and members are initialised
  // in the order they are declared.
  TempRuntime tmp;
  std::string bbs = tmp / "bbs", root = tmp / "root", dist = tmp / "dist";
  // With this map a configured C:\one becomes the directory one under root, and A: is where the
  // scripts look for the distribution.
  std::vector<std::string> env{"TARN_DRIVES=C=" + root + ";A=" + dist};
  Site() {
    // Only bbs and root are made here; dist comes into being when a test calls distribution().
    fs::create_directories(bbs);
    fs::create_directories(root);
  }
  // A fake distribution: one file in each folder, the program archive.
  void distribution() {
    // Each file holds the name of its own folder, so the content of a copy shows which folder it
    // came from.
    for (const char* sub : {"pgm_dir", "ses_dir", "bul_dir", "mnu_dir", "hlp_dir", "dsp_dir", "ext_dir", "rje_dir"}) {
      fs::create_directories(dist + "/vorlan/" + sub);
      spit(dist + "/vorlan/" + sub + "/" + sub + ".txt", sub);
    }
    const std::string pgm = dist + "/vorlan/pgm_dir/";
    spit(pgm + "tarn.exe", "program");
    spit(pgm + "announce.1", "announce");
    spit(pgm + "tarn.ico", "icon");
    spit(tmp / "inside.txt", "from the archive");
    // zip runs inside tmp so that the archive holds the bare name inside.txt, without a path. The
    // loose file is removed afterwards, so an inside.txt seen later can only have been unpacked.
    // ASSERT_EQ also obliges this helper to return void.
    ASSERT_EQ(std::system(("cd '" + tmp.path + "' && zip -q '" + pgm + "pgm_dir.zip' inside.txt").c_str()), 0);
    fs::remove(tmp / "inside.txt");
  }
  // Writes TARNINIT.N directly, without maketarn, so that a test can choose directory names and
  // the version text freely.
  void config(int n, const std::string& program_dir, const std::string& session_dir,
              const char* version = TARN_VERSION_TEXT) {
    node_config cfg{};
    set_config_text(cfg.TARN_VERSION, version);
    set_config_text(cfg.PROGRAM_DIR, program_dir);
    set_config_text(cfg.SESSION_DIR, session_dir);
    set_config_text(cfg.EXTERNAL_DIR, "C:\\ext");
    set_config_text(cfg.MSG_DIR, "C:\\msgs");
    ASSERT_EQ(save_node_config(bbs + "/TARNINIT." + std::to_string(n), cfg), 0);
  }
  // Returns what std::system gives, 0 when the script succeeded. Input comes from /dev/null, so a
  // command that asks a question reads end of file instead of holding up the test.
  int run_script(int n) const {
    return std::system(("cd '" + bbs + "' && sh ./vnode" + std::to_string(n) + ".sh </dev/null >/dev/null 2>&1").c_str());
  }
};

// The demo's configurations, compiled by the real maketarn: the directory
// tree, one script per node that copies the distribution into it.
TEST(Vinstall, DemoInstallation) {
  Site s;
  // The gap between 2 and 17 is wanted: nodes 3 to 16 must each bring a warning without stopping
  // the run.
  for (int n : {1, 2, 17}) {
    fs::copy_file(fs::path(TARN_SOURCE_DIR) / "demo/bbs" / ("STARTUP." + std::to_string(n)), s.bbs + "/STARTUP." + std::to_string(n));
    auto m = run_tool("maketarn", {std::to_string(n)}, s.bbs, s.env);
    ASSERT_EQ(m.code, 0) << m.out;
  }
  s.distribution();
  auto r = run_tool("vinstall", {}, s.bbs, s.env);
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  // rfind with position 0 can match only at the very start, so this checks that the output begins
  // with the text.
  EXPECT_EQ(r.out.rfind("VORLAN INSTALL ver 6.00D2\r\n \r\nvnode1.sh Created\r\nvnode2.sh Created\r\n"
                        "vnode17.sh Created\r\nThe above .sh file(s) just created", 0), 0u) << r.out;
  EXPECT_TRUE(has(r.out, "process completes.\r\n \r\n"));
  for (int n = 3; n <= 16; ++n) EXPECT_TRUE(has(r.err, "Warning - TARNINIT." + std::to_string(n) + " not found\r\n"));
  for (const char* d : {"bbs", "text/bulletins", "text/menus", "text/help", "text/display", "external", "rje",
                        "data/msgs/A", "data/msgs/Z", "work", "data/users", "data/logs", "files/general",
                        "files/uploads", "files/rje"})
    EXPECT_TRUE(fs::is_directory(s.root + "/" + d)) << d;

  const std::string script = slurp(s.bbs + "/vnode1.sh");
  // A carriage return would become part of the last word of each shell line, so none may be left.
  EXPECT_EQ(script.find('\r'), std::string::npos);
  EXPECT_TRUE(has(script, "cd '" + s.root + "/bbs' || exit 1\n")) << script;
  EXPECT_FALSE(has(script, "C:") || has(script, "copy ") || has(script, "@echo"));
  EXPECT_TRUE(has(script, "apt-get install arc"));
  ASSERT_EQ(s.run_script(1), 0);
  // The program and session directories are both bbs here, so ses_dir.txt is expected beside
  // tarn.exe. inside.txt shows that the archive was unpacked and not just copied.
  const struct { const char* file; const char* content; } copied[] = {
      {"bbs/inside.txt", "from the archive"}, {"bbs/tarn.exe", "program"}, {"bbs/announce.1", "announce"},
      {"bbs/tarn.ico", "icon"}, {"bbs/ses_dir.txt", "ses_dir"}, {"text/bulletins/bul_dir.txt", "bul_dir"},
      {"text/menus/mnu_dir.txt", "mnu_dir"}, {"text/help/hlp_dir.txt", "hlp_dir"},
      {"text/display/dsp_dir.txt", "dsp_dir"}, {"external/ext_dir.txt", "ext_dir"}, {"rje/rje_dir.txt", "rje_dir"}};
  for (const auto& c : copied) EXPECT_EQ(slurp(s.root + "/" + c.file), c.content) << c.file;

  // A second run replaces the scripts.
  ASSERT_EQ(run_tool("vinstall", {}, s.bbs, s.env).code, 0);
  // Configurations and drive map are unchanged, so the second script must equal the first byte for
  // byte.
  EXPECT_EQ(slurp(s.bbs + "/vnode1.sh"), script);
}

// Directory names reach the shell only as names.
TEST(Vinstall, DirectoryNamesStayNames) {
  Site s;
  s.distribution();
  // The names hold a semicolon, a single quote and both forms of command substitution. The quote
  // matters most, since it would end a plain single-quoted word and expose what follows it.
  s.config(1, "C:\\x; touch pwned", "C:\\a'b $(touch pwned2) `touch pwned3`");
  auto r = run_tool("vinstall", {}, s.bbs, s.env);
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_TRUE(fs::is_directory(s.root + "/x; touch pwned"));
  ASSERT_TRUE(fs::is_directory(s.root + "/a'b $(touch pwned2) `touch pwned3`"));
  EXPECT_EQ(s.run_script(1), 0);
  EXPECT_EQ(slurp(s.root + "/x; touch pwned/tarn.exe"), "program");
  EXPECT_EQ(slurp(s.root + "/a'b $(touch pwned2) `touch pwned3`/ses_dir.txt"), "ses_dir");
  // A part of a name run as a command would leave a file called pwned, pwned2 or pwned3 somewhere
  // in the tree. The two directories themselves begin with x and a, so they don't match.
  for (const auto& e : fs::recursive_directory_iterator(s.tmp.path))
    EXPECT_FALSE(e.path().filename().string().starts_with("pwned")) << e.path();
}

// The script is a new file at its name: a link there is removed, not
// written through.
TEST(Vinstall, ScriptReplacesALinkAtItsName) {
  Site s;
  s.config(1, "C:\\one", "C:\\one");
  spit(s.tmp / "victim.txt", "keep");
  fs::create_symlink(s.tmp / "victim.txt", s.bbs + "/vnode1.sh");
  // This link points at nothing: writing through it would create nowhere.txt, which the check
  // below would find.
  fs::create_symlink(s.tmp / "nowhere.txt", s.bbs + "/vnode2.sh");
  s.config(2, "C:\\two", "C:\\two");
  auto r = run_tool("vinstall", {}, s.bbs, s.env);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(slurp(s.tmp / "victim.txt"), "keep");
  EXPECT_FALSE(fs::exists(s.tmp / "nowhere.txt"));
  for (const char* name : {"/vnode1.sh", "/vnode2.sh"}) {
    EXPECT_FALSE(fs::is_symlink(s.bbs + name)) << name;
    EXPECT_TRUE(has(slurp(s.bbs + name), "cd '" + s.root)) << name;
  }
}

// A relative directory is taken from the configurations' directory both
// when vinstall makes it and when the script (run from anywhere) uses it.
TEST(Vinstall, RelativeDirectoriesHaveOneBase) {
  Site s;
  s.distribution();
  // Without a drive letter the paths are relative, so they must end up under bbs, where TARNINIT.1
  // lies.
  s.config(1, "inst\\prog", "inst\\ses");
  auto r = run_tool("vinstall", {}, s.bbs, s.env);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(fs::is_directory(s.bbs + "/inst/prog"));
  EXPECT_TRUE(fs::is_directory(s.bbs + "/inst/ses"));
  const std::string script = slurp(s.bbs + "/vnode1.sh");
  EXPECT_TRUE(has(script, "cd '" + s.bbs + "/inst/prog' || exit 1\n")) << script;
  // Started from root on purpose: a relative path left in the script would be looked up under root
  // and miss inst/prog.
  ASSERT_EQ(std::system(("cd '" + s.root + "' && sh '" + s.bbs + "/vnode1.sh' </dev/null >/dev/null 2>&1").c_str()), 0);
  EXPECT_EQ(slurp(s.bbs + "/inst/prog/tarn.exe"), "program");
  EXPECT_EQ(slurp(s.bbs + "/inst/ses/ses_dir.txt"), "ses_dir");
}

// Mixes one good configuration with one of another version, one that is just 100 zero bytes and
// one with an unterminated field. The refused ones must cost a warning but neither a directory nor
// a script, and the others must still be served.
TEST(Vinstall, OnlyWholeConfigurationsOfThisVersion) {
  Site s;
  s.config(1, "C:\\one", "C:\\one");
  s.config(2, "C:\\two", "C:\\two", "6.01");
  spit(s.bbs + "/TARNINIT.3", std::string(100, '\0'));
  // A directory field without its terminator is cut at the field's end.
  node_config cfg{};
  set_config_text(cfg.TARN_VERSION, TARN_VERSION_TEXT);
  std::memset(cfg.PROGRAM_DIR, 'p', sizeof cfg.PROGRAM_DIR);
  std::memcpy(cfg.PROGRAM_DIR, "C:\\", 3);
  set_config_text(cfg.SESSION_DIR, "C:\\next");
  ASSERT_EQ(save_node_config(s.bbs + "/TARNINIT.4", cfg), 0);

  auto r = run_tool("vinstall", {}, s.bbs, s.env);
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(has(r.err, "Warning - TARNINIT.2 is not a configuration of this version\r\n")) << r.err;
  EXPECT_TRUE(has(r.err, "Warning - TARNINIT.3 is not a configuration of this version\r\n")) << r.err;
  EXPECT_FALSE(fs::exists(s.bbs + "/vnode2.sh") || fs::exists(s.bbs + "/vnode3.sh"));
  EXPECT_FALSE(fs::exists(s.root + "/two"));
  EXPECT_TRUE(fs::exists(s.bbs + "/vnode1.sh"));
  EXPECT_TRUE(has(slurp(s.bbs + "/vnode4.sh"), "cd '" + s.root + "/" + std::string(63, 'p') + "' || exit 1\n"));
  EXPECT_TRUE(fs::is_directory(s.root + "/" + std::string(63, 'p')));
  EXPECT_FALSE(has(r.out, "vnode2"));

  // With nodes 1 and 4 gone only refused configurations remain. No script is written, so the exit
  // code turns to 1 and the output stops after the banner.
  fs::remove(s.bbs + "/TARNINIT.1");
  fs::remove(s.bbs + "/TARNINIT.4");
  r = run_tool("vinstall", {}, s.bbs, s.env);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "VORLAN INSTALL ver 6.00D2\r\n \r\n");
}

}  // namespace
}  // namespace tools
