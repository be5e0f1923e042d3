#pragma once
// Signals taken as flags, for programs without a console of their own (the
// transfer programs).  The handler only notes the signal and writes a byte
// to a wake pipe; the program looks at the flags where it can act, and a
// wait on its line also wakes on the pipe.
namespace platform {

// Catches SIG from now on; its arrival is noted for take_signal.
void catch_signal(int sig);
// Catches every signal that would end the program and that is sent to it
// from outside (not the faults of the program itself: those end it as
// before), so that it can clean up before it ends.
void catch_ending_signals();
// Ignores SIG from now on (a caught one not yet taken stays noted).
void ignore_signal(int sig);
// True when SIG is ignored now (as a program started in the background
// finds SIGINT).
[[nodiscard]] bool signal_ignored(int sig);
// The lowest-numbered caught signal not yet taken, cleared; 0 when none.
[[nodiscard]] int take_signal();
// Readable while a caught signal is waiting; -1 before the first catch.
[[nodiscard]] int signal_wake_fd();

}  // namespace platform
