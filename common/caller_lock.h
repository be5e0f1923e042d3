#pragma once
// The lock of a node's caller segment ("\sharemem\tarnuser.N", the record
// of the caller on line).  The session holds it around its own changes of
// the segment and tarnexec around its write into it, so that neither
// writes over a change the other is making.  Held for moments only.
#include <string>

#include "platform/named_lock.h"
#include "platform/rc.h"

// How long either side waits for the other.
inline constexpr long CALLER_LOCK_WAIT_MS = 10000;

// "\LOCK\TARNUSER.N" for node number N (1..17).
[[nodiscard]] std::string caller_lock_name(int node);

// Takes node N's lock into OUT, waiting up to CALLER_LOCK_WAIT_MS.  121
// when the other side held it all that time.
[[nodiscard]] platform::rc_t lock_caller_segment(int node, platform::NamedLock& out);
