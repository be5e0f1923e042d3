#pragma once
// Waiting on one descriptor.  Internal to platform/.

namespace platform::detail {

// poll() on FD for EVENTS up to MS milliseconds (-1: no limit), across
// signals: 0 on time-out, else the returned events (POLLERR when poll
// itself failed).
[[nodiscard]] int poll_one(int fd, short events, int ms);

}  // namespace platform::detail
