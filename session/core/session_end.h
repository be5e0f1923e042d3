#pragma once
// The session's threads and its one way to end at once.

// Ends the session at once, from any thread: logs the end when a caller
// is logged on, tells the supervisor (SESSION_STATE 255) and ends the
// process.  However many threads reach it, it runs once; the others wait
// for the end.
[[noreturn]] void end_session();
// The normal end's claim on the one end of the session: true when this
// thread now owns the end; false when end_session got there first (the
// caller must then leave the ending to it).  Once claimed, an end_session
// from another thread waits for the normal end to finish the process.
[[nodiscard]] bool claim_normal_end();

// Thread bodies; each runs until session_ending is set.
void dcd_thread();
void t_thread();
void timer_thread();

// Start them; a thread that cannot be started ends the process with its
// message (exit code 1).
void start_dcd_thread();
void start_t_thread();
void start_timer_thread();

// The session's exit code when end_session ends it: none of the start-up
// codes (0 normal end, 1 start-up failure, 2 fatal memory error).
inline constexpr int END_SESSION_EXIT = 3;
