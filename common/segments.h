#pragma once
// Private memory blocks of the session.  A failure of either call is
// fatal: the caller is told, the activity log and the local screen get the
// error, and the program ends with exit code 2.
#include <cstdint>

#include "platform/rc.h"

// SIZE bytes (0 means 65536), zeroed; FLAGS are accepted as given.
[[nodiscard]] platform::rc_t alloc_seg(std::uint16_t size, void*& selector, unsigned flags);
// Frees a block from alloc_seg; anything else is a fatal error.
platform::rc_t free_seg(void* selector);
