#pragma once
// System semaphores (\SEM\...) and RAM semaphores.
//
// A system semaphore is a file under the runtime directory
// (semaphore_path).  Every process that created or opened it holds a shared
// flock on it, so "it exists" means "a live process holds it", and it is
// gone the moment its last holder ends, however it ends.  Ownership (request
// / clear) is an exclusive flock on a companion file "<name>.own", dropped by
// the kernel when the owner dies.  Threads of one process sharing one
// SystemSemaphore object also exclude each other.
//
// A RAM semaphore is a flag in memory shared by the threads of one process.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/rc.h"

namespace platform {

// Time-outs in milliseconds.
inline constexpr long SEM_INDEFINITE_WAIT = -1;
inline constexpr long SEM_IMMEDIATE_RETURN = 0;

class SystemSemaphore {
 public:
  SystemSemaphore();
  ~SystemSemaphore();  // close()
  SystemSemaphore(SystemSemaphore&& other) noexcept;
  SystemSemaphore& operator=(SystemSemaphore&& other) noexcept;
  SystemSemaphore(const SystemSemaphore&) = delete;
  SystemSemaphore& operator=(const SystemSemaphore&) = delete;

  // Creates NAME.  183 while a live process holds it, 123 for a bad name.
  [[nodiscard]] static rc_t create(std::string_view name, SystemSemaphore& out);
  // Opens the existing NAME.  2 when no live process holds it.
  [[nodiscard]] static rc_t open(std::string_view name, SystemSemaphore& out);
  // True when a live process holds NAME.
  [[nodiscard]] static bool exists(std::string_view name);

  // Takes ownership, waiting up to TIMEOUT_MS (-1 forever, 0 not at all).
  // 121 on time-out, 6 when not open.  Waiting re-tries every few ms.
  [[nodiscard]] rc_t request(long timeout_ms);
  // Gives ownership up.  0 also when it was not owned.
  rc_t clear();
  // Clears when owned and lets go of the name; the last holder also
  // removes the name's files.
  void close();

  [[nodiscard]] bool is_open() const { return fd_ >= 0; }
  [[nodiscard]] bool owned() const;

 private:
  [[nodiscard]] rc_t hold(std::string_view name, bool create);

  int fd_ = -1;      // shared flock: the name is held
  int own_fd_ = -1;  // exclusive flock while owned
  std::string path_;
  struct Local;      // in-process exclusion between threads
  std::unique_ptr<Local> local_;
};

// Set / clear / wait flag for the threads of one process.
class RamSemaphore {
 public:
  void set();
  void clear();
  [[nodiscard]] bool is_set() const;
  // Waits until clear; 121 when still set after TIMEOUT_MS (-1 forever).
  [[nodiscard]] rc_t wait(long timeout_ms);
  // Sets, then waits until somebody clears it.
  [[nodiscard]] rc_t set_wait(long timeout_ms);
  // As a mutex: waits until clear, then sets it (owned until clear()).
  [[nodiscard]] rc_t request(long timeout_ms);

 private:
  mutable std::mutex m_;
  std::condition_variable cv_;
  bool set_ = false;
  unsigned long generation_ = 0;  // counts clears, for set_wait
};

}  // namespace platform
