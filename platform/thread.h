#pragma once
// Threads of one program.
#include <functional>

#include "platform/clock.h"  // sleep_ms
#include "platform/rc.h"

namespace platform {

using ThreadFunc = void (*)(void*);

// Starts FN(ARG) on a new detached thread; its id in TID when given.
// 8 when the system refuses another thread.
[[nodiscard]] rc_t start_thread(ThreadFunc fn, void* arg, int* tid = nullptr);
[[nodiscard]] rc_t start_thread(std::function<void()> fn, int* tid = nullptr);

// Id of the calling thread (the kernel's thread id; the main thread's equals
// the process id).
[[nodiscard]] int thread_id();

}  // namespace platform
