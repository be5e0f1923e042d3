/*
 * Hands out zeroed heap blocks and keeps their addresses in a set behind a mutex, so that free_seg
 * can tell its own blocks from any other pointer. A failure in either call goes to fatal, which
 * does not return, so the callers only ever see NO_ERROR.
 */
#include "common/segments.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unordered_set>

#include "common/file_layer.h"
#include "common/file_layer_hooks.h"

using namespace platform;

namespace {

// The blocks alloc_seg handed out and free_seg has not taken back.
struct segments_state {
  std::mutex blocks_mutex;
  std::unordered_set<void*> blocks;
};

segments_state& segments() {
  static segments_state state;
  return state;
}

[[noreturn]] void fatal(const std::string& what) {
  hook_put_string("\a Fatal Operating System/2 error encountered - disconnecting.\r\n");
  int log = file_state().log_handle.load();
  if (log != NO_HANDLE) (void)write_text_line(log, what);
  hook_local_print(what + "\r\n");
  // _Exit runs no destructors or exit handlers and need not flush streams, so buffered output is
  // written out first.
  std::fflush(nullptr);
  std::_Exit(2);
}

}  // namespace

rc_t alloc_seg(std::uint16_t size, void*& selector, unsigned flags) {
  std::size_t bytes = size == 0 ? 65536 : size;
  void* p = std::calloc(bytes, 1);
  if (p == nullptr) {
    char text[96];
    std::snprintf(text, sizeof text, "<< Error %u calling \"DosAllocSeg(%u,%u,%u)\" >>",
                  unsigned(ERROR_NOT_ENOUGH_MEMORY), unsigned(size),
                  unsigned(reinterpret_cast<std::uintptr_t>(&selector)), flags);
    fatal(text);
  }
  std::lock_guard g(segments().blocks_mutex);
  segments().blocks.insert(p);
  selector = p;
  return NO_ERROR;
}

rc_t free_seg(void* selector) {
  {
    std::lock_guard g(segments().blocks_mutex);
    // Erasing decides who frees: of two calls with the same pointer only one gets 1 here.
    if (segments().blocks.erase(selector) == 1) {
      std::free(selector);
      return NO_ERROR;
    }
  }
  char text[80];
  std::snprintf(text, sizeof text, "<< Error %u calling \"DosFreeSeg(%u)\" >>",
                unsigned(ERROR_INVALID_HANDLE),
                unsigned(reinterpret_cast<std::uintptr_t>(selector)));
  fatal(text);
}
