#pragma once
// A demo installation of its own for one end-to-end test: laid out by
// make-demo in a temporary directory, with its own runtime directory, a
// tarn running on a pseudo-terminal, and the means to look at what runs.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/node_config.h"
#include "common/usage_rec.h"
#include "platform/pty_session.h"
#include "platform/segment.h"
#include "platform/test_support.h"

namespace demo {

namespace fs = std::filesystem;

// A process of this installation (its TARN_RUNTIME is ours).
struct proc {
  int pid = 0;
  std::vector<std::string> argv;
  long session = 0;  // session ID
  long tty = 0;      // controlling terminal (0 = none)
  char state = '?';
};

using platform::testing::wait_until;
// What a screen shows, roughly: escape sequences and blanks removed, so
// a text can be looked for however the screen was drawn.
[[nodiscard]] std::string flatten(std::string_view screen);
// Waits until the session's screen shows `text` (compared flattened).
[[nodiscard]] bool screen_shows(const platform::PtySession& s, std::string_view text, int ms);
// A program of the build (platform::testing::program_path).
[[nodiscard]] std::string bin(const std::string& name);
// The whole of file P; empty when it cannot be read.
[[nodiscard]] std::string file_text(const fs::path& p);

class DemoSystem {
 public:
  DemoSystem();
  ~DemoSystem();
  DemoSystem(const DemoSystem&) = delete;
  DemoSystem& operator=(const DemoSystem&) = delete;

  [[nodiscard]] bool ok() const { return error_.empty(); }
  [[nodiscard]] const std::string& error() const { return error_; }

  fs::path work, bbs, run;

  // Changes node N's TARNINIT.n (before tarn starts).
  void edit_node(int node, const std::function<void(node_config&)>& change);
  // Starts tarn from its directory; false when it would not run.
  bool start_tarn();
  // Ends tarn (SIGTERM, then SIGKILL after `ms`); true when it ended.
  bool stop_tarn(int ms = 10000);
  platform::PtySession tarn;

  // The node image of index i in tarn's shared segment.
  [[nodiscard]] node_config* image(int index);
  // The caller segment of node number n exists (is held).
  [[nodiscard]] bool user_segment_held(int number) const;
  // The named pipe of a pipe node ("\PIPE\TARN1" -> run/pipe/tarn1).
  [[nodiscard]] fs::path pipe_path(const std::string& name) const;

  // Processes of this installation, optionally only those whose program
  // name (argv[0]'s last component) is `name`.
  [[nodiscard]] std::vector<proc> processes(const std::string& name = "") const;
  [[nodiscard]] std::vector<usage_rec> usage() const;

 private:
  std::string error_;
  platform::Segment images_[NODE_COUNT];
};

}  // namespace demo
