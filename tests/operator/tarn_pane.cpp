/*
 * Runs tarn from a shell line inside a tmux pane and watches it from outside. start() has the
 * shell write tarn's exit status to a file once tarn ends, and exit_code() reads that file, while
 * typing and screen capture go through pane "t". The pane exists only after start() has opened it.
 */
#include "tests/operator/tarn_pane.h"

#include <cstdlib>

#include "platform/process.h"
#include "platform/test_support.h"

namespace demo {

std::vector<std::string> tarn_clock(const std::string& spec) {
  std::string lib = platform::testing::faketime_library();
  if (lib.empty()) return {};
  return {"LD_PRELOAD=" + lib, "FAKETIME=" + spec, "FAKETIME_ONLY_CMDS=tarn",
          "ASAN_OPTIONS=" + platform::testing::asan_options_for_preload()};
}

TarnPane::TarnPane(const DemoSystem& d) : bbs_(d.bbs), rc_file_(d.work / "tarn.rc") {}

bool TarnPane::start(const std::vector<std::string>& env) {
  std::error_code ec;
  // A status left by an earlier run would look like the end of the new one.
  fs::remove(rc_file_, ec);
  std::string line = "cd " + platform::shell_quote(bbs_.string()) + " && ";
  for (const std::string& e : env) line += "export " + platform::shell_quote(e) + "; ";
  line += "./tarn; echo $? > " + platform::shell_quote(rc_file_.string());
  if (!tmux_.open("t", line)) return false;
  return shows("Command =>", 20000);
}

void TarnPane::keys(const std::string& text) const { tmux_.type("t", text); }

void TarnPane::command(const std::string& line) const {
  keys(line);
  tmux_.press("t", {"Enter"});
}

std::string TarnPane::screen() const { return tmux_.capture("t"); }

bool TarnPane::shows(const std::string& text, int ms) const {
  return wait_until([&] { return screen().find(text) != std::string::npos; }, ms);
}

int TarnPane::exit_code() const {
  std::string rc = file_text(rc_file_);
  // Empty also covers the moment when the shell has created the file but echo has not written yet.
  return rc.empty() ? -1 : std::atoi(rc.c_str());
}

}  // namespace demo
