#pragma once
// Named shared segments.
//
// A segment is a file under the runtime directory (segment_path), mapped
// MAP_SHARED by every process that uses it, so all see the same bytes; the
// records kept in segments are the packed binary layouts themselves.  Every
// attached process holds a shared flock on the file; a name is "held" while
// any live process holds it.  A segment left behind by a crashed process is
// not held, and the next allocation takes it over (re-initialised to zeros).
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/rc.h"

namespace platform {

class Segment {
 public:
  Segment() = default;
  ~Segment();  // free()
  Segment(Segment&& other) noexcept;
  Segment& operator=(Segment&& other) noexcept;
  Segment(const Segment&) = delete;
  Segment& operator=(const Segment&) = delete;

  // Creates segment NAME of SIZE bytes (0 means 65536), all zeros, owned by
  // this object.  183 while a live process holds the name, 123 for a bad
  // name, 8 when the file cannot be sized or mapped.
  [[nodiscard]] static rc_t allocate(std::string_view name, std::size_t size, Segment& out);
  // As allocate, for a segment only this user may attach: created anew
  // (exclusive create, mode 0600), never over a file someone else made.
  [[nodiscard]] static rc_t allocate_private(std::string_view name, std::size_t size, Segment& out);
  // Attaches the existing segment NAME, whatever its size.  2 when no live
  // process holds it (never allocated, freed, or its owner died).
  [[nodiscard]] static rc_t attach(std::string_view name, Segment& out);

  // Removes segment NAME when no live process holds it (what a killed
  // program left behind).  0 also when there was nothing to remove; 183
  // while it is held, 123 for a bad name.
  [[nodiscard]] static rc_t remove_unheld(std::string_view name);

  // Unmaps; the owner also removes the name (processes still attached keep
  // their mapping).  Nothing to do on an empty object.
  rc_t free();

  [[nodiscard]] void* data() const { return data_; }
  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] bool is_open() const { return data_ != nullptr; }
  [[nodiscard]] bool owner() const { return owner_; }
  [[nodiscard]] const std::string& name() const { return name_; }
  // The segment's bytes as record type T (a packed layout); nullptr when the
  // segment is smaller than T.
  template <class T>
  [[nodiscard]] T* as() const {
    return size_ >= sizeof(T) ? static_cast<T*>(data_) : nullptr;
  }

 private:
  [[nodiscard]] static rc_t create(std::string_view name, std::size_t size, bool owner_only,
                                   Segment& out);
  void* data_ = nullptr;
  std::size_t size_ = 0;
  int fd_ = -1;
  bool owner_ = false;
  std::string name_;
  std::string path_;
};

}  // namespace platform
