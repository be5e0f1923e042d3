#pragma once
// Notices to the sysop: private messages from the system to user 0 in
// message base 0.
#include <string_view>

// "User /n Locked Out!": who was locked out, and REASON.  The message base
// and the message that were current stay current; a text that cannot be
// created rings the bell and stores nothing.
void notice_locked_out(std::string_view reason);
