// The user's message counters.  While he is on line his session keeps
// his record in its node's caller segment and writes it back at the end
// of the call, so the counts go there, under the caller lock; otherwise
// into user.dat under the record's lock.
#include <cstring>

#include "common/caller_lock.h"
#include "common/text.h"
#include "offline/rjeqil/import.h"
#include "platform/named_lock.h"
#include "platform/segment.h"

namespace offline {

namespace {

constexpr int NODES = 17;

void add(user_rec& u, unsigned priv, unsigned pub) {
  u.PRIVM = static_cast<std::uint16_t>(u.PRIVM + priv);
  u.PUBLM = static_cast<std::uint16_t>(u.PUBLM + pub);
}

// The node where user ID is on line (his whole 32-bit ID published for
// the write-back), with his caller segment; 0 when none.
int online_node(std::uint32_t id, platform::Segment& user_seg) {
  for (int node = 1; node <= NODES; ++node) {
    platform::Segment node_seg;
    if (platform::Segment::attach(str_printf("\\sharemem\\tarndat.%d", node - 1), node_seg) != 0) continue;
    const node_config* cfg = node_seg.as<node_config>();
    if (!cfg || shared_byte(cfg->USER_WRITEBACK, std::memory_order_acquire) != WRITEBACK_USER) continue;
    const std::int32_t caller = cfg->CALLER_ID;
    if (caller < 0 || std::uint32_t(caller) != id) continue;
    if (platform::Segment::attach(str_printf("\\sharemem\\tarnuser.%d", node), user_seg) != 0 ||
        !user_seg.as<user_rec>())
      continue;
    return node;
  }
  return 0;
}

}  // namespace

void add_counters(Import& run) {
  const unsigned priv = run.private_count, pub = run.public_count;
  add(run.user, priv, pub);
  if (priv == 0 && pub == 0) return;
  platform::Segment seg;
  if (const int node = online_node(run.id, seg)) {
    platform::NamedLock lock;
    if (lock_caller_segment(node, lock) == 0) {
      add(*seg.as<user_rec>(), priv, pub);
      return;
    }
    run.report.print(str_printf("Error - Node%d did not let go of its caller's record: counters not updated\r\n", node));
    return;
  }
  if (platform::rc_t rc = run.users.update(run.id, [&](user_rec& u) { add(u, priv, pub); }))
    run.report.print(str_printf("Error %u updating \"USER.DAT\"\r\n", unsigned(rc)));
}

}  // namespace offline
