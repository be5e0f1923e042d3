/*
 * Finds the node a user is on line at and reads or changes the copy of his record in that node's
 * shared memory. Both the read and the write go through online_node first, then take the caller
 * lock; the read goes on without it, the write gives up.
 */
#include "common/user_online.h"

#include <cstring>

#include "common/caller_lock.h"
#include "common/node_config.h"
#include "common/text.h"
#include "platform/named_lock.h"

int online_node(std::uint32_t r, platform::Segment& seg) {
  for (int node = 1; node <= NODE_COUNT; ++node) {
    platform::Segment node_seg;
    // Node configurations are numbered from 0 and caller segments from 1: node 1 has tarndat.0 and
    // tarnuser.1.
    if (platform::Segment::attach(str_printf("\\sharemem\\tarndat.%d", node - 1), node_seg) != 0) continue;
    node_config* cfg = node_seg.as<node_config>();
    // The acquire read keeps the read of CALLER_ID below from being done before this test.
    if (!cfg || shared_byte(cfg->USER_WRITEBACK, std::memory_order_acquire) != WRITEBACK_USER) continue;
    const std::int32_t id = cfg->CALLER_ID;
    // A negative number is refused before the conversion, which would turn -1 into NO_USER.
    if (id < 0 || std::uint32_t(id) != r) continue;
    if (platform::Segment::attach(str_printf("\\sharemem\\tarnuser.%d", node), seg) != 0 || !seg.as<user_rec>())
      continue;
    return node;
  }
  return 0;
}

int read_online_copy(std::uint32_t r, user_rec& rec) {
  platform::Segment seg;
  const int node = online_node(r, seg);
  if (node == 0) return 0;
  platform::NamedLock lock;
  (void)lock_caller_segment(node, lock);  // a copy made without it is still a copy
  std::memcpy(&rec, seg.data(), sizeof rec);
  return node;
}

void apply_user_changes(void* to, const user_rec& now, const user_rec& was) {
  auto* t = static_cast<unsigned char*>(to);
  const auto* n = reinterpret_cast<const unsigned char*>(&now);
  const auto* w = reinterpret_cast<const unsigned char*>(&was);
  for (std::size_t i = 0; i < sizeof now; ++i)
    if (n[i] != w[i]) t[i] = n[i];
}

online_write write_online_changes(std::uint32_t r, const user_rec& now, const user_rec& was) {
  online_write out;
  platform::Segment seg;
  out.node = online_node(r, seg);
  if (out.node == 0) return out;
  platform::NamedLock lock;
  if (lock_caller_segment(out.node, lock) != 0) {
    out.locked = false;
    return out;
  }
  apply_user_changes(seg.data(), now, was);
  return out;
}
