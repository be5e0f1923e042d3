#pragma once
// The copy of a caller on line: the record of user R in the caller
// segment ("\sharemem\tarnuser.N") of the node whose session has
// published R (CALLER_ID, 32 bits) for the write-back at the call's end.
// The supervisor writes that segment over user.dat when the call ends, so
// whoever changes an online user's record changes it here too, under the
// node's caller lock (common/caller_lock.h), and only in the bytes it
// changed: the session's own changes of the record since it was read
// stay.  tarnexec's USER write-back and the sysop's user editor both go
// this way.
#include <cstdint>

#include "common/user_rec.h"
#include "platform/segment.h"

// The node (1..17) where user R is on line, his caller segment attached
// into SEG; 0 when he is on no node.
[[nodiscard]] int online_node(std::uint32_t r, platform::Segment& seg);

// REC replaced by user R's copy on line; the node, or 0 (REC untouched).
int read_online_copy(std::uint32_t r, user_rec& rec);

// The bytes in which NOW differs from WAS written over the record at TO
// (user.dat's, a caller segment's): what others changed meanwhile stays.
void apply_user_changes(void* to, const user_rec& now, const user_rec& was);

struct online_write {
  int node = 0;         // 0: user R is on no node
  bool locked = true;   // false: the node's session kept its lock, nothing written
};
// The bytes in which NOW differs from WAS (the record as it was read)
// written into user R's copy on line.
[[nodiscard]] online_write write_online_changes(std::uint32_t r, const user_rec& now, const user_rec& was);
