#pragma once
// The mailbox check: the caller's unread mail in the current msg.dat
// listed on demand (at logon, from the message menu's CHECK, after a
// change of message base), with the command chain that reads it.
#include <string>

#include "common/msg_rec.h"

// MODE 'A' asks first, 'F' lists without asking, anything else does
// nothing (upper or lower case).
void check_mailbox(char mode);
// The first of the two lines a listed message gives (no line end).
[[nodiscard]] std::string mailbox_from_line(const msg_rec& m);
[[nodiscard]] std::string mailbox_subject_line(const msg_rec& m);
// After the logon screens: the check in the node's NEW_MAIL mode, then
// the new-mail watch.
void mailbox_after_logon();
