#pragma once
// The caller's end of the bench's line, driven by the tests: a modem
// emulator's far side for a serial node, or a pipe client for a pipe node.
// Everything the line brings is collected by a reader thread.
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/file.h"
#include "platform/npipe.h"

namespace bench {

class FarEnd {
 public:
  virtual ~FarEnd();

  // Sends bytes to the session.
  virtual bool send(std::string_view bytes) = 0;
  // Drops the call.
  virtual void hang_up() = 0;

  // Waits until the bytes received (from the start of the call) hold
  // `text` after position `from`; true when they do within ms.
  bool wait_for(std::string_view text, int ms, std::size_t from = 0);
  // Waits until nothing more has come for quiet_ms (at most max_ms).
  void settle(int quiet_ms, int max_ms = 5000);
  // All bytes received so far.
  [[nodiscard]] std::string received();

 protected:
  void got(std::string_view bytes);
  void stop_reader();
  std::thread reader_;
  std::atomic<bool> stop_{false};

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::string bytes_;
  long last_ms_ = 0;
};

// A modem emulator whose line is the pseudo-terminal at `link`; the test
// is the caller on its far side.  ring() makes the modem ring once.
class SerialFar : public FarEnd {
 public:
  ~SerialFar() override;
  [[nodiscard]] static std::unique_ptr<SerialFar> start(const std::string& dir, std::string& error);
  bool send(std::string_view bytes) override;
  void hang_up() override;
  bool ring();
  [[nodiscard]] const std::string& link() const { return link_; }

 private:
  bool control(std::string_view line);
  pid_t pid_ = -1;
  platform::File to_modem_, from_modem_;
  std::string link_, control_;
};

// A pipe client of the node's pipe, answering the greeting with `kind`.
class PipeFar : public FarEnd {
 public:
  ~PipeFar() override;
  [[nodiscard]] static std::unique_ptr<PipeFar> connect(const std::string& name, char kind,
                                                        std::string& error);
  bool send(std::string_view bytes) override;
  void hang_up() override;

 private:
  platform::PipeConnection conn_;
};

// The bench program, started by its whole command line (which may run it
// under another program); the runtime namespace is the test's.
class BenchRun {
 public:
  ~BenchRun();
  [[nodiscard]] bool start(const std::vector<std::string>& argv, std::string& error);
  // Waits for the bench to end; its exit code, or -1 when it did not end
  // within ms (it is then killed).
  int wait(long ms);
  [[nodiscard]] pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// The program file of a fixture built beside the tests ("line_bench").
[[nodiscard]] std::string fixture_program(const std::string& name);
// Lines "key=value" of a report file whose key is `key`, in order.
[[nodiscard]] std::vector<std::string> report_values(const std::string& path,
                                                     const std::string& key);
// Waits until the report file has a line for `key`.
bool wait_report(const std::string& path, const std::string& key, int ms);
// A whole file's bytes ("" when it cannot be read).
[[nodiscard]] std::string file_text(const std::string& path);

}  // namespace bench
