/*
 * Locks the caller segment of the session's current node, ignoring the result.
 */
#include "session/core/caller_guard.h"

#include "common/caller_lock.h"
#include "session/core/globals.h"

caller_segment_guard::caller_segment_guard() { (void)lock_caller_segment(session().node_number.load(), lock_); }
