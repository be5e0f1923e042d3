#pragma once
// End-to-end tests of tarn's lines: a demo installation laid out by
// make-demo in a temporary directory, its nodes compiled by maketarn from
// the demo's STARTUP files with some keywords changed, tarn run there
// without a terminal, and the modem emulator and the pipe caller as the
// callers.  Sessions are a stand-in program that sleeps a while.
#include <map>
#include <string>
#include <vector>

#include "common/node_config.h"
#include "platform/npipe.h"
#include "platform/segment.h"
#include "supervisor/modem_fixture.h"

namespace lines {

class Install {
 public:
  Install();
  ~Install();
  Install(const Install&) = delete;
  Install& operator=(const Install&) = delete;

  std::string root, work, bbs, run;

  // Compiles node n from the demo's STARTUP.1 (pipe) or STARTUP.2
  // (serial) with the keywords in `set` replaced.  False when maketarn
  // failed.
  bool make_node(int n, bool serial, const std::map<std::string, std::string>& set);
  // Removes node n's configuration (the node stays inactive).
  void drop_node(int n);
  // Sessions: a program that sleeps `seconds`, in C:\stub.
  void make_stub_session(int seconds);

  // tarn in the background (no terminal); its output in tarn.out.
  bool start_tarn();
  int stop_tarn();
  [[nodiscard]] bool tarn_running() const;

  // Node n's image in tarn's segment (attached on first use).
  node_config* image(int n);

  // A modem emulator at bbs/modemN; its log and capture beside it.
  struct Modem {
    std::string link, control, log, capture;
    linetest::Child proc;
    void control_line(const std::string& line) const;
    [[nodiscard]] std::vector<std::string> commands() const;
    [[nodiscard]] std::string captured() const;
    [[nodiscard]] std::string logged() const;
  };
  void start_modem(int n, Modem& m, const std::string& connect);

  // A pipe caller for \PIPE\NAME: its log and capture in the root.
  struct Caller {
    std::string log, capture, script;
    linetest::Child proc;
    [[nodiscard]] std::string captured() const;
    [[nodiscard]] std::string logged() const;
  };
  void start_caller(const std::string& pipe, const std::string& answer, Caller& c,
                    const std::string& script = "", const std::string& tag = "");

 private:
  linetest::Child tarn_;
  platform::Segment segs_[NODE_COUNT];
};

// Opens the pipe (trying for up to 10 s) and waits up to ms for the
// greeting byte: the milliseconds from the open to the greeting, or -1.
// The connection stays open in C; without one it closes on return.
long greeting_after(const std::string& name, platform::PipeConnection& c, long ms);
long greeting_after(const std::string& name, long ms);

}  // namespace lines
