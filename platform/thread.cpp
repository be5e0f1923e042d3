/*
 * Starts detached threads through one launch helper, which waits for the new thread's kernel id
 * only if the caller asks for it.
 */
#include "platform/thread.h"

#include <unistd.h>

#include <atomic>
#include <memory>
#include <system_error>
#include <thread>

namespace platform {
namespace {

// Starts FN, handing its thread id back once the thread runs.
rc_t launch(std::function<void()> fn, int* tid) {
  // Shared because the detached thread may still be using it after launch returns; 0 means the id
  // is not stored yet.
  auto id = std::make_shared<std::atomic<int>>(0);
  try {
    std::thread t([fn = std::move(fn), id] {
      id->store(thread_id());
      id->notify_all();
      fn();
    });
    t.detach();
  } catch (const std::system_error&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  if (tid) {
    id->wait(0);
    *tid = id->load();
  }
  return NO_ERROR;
}

}  // namespace

rc_t start_thread(ThreadFunc fn, void* arg, int* tid) {
  return launch([fn, arg] { fn(arg); }, tid);
}

rc_t start_thread(std::function<void()> fn, int* tid) { return launch(std::move(fn), tid); }

int thread_id() { return int(::gettid()); }

}  // namespace platform
