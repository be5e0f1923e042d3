/*
 * Talks to one caller over an open line handle or at the console, and lends the same line to the
 * pipe protocol. Prompts and the protocol's byte reads go through one key reader, so the end of
 * input is noticed alike in both. The constructor makes the line blocking and the destructor
 * undoes that, so the object has to outlive the transfer and the link it gave out.
 */
#include "offline/getqil/caller_line.h"

#include <chrono>
#include <iostream>

#include "platform/file.h"

namespace offline {

using namespace platform;

CallerLine::CallerLine(std::ostream& out, int handle, bool kind_h) : out_(out), handle_(handle), kind_h_(kind_h) {
  if (handle_ == NO_HANDLE) return;
  FileId line{}, std_out{};
  line_is_stdout_ = os_file_id(handle_, line) == NO_ERROR && os_file_id(1, std_out) == NO_ERROR && line == std_out;
  (void)os_set_blocking(handle_, true, &was_blocking_);
}

CallerLine::~CallerLine() {
  if (handle_ != NO_HANDLE && !was_blocking_) (void)os_set_blocking(handle_, false);
}

void CallerLine::to_line(std::string_view bytes) {
  if (handle_ == NO_HANDLE || bytes.empty()) return;
  std::size_t put = 0;
  (void)os_write(handle_, bytes.data(), bytes.size(), put);
}

void CallerLine::say(std::string_view text) {
  out_ << text;
  out_.flush();
  if (!line_is_stdout_) to_line(text);
}

int CallerLine::key(int ms) {
  const int fd = handle_ == NO_HANDLE ? 0 : handle_;
  if (!os_wait_readable(fd, ms)) return -1;
  unsigned char c = 0;
  std::size_t got = 0;
  if (os_read(fd, &c, 1, got) != NO_ERROR || got == 0) return -2;
  return c;
}

// The time limit is set once, at the start, and typing does not extend it. Control characters and
// keys beyond MAX are dropped without an echo.
std::optional<std::string> CallerLine::answer(std::size_t max) {
  using clock = std::chrono::steady_clock;
  const auto end = clock::now() + std::chrono::milliseconds(ANSWER_WAIT_MS);
  std::string text;
  auto echo = [&](std::string_view s) {
    if (handle_ == NO_HANDLE) {
      out_ << s;
      out_.flush();
    } else {
      to_line(s);
    }
  };
  bool asked = false;
  while (clock::now() < end) {
    // The request goes out once and is not repeated while nothing comes. Any byte that arrives,
    // even an ignored line feed, clears ASKED so that the next one is requested.
    if (kind_h_ && !asked) {
      static const char request[2] = {'\xFF', '\x01'};
      to_line(std::string_view(request, 2));
      asked = true;
    }
    const int c = key(KEY_POLL_MS);
    if (c == -2) return std::nullopt;
    if (c == -1) continue;
    asked = false;
    if (c == '\r') return text;
    if (c == '\n') continue;
    if (c == '\b' || c == 0x7F) {
      if (!text.empty()) {
        text.pop_back();
        echo("\b \b");
      }
      continue;
    }
    if (c < ' ' || text.size() >= max) continue;
    text += static_cast<char>(c);
    echo(std::string_view(&text.back(), 1));
  }
  return std::nullopt;
}

pipe_link CallerLine::link() {
  pipe_link l;
  l.write = [this](const void* buf, std::size_t len) {
    std::size_t put = 0;
    // A write that took only part of the bytes counts as failed.
    return os_write(handle_, buf, len, put) == NO_ERROR && put == len;
  };
  l.read_byte = [this](int ms) {
    const int c = key(ms);
    return c == -2 ? PIPE_GONE : c == -1 ? PIPE_NOTHING : c;
  };
  l.to_caller = [this](std::string_view t) { say(t); };
  // The host's own notes: never into the protocol on the line.
  l.local = [this](std::string_view t) {
    // When standard output is the line itself, the notes go to standard error instead.
    std::ostream& host = line_is_stdout_ ? std::cerr : out_;
    host << t;
    host.flush();
  };
  return l;
}

}  // namespace offline
