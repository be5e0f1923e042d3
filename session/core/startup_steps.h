#pragma once
// Steps of vsession's main flow that stand on their own.

// The logon's default, used while no logon is set in the seams: one line
// from the caller, then the answer of a failed logon (false).
[[nodiscard]] bool plain_logon();
// The greeting on the caller's birthday (month and day of DOB today).
void birthday_greeting();
// The normal end after the main loop: usage record finished, handles
// closed, SESSION_STATE 0, prockill on this process.  Does not return.
[[noreturn]] void normal_end();
