/*
 * Builds a node's lock name and takes that lock with a bounded ten-second wait.
 */
#include "common/caller_lock.h"

#include "common/text.h"

std::string caller_lock_name(int node) { return str_printf("\\LOCK\\TARNUSER.%d", node); }

platform::rc_t lock_caller_segment(int node, platform::NamedLock& out) {
  return platform::NamedLock::acquire(caller_lock_name(node), CALLER_LOCK_WAIT_MS, out);
}
