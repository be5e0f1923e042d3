#pragma once
// Callers on several pipe nodes of one demo installation: more pipe nodes
// compiled by maketarn from the demo's pipe node, users written through
// the system's writers, and a call logged on up to the main menu.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include "platform/process.h"
#include "tests/sessions/pipe_call.h"
#include "tests/sessions/testbed.h"
#include "tests/sessions/user_writer.h"

namespace demo {

// Pipe node N (\PIPE\TARNn), compiled by maketarn in the installation.
inline bool add_pipe_node(DemoSystem& d, int n) {
  std::ifstream in(std::string(TARN_SOURCE_DIR) + "/demo/bbs/STARTUP.1");
  std::stringstream text;
  text << in.rdbuf();
  std::string s = std::regex_replace(text.str(), std::regex("\nNODE: +1"), "\nNODE:         " + std::to_string(n));
  s = std::regex_replace(s, std::regex(R"(\\PIPE\\TARN1)"), "\\PIPE\\TARN" + std::to_string(n));
  std::error_code ec;
  fs::remove(d.bbs / ("TARNINIT." + std::to_string(n)), ec);
  {
    std::ofstream out(d.bbs / ("STARTUP." + std::to_string(n)), std::ios::binary);
    out << s;
  }
  platform::ProcessOptions quiet;
  quiet.cwd = d.bbs.string();
  quiet.inherit_std = false;
  int code = -1;
  return platform::run_wait({(d.bbs / "maketarn").string(), std::to_string(n)}, quiet, code) == platform::NO_ERROR &&
         code == 0 && fs::exists(d.bbs / ("TARNINIT." + std::to_string(n)));
}

inline fs::path node_pipe(const DemoSystem& d, int n) { return d.pipe_path("\\PIPE\\TARN" + std::to_string(n)); }

// Users 1 to COUNT ("USER1 ..."), password "pw", plain callers (see
// plain_terminal); user 0 is the sysop.
inline bool add_users(const DemoSystem& d, int count) {
  UserWriter w(d);
  if (!w.ok() || w.add("DEMO", "", "SYSOP", "master") != 0u) return false;
  for (int i = 1; i <= count; ++i)
    if (w.add("USER" + std::to_string(i), "", "CALLER", "pw", plain_terminal) != static_cast<std::uint32_t>(i))
      return false;
  return true;
}

// A call on pipe node N by user ID, up to the main menu's prompt (every
// pause on the way answered); nullptr when it did not get there.
inline std::unique_ptr<PipeCall> call_to_menu(const DemoSystem& d, int n, int id) {
  if (!wait_until([&] { return fs::exists(node_pipe(d, n)); }, 20000)) {
    ADD_FAILURE() << "node " << n << " never listened";
    return nullptr;
  }
  auto call = std::make_unique<PipeCall>(node_pipe(d, n));
  Dialogue g(call->caller);
  bool on = g.see("Connected at", 20000);
  if (on) {
    log_on_to_password(g, "/" + std::to_string(id), "pw");
    on = !::testing::Test::HasFatalFailure();
  }
  std::size_t answered = 0;
  on = on && wait_until(
                 [&] {
                   std::string out = call->caller.output();
                   if (out.find("Main Menu (") != std::string::npos) return true;
                   std::size_t at = out.rfind("Press ENTER");
                   if (at != std::string::npos && at + 1 > answered) {
                     answered = at + 1;
                     (void)call->caller.type("\r");
                   }
                   return false;
                 },
                 40000);
  if (!on) {
    ADD_FAILURE() << "node " << n << " caller never reached the menu:\n" << call->caller.output();
    return nullptr;
  }
  // The prompt written whole.
  if (!call->caller.wait_output(") => ", 10000)) return nullptr;
  return call;
}

// What the caller was sent from byte FROM on.
inline std::string output_from(const PipeCall& c, std::size_t from) {
  std::string out = c.caller.output();
  return from < out.size() ? out.substr(from) : std::string();
}

}  // namespace demo
