#pragma once
// Signals of a program that owns the console.  The handlers only set
// flags and write to a wake pipe, except for fatal signals, which first
// give the terminal back (one write of a saved reset string and the
// saved terminal settings) and then take their default course.
#include <string_view>

struct termios;

namespace platform {

// SIGTERM and SIGHUP request a stop (a second one ends the program at
// once, terminal restored); SIGINT is counted and otherwise ignored;
// SIGWINCH asks for a redraw; SIGTSTP and SIGCONT as below; SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGABRT and every other signal whose default ends the
// program (SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, the real-time signals, ...)
// restore the terminal and re-raise, unless the program had already set
// that signal to be ignored or handled; SIGPIPE is ignored.  Installing
// twice is harmless.
void install_console_signals();

[[nodiscard]] bool stop_requested();
// As a SIGTERM would (and wakes kbd_wait).
void request_stop();
[[nodiscard]] int interrupt_count();
// True once after a SIGWINCH.
[[nodiscard]] bool take_resize_request();
// True once after the program was continued (SIGCONT); a SIGTSTP gives
// the terminal back before the program stops.
[[nodiscard]] bool take_continue_request();

// A descriptor that becomes readable when a signal came or a key was
// pushed; -1 before install_console_signals.
[[nodiscard]] int console_wake_fd();
void console_wake();
void drain_console_wake();

// What the fatal handler writes to out_fd and the settings it puts back
// on tty_fd (tty_fd -1: none).  Called by the console when it opens and
// closes; out_fd -1 disarms.
void set_terminal_reset(int out_fd, std::string_view reset, int tty_fd, const termios* tio);

}  // namespace platform
