#include "tests/caller_script/caller_script.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace fixture {

std::string unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '\\' || i + 1 == text.size()) {
      out += c;
      continue;
    }
    char e = text[++i];
    switch (e) {
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'e': out += '\x1b'; break;
      case 'x': {
        int v = 0, k = 0;
        while (k < 2 && i + 1 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1]))) {
          char h = text[++i];
          v = v * 16 + (std::isdigit(static_cast<unsigned char>(h))
                            ? h - '0'
                            : std::toupper(static_cast<unsigned char>(h)) - 'A' + 10);
          ++k;
        }
        out += static_cast<char>(v);
        break;
      }
      default: out += e; break;
    }
  }
  return out;
}

bool CallerScript::parse(std::string_view text, CallerScript& out, std::string& error) {
  out = CallerScript{};
  std::istringstream in{std::string(text)};
  std::string line;
  for (int no = 1; std::getline(in, line); ++no) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    auto sp = line.find(' ');
    std::string word = line.substr(0, sp);
    std::string rest = sp == std::string::npos ? "" : line.substr(sp + 1);
    Step step{Op::send, unescape(rest), 0};
    if (word == "expect") step.op = Op::expect;
    else if (word == "send") step.op = Op::send;
    else if (word == "hangup") step.op = Op::hang_up;
    else if (word == "wait" || word == "timeout") {
      step.op = word == "wait" ? Op::wait : Op::timeout;
      try {
        step.ms = std::stol(rest);
      } catch (...) {
        error = "line " + std::to_string(no) + ": " + word + " needs milliseconds";
        return false;
      }
    } else {
      error = "line " + std::to_string(no) + ": unknown step \"" + word + "\"";
      return false;
    }
    out.steps_.push_back(std::move(step));
  }
  return true;
}

bool CallerScript::load(const std::string& path, CallerScript& out, std::string& error) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    error = "cannot read script " + path;
    return false;
  }
  std::stringstream ss;
  ss << f.rdbuf();
  if (!parse(ss.str(), out, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

void CallerScript::start() {
  pc_ = 0;
  running_ = !steps_.empty();
  seen_.clear();
  step_deadline_ = -1;
}

void CallerScript::received(std::string_view bytes) {
  if (running_) seen_.append(bytes);
}

void CallerScript::fail(const std::string& why, const ScriptActions& act) {
  if (act.log) act.log("! " + why);
  failed_ = true;
  running_ = false;
}

void CallerScript::tick(long now_ms, const ScriptActions& act) {
  while (running_ && pc_ < steps_.size()) {
    const Step& s = steps_[pc_];
    switch (s.op) {
      case Op::expect: {
        auto at = seen_.find(s.text);
        if (at != std::string::npos) {
          seen_.erase(0, at + s.text.size());
          step_deadline_ = -1;
          break;
        }
        if (step_deadline_ < 0) step_deadline_ = now_ms + expect_limit_;
        if (now_ms < step_deadline_) return;
        fail("expect timed out: " + s.text, act);
        if (act.hang_up) act.hang_up();  // a caller who waited in vain gives up the call
        return;
      }
      case Op::wait:
        if (step_deadline_ < 0) step_deadline_ = now_ms + s.ms;
        if (now_ms < step_deadline_) return;
        step_deadline_ = -1;
        break;
      case Op::timeout: expect_limit_ = s.ms; break;
      case Op::send:
        if (act.send) act.send(s.text);
        break;
      case Op::hang_up:  // the call is over: so is the script
        ++pc_;
        running_ = false;
        if (act.hang_up) act.hang_up();
        return;
    }
    ++pc_;
  }
  running_ = false;
}

void CallerScript::call_ended(const ScriptActions& act) {
  if (!running_) return;
  // The last tick saw every byte of the call: an expect still ahead is unmet.
  auto next = std::find_if(steps_.begin() + static_cast<std::ptrdiff_t>(pc_), steps_.end(),
                           [](const Step& s) { return s.op == Op::expect; });
  if (next != steps_.end()) fail("expect unmet, the call ended: " + next->text, act);
  running_ = false;
}

long CallerScript::next_due(long now_ms) const {
  if (!running_) return -1;
  if (step_deadline_ < 0) return 0;
  return step_deadline_ > now_ms ? step_deadline_ - now_ms : 0;
}

}  // namespace fixture
