#pragma once
// Small I/O helpers both line fixtures (the modem emulator and the pipe
// caller) share.
#include <string_view>

namespace fixture {

// Milliseconds since the fixture's first call of it.
long now_ms();

// Writes all of S to FD, over short writes and EINTR; a descriptor nobody
// drains for a second has the rest dropped, so a fixture never hangs on a
// peer that stopped reading.
void write_all(int fd, std::string_view s);

}  // namespace fixture
