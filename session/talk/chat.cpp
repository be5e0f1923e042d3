#include "session/talk/chat.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "common/caller_text.h"
#include "common/file_layer.h"
#include "common/text.h"
#include "common/user_rec.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "session/core/calendar_names.h"
#include "session/core/globals.h"
#include "session/line/activity.h"
#include "session/line/input.h"
#include "session/line/line_io.h"
#include "session/line/output.h"

namespace {

constexpr std::uint8_t BS = 8;
constexpr std::uint8_t BEL = 7;
constexpr std::uint8_t FF = 12;
constexpr std::uint8_t CR = 13;
constexpr std::uint8_t DEL = 127;
constexpr std::uint8_t CTRL_Z = 0x1A;
constexpr std::uint8_t SCAN_F7 = 0x41;
constexpr int CALLER_COLOUR = 32;
constexpr int SYSOP_COLOUR = 36;
constexpr std::size_t READ_MAX = 40;
constexpr int KEY_NAP_MS = 70;
constexpr int BUSY_STEP_MS = 250;
constexpr int F7_PAUSE_MS = 500;
constexpr int HANG_UP_WAIT_MS = 2000;

node_config& cfg() { return *session().node_cfg; }
user_rec& me() { return *session().online_user; }

std::string caller_name() {
  std::string name = str_printf("%s %s %s", std::string(field_text(me().FIRSTNAME)).c_str(),
                                std::string(field_text(me().MIDDLENAME)).c_str(),
                                std::string(field_text(me().LASTNAME)).c_str());
  squeeze_once(name);
  return name;
}

void log_write(int h, std::string_view text) {
  if (h == platform::NO_HANDLE) return;
  std::size_t put = 0;
  (void)file_write(h, text.data(), text.size(), put);
}

std::string stamp_text(const char* head) {
  platform::DateTime t = platform::now_local();
  return str_printf("%s%s - %d %s %d at %02d:%02d.%02d", head, weekday_name(t.weekday), t.day,
                    month_name(t.month), t.year, t.hour, t.minute, t.second);
}

bool is_extended(const local_key& k) { return k.ch == 0 || k.ch == 0xE0; }

// The speaker's colour, sent only when the speaker changes.
void speaker_colour(int who) {
  if (!me().COLOR || chat().speaker == who) return;
  put_string(who == CALLER_COLOUR ? chat().caller_colour : chat().sysop_colour);
  chat().speaker = who;
}

// Line end in the sysop chat: CR LF, the line into the log, emptied.
void sysop_line_end() {
  put_string("\r\n");
  chat_log_line(chat().log_handle, chat().line);
  chat().line.clear();
}

// One byte of either speaker in the sysop chat.  What the caller types
// reaches the sysop's screen and the log only as text.
void sysop_byte(std::uint8_t c, bool from_caller) {
  chat_state& s = chat();
  if (from_caller && c != BS && c != DEL && c != CR && !chat_text_byte(c)) return;
  if (c == BS || c == DEL) {
    put_string("\b \b");
    if (!s.line.empty()) s.line.pop_back();
  } else if (c == CR) {
    sysop_line_end();
  } else if (c == BEL || c == FF || c >= 32) {
    put_char(static_cast<char>(c));
    s.line += static_cast<char>(c);
  }
}

// Completes a line the wrap cut: into the log, or into the own chat slot.
void complete_line(std::string_view text) {
  if (session().group_chat_active.load()) {
    std::string slot = group_slot_text(cfg().NODE, text);
    if (!slot.empty()) (void)put_chat_slot(slot);
    return;
  }
  chat_log_line(chat().log_handle, text);
}

// The line being typed when the chat stops some other way than by F7
// (which logs it itself): into the log, so nothing typed is lost.
void log_pending_line() {
  chat_state& s = chat();
  if (s.line.empty()) return;
  chat_log_line(s.log_handle, s.line);
  s.line.clear();
}

bool line_input_waits() {
  switch (session().line_type.load()) {
    case LINE_SERIAL: return serial_receive_count() != 0 || serial_char_arrived();
    case LINE_PIPE: return check_input() != 0;
    default: return false;  // the console's keys are the sysop's
  }
}

bool chat_over() { return chat().chat_end.load() || session().session_ending.load(); }

}  // namespace

chat_state& chat() {
  static chat_state state;
  return state;
}

void reset_chat() {
  chat_state& s = chat();
  s.line.clear();
  s.speaker = 0;
  s.caller_colour.clear();
  s.sysop_colour.clear();
  s.chat_end = false;
  s.keyboard_busy = false;
  s.chat_thread = 0;
  if (s.log_handle != platform::NO_HANDLE) (void)close_file(s.log_handle);
  s.log_handle = platform::NO_HANDLE;
  for (auto& t : s.seen) t.clear();
  s.f7_call = false;
  s.sysop_sem.clear();
  s.group_sem.clear();
}

// ---- caller text for others ----

bool chat_text_byte(std::uint8_t c) { return c >= 32 && caller_text_byte_kept(c); }

std::string chat_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<std::uint8_t>(text[i]);
    if (chat_text_byte(c)) out += text[i];
    else if (c == CR && i + 1 < text.size() && text[i + 1] == '\n') out += "\r\n", ++i;
  }
  return out;
}

// ---- the own group-chat slot ----

bool put_chat_slot(std::string_view text) {
  char* slot = cfg().CHAT_LINE[cfg().NODE - 1];
  const std::int64_t until = platform::monotonic_ms() + CHAT_SLOT_WAIT_MS;
  bool free = true;
  while (std::atomic_ref<char>(slot[0]).load(std::memory_order_acquire) != 0) {
    if (platform::monotonic_ms() >= until || session().session_ending.load()) {
      free = false;
      break;
    }
    platform::sleep_ms(CHAT_SLOT_STEP_MS);
  }
  text = text.substr(0, NODE_LINE_SIZE - 1);
  if (text.empty()) return free;
  {
    // The text behind its first byte, then the first byte, which makes it
    // a line for the supervisor.
    std::lock_guard g(session().node_guard);
    std::memset(slot + 1, 0, NODE_LINE_SIZE - 1);
    std::memcpy(slot + 1, text.data() + 1, text.size() - 1);
    std::atomic_ref<char>(slot[0]).store(text[0], std::memory_order_release);
  }
  if (!free) log_activity("Group chat: the line before was not relayed in time; it was replaced");
  platform::sleep_ms(0);
  return free;
}

// ---- syschat.log ----

int open_chat_log(const std::string& path) {
  int h = platform::NO_HANDLE;
  const unsigned mode = platform::OPEN_ACCESS_READWRITE | platform::OPEN_SHARE_DENYNONE;
  if (open_file(path, h, platform::OPEN_ACTION_OPEN_IF_EXISTS | platform::OPEN_ACTION_CREATE_IF_NEW, mode) !=
      platform::NO_ERROR)
    return platform::NO_HANDLE;
  // Only a closing Ctrl-Z is written over: a log that is empty, or whose
  // last chat was cut short, keeps every byte.
  std::uint32_t size = file_size(h);
  std::int32_t back = 0;
  if (size > 0) {
    std::uint8_t last = 0;
    std::size_t got = 0;
    if (file_read_at(h, size - 1, &last, 1, got) == platform::NO_ERROR && got == 1 && last == CTRL_Z) back = -1;
  }
  if (file_seek(h, back, platform::FILE_END) != platform::NO_ERROR) {
    (void)close_file(h);
    return platform::NO_HANDLE;
  }
  return h;
}

void chat_log_begin(int h, std::string_view caller_name, std::uint32_t id) {
  log_write(h, std::string(47, '-') + "\r\n");
  log_write(h, str_printf("* * * Sysop and %s (/%lu)\r\n", std::string(caller_name).c_str(),
                          static_cast<unsigned long>(id)));
  log_write(h, stamp_text("* * * ") + "\r\n");
  log_write(h, " \r\n");
}

void chat_log_line(int h, std::string_view text) {
  std::lock_guard g(chat().log_mutex);
  log_write(h, std::string(text) + "\r\n");
}

void finish_chat_log() {
  chat_state& s = chat();
  std::lock_guard g(s.log_mutex);
  if (s.log_handle == platform::NO_HANDLE) return;
  chat_log_end(s.log_handle);
  (void)close_file(s.log_handle);
  s.log_handle = platform::NO_HANDLE;
}

void end_chat_for_hang_up() {
  chat_state& s = chat();
  if (session().sysop_chat_running.load()) {
    s.chat_end = true;
    // The chat thread logs the line being typed as it stops; when it is
    // this thread (its write found the line gone), the line is logged here.
    if (platform::thread_id() == s.chat_thread.load()) {
      log_pending_line();
    } else {
      const std::int64_t until = platform::monotonic_ms() + HANG_UP_WAIT_MS;
      while (session().sysop_chat_running.load() && platform::monotonic_ms() < until) platform::sleep_ms(20);
    }
  }
  finish_chat_log();
}

void chat_log_end(int h) {
  log_write(h, " \r\n");
  log_write(h, stamp_text("* * * End Chat on ") + "\r\n");
  log_write(h, std::string(1, static_cast<char>(CTRL_Z)));
}

// ---- word wrap ----

void chat_wrap() {
  std::string& line = chat().line;
  if (line.size() <= CHAT_WRAP_AT) return;
  if (line.back() == ' ') {
    put_string("\r\n");
    complete_line(line);
    line.clear();
    return;
  }
  std::size_t blank = line.rfind(' ');
  if (blank == std::string::npos) {
    complete_line(line);
    put_string("\r\n");
    line.clear();
    return;
  }
  std::string word = line.substr(blank + 1);
  for (std::size_t i = 0; i < word.size(); ++i) put_string("\b \b");
  complete_line(std::string_view(line).substr(0, blank));
  put_string("\r\n");
  put_string(word);
  line = word;
}

// ---- the sysop's keyboard ----

void chat_keyboard() {
  chat_state& s = chat();
  while (s.keyboard_busy.load()) platform::sleep_ms(BUSY_STEP_MS);
  s.keyboard_busy = true;
  local_key k;
  bool got = kbd_read(k, 0);
  platform::sleep_ms(KEY_NAP_MS);
  if (!got) {
    s.keyboard_busy = false;
    return;
  }
  if (is_extended(k)) {
    if (k.scan != SCAN_F7) {
      s.keyboard_busy = false;
      return;
    }
    chat_log_line(s.log_handle, s.line);
    s.line.clear();
    platform::sleep_ms(F7_PAUSE_MS);
    s.chat_end = true;  // the busy flag stays: the next chat clears it
    return;
  }
  speaker_colour(SYSOP_COLOUR);
  sysop_byte(k.ch, false);
  chat_wrap();
  s.keyboard_busy = false;
}

// ---- the chat thread ----

void syschat() {
  chat_state& s = chat();
  s.speaker = 0;
  s.chat_end = false;
  s.line.clear();
  s.keyboard_busy = false;
  s.chat_thread = platform::thread_id();
  session().stop_checking = false;
  while (!chat_over()) {
    std::uint8_t buf[READ_MAX];
    std::size_t got = 0;
    if (line_input_waits()) (void)line_read(buf, READ_MAX, got);
    if (got == 0) {
      chat_keyboard();
      continue;
    }
    for (std::size_t i = 0; i < got && !chat_over(); ++i) {
      speaker_colour(CALLER_COLOUR);
      sysop_byte(buf[i], true);
      chat_wrap();
      chat_keyboard();
    }
  }
  log_pending_line();
  s.chat_thread = 0;
  session().sysop_chat_running = false;
  s.sysop_sem.clear();
}

// ---- the chat, from the main thread ----

void sysop_chat() {
  chat_state& s = chat();
  flush_output();
  // Unbuffered from the greeting on: buffered output looks at the line at
  // every line end and would take the caller's first keys of the chat.
  session().unbuffered_output = true;
  s.log_handle = open_chat_log(dir_file(config_text(cfg().SYSOUT_DIR), "syschat.log"));
  chat_log_begin(s.log_handle, caller_name(), static_cast<std::uint32_t>(cfg().CALLER_ID));
  put_string("\r\n");
  s.caller_colour = str_printf("%c[%d;%dm", 27, CALLER_COLOUR, 40);
  s.sysop_colour = str_printf("%c[%d;%dm", 27, SYSOP_COLOUR, 40);
  stdout_write("SYSOP - You are now in Chat mode - press F7 to end\r\n");
  set_colour(13, 0);
  log_activity("SYSCHAT mode entered");
  put_line("<<< Hello -- This is the SYSOP and we are now in CHAT mode >>>");
  put_string("\r\n");
  set_colour(14, 0);
  s.sysop_sem.set();
  session().sysop_chat_running = true;
  if (platform::start_thread(std::function<void()>(syschat)) != platform::NO_ERROR) {
    stdout_write("Error: Can't start thread 'syschat()'\r\n");
    std::exit(1);
  }
  (void)s.sysop_sem.wait(platform::SEM_INDEFINITE_WAIT);
  finish_chat_log();
  put_string("\r\n\r\n");
  set_colour(13, 0);
  put_string("<<< Chat mode USER<->SYSOP Ended. >>>");
  put_string("\r\n");
  set_colour(10, 0);
  session().chat_request = false;
  session().unbuffered_output = true;
  (void)press_enter();
}

void answer_f7() {
  if (session().line_type.load() == LINE_PIPE && shared_char(cfg().CLIENT_KIND) == CLIENT_ASK) {
    put_string("\a\r\nSysChat not available to DOS WorkStations.");
    return;
  }
  chat().f7_call = true;
  if (!session().chat_request.load()) stdout_write("\r\n Sysop - You are chatting with " + caller_name() + "\r\n");
  session().chat_request = true;
  sysop_chat();
  chat().f7_call = false;
}
