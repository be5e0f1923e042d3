#pragma once
// The text of one display file as the interpreter reads it: a small file
// whole in memory, a large one (or any, while the session logs off) a
// block at a time from the file, so memory stays the same whatever the
// file's size.  A scrambled file is unscrambled as it is read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Files below this size are held in memory as a whole.
inline constexpr std::size_t MEMORY_COPY_MAX = 65000;

class display_text {
 public:
  display_text() = default;
  ~display_text();
  display_text(const display_text&) = delete;
  display_text& operator=(const display_text&) = delete;

  // Opens PATH; false when it cannot be opened.  A scrambled file (its
  // first byte the marker) is unscrambled with KEY.  IN_MEMORY: a file
  // below MEMORY_COPY_MAX may be read whole.
  bool open(const std::string& path, std::uint8_t key, bool in_memory);

  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }
  [[nodiscard]] bool in_memory() const { return whole_; }
  // The whole text (in memory only).
  [[nodiscard]] std::string_view whole() const { return block_; }

  // The byte at POS (below size()).  A block that cannot be read ends the
  // text there.
  char operator[](std::size_t pos);
  // The bytes from POS to the end of the block that holds it (empty at the
  // end): for copying a text out without holding it.
  std::string_view from(std::size_t pos);

  // The whole text, read into memory however large (a message's, which
  // is sanitized whole), and a text put in place of the file's.
  [[nodiscard]] std::string read_all();
  void assign(std::string text);

 private:
  bool load(std::size_t pos);
  void close();

  int handle_ = -1;
  std::string path_;
  bool scrambled_ = false;
  std::uint8_t key_ = 0;
  bool whole_ = false;
  std::size_t size_ = 0;
  // The block in memory: bytes [start_, start_ + block_.size()) of the text.
  std::size_t start_ = 0;
  std::string block_;
};
