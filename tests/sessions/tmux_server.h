#pragma once
// A tmux server of its own for a test (own socket, no config file), ended
// with this object: sessions on it are 80x25 terminals whose screen is
// read back as a person would see it.
#include <string>
#include <vector>

namespace demo {

class TmuxServer {
 public:
  // The socket is named from PREFIX, the process and a count.
  explicit TmuxServer(const std::string& prefix);
  ~TmuxServer();
  TmuxServer(const TmuxServer&) = delete;
  TmuxServer& operator=(const TmuxServer&) = delete;

  // tmux ARGS on this server, what it printed into OUT when given;
  // tmux's exit code, -1 when it could not be run.
  int run(const std::vector<std::string>& args, std::string* out = nullptr) const;
  // Session NAME, 80x25 without a status line, running the shell LINE.
  [[nodiscard]] bool open(const std::string& name, const std::string& line) const;
  // Ends the server and every session on it.
  void kill() const;
  // Keys typed into session NAME as they are; keys by tmux's names
  // ("Enter", "Up", "C-y").
  void type(const std::string& name, const std::string& text) const;
  void press(const std::string& name, const std::vector<std::string>& keys) const;
  // Session NAME's rows as the terminal shows them.
  [[nodiscard]] std::string capture(const std::string& name) const;

 private:
  std::string sock_;
};

}  // namespace demo
