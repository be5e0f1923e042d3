/*
 * Serves the text of one file by byte position out of a single block held in memory. open()
 * settles the size, the marker and the key, and may pull the text in whole; after that, operator[]
 * and from() use the held block and call load() when a position lies outside it. Each refill
 * replaces the block, so a view returned by from() must be used before the next one.
 */
#include "session/display/display_text.h"

#include <algorithm>

#include "common/file_layer.h"
#include "common/text.h"
#include "platform/file.h"
#include "session/line/activity.h"

namespace {

constexpr std::uint8_t SCRAMBLE_MARK = 0xFF;
constexpr int READ_TRIES = 3;
// A large file is read in blocks of this size.
constexpr std::size_t BLOCK_SIZE = 16384;

}  // namespace

display_text::~display_text() { close(); }

void display_text::close() {
  if (handle_ != platform::NO_HANDLE) (void)close_file(handle_);
  handle_ = platform::NO_HANDLE;
}

bool display_text::open(const std::string& path, std::uint8_t key, bool in_memory) {
  close();
  path_ = path;
  if (open_file(path, handle_, platform::OPEN_ACTION_OPEN_IF_EXISTS | platform::OPEN_ACTION_FAIL_IF_NEW,
                platform::OPEN_ACCESS_READONLY | platform::OPEN_SHARE_DENYNONE) != platform::NO_ERROR) {
    handle_ = platform::NO_HANDLE;
    return false;
  }
  size_ = file_size(handle_);
  start_ = 0;
  block_.clear();
  whole_ = false;
  char first = 0;
  std::size_t got = 0;
  // One key for every scrambled text, whatever ENCRYPT_MAIL says now.
  scrambled_ = size_ > 0 && file_read_at(handle_, 0, &first, 1, got) == platform::NO_ERROR && got == 1 &&
               static_cast<std::uint8_t>(first) == SCRAMBLE_MARK;
  key_ = key;
  // The marker is not part of the text: a scrambled file of 101 bytes has size 100, and load()
  // adds 1 to each file offset to skip it.
  if (scrambled_) --size_;
  // The file is closed only once the copy is complete; after a short read it stays open for
  // reading by blocks.
  if (in_memory && size_ < MEMORY_COPY_MAX && load(0) && block_.size() == size_) {
    whole_ = true;
    close();
  }
  return true;
}

bool display_text::load(std::size_t pos) {
  const std::size_t want_max = whole_ || (pos == 0 && size_ < MEMORY_COPY_MAX) ? size_ : BLOCK_SIZE;
  // Blocks start at multiples of BLOCK_SIZE: position 20000 in a text of 100000 bytes gives start
  // 16384.
  const std::size_t start = want_max == size_ ? 0 : pos - pos % BLOCK_SIZE;
  const std::size_t want = std::min(want_max, size_ - start);
  block_.assign(want, 0);
  std::size_t have = 0;
  platform::rc_t rc = platform::NO_ERROR;
  for (int tries = 0; have < want && tries < READ_TRIES;) {
    std::size_t got = 0;
    rc = file_read_at(handle_, static_cast<std::int64_t>(start + have + (scrambled_ ? 1 : 0)), block_.data() + have,
                      want - have, got);
    have += got;
    // Only a failed or empty read uses up a try; short reads that make progress do not.
    if (rc != platform::NO_ERROR || got == 0) ++tries;
  }
  block_.resize(have);
  start_ = start;
  // Even text positions use key_ and odd ones its complement, counted from the start of the text
  // and not of the block.
  if (scrambled_)
    for (std::size_t i = 0; i < have; ++i)
      block_[i] = static_cast<char>(block_[i] ^ ((start + i) % 2 == 0 ? key_ : static_cast<std::uint8_t>(~key_)));
  if (have < want && pos >= start + have) {
    // What could not be read ends the text.
    log_activity(str_printf("Error %u reading \"%s\", display ended", rc, path_.c_str()));
    size_ = start + have;
    return false;
  }
  return have == want;
}

char display_text::operator[](std::size_t pos) {
  if (pos < start_ || pos >= start_ + block_.size()) {
    if (whole_ || handle_ == platform::NO_HANDLE || pos >= size_) return 0;
    (void)load(pos);
    if (pos < start_ || pos >= start_ + block_.size()) return 0;
  }
  return block_[pos - start_];
}

std::string_view display_text::from(std::size_t pos) {
  if (pos >= size_) return {};
  (void)(*this)[pos];
  if (pos < start_ || pos >= start_ + block_.size()) return {};
  return std::string_view(block_).substr(pos - start_);
}

std::string display_text::read_all() {
  if (whole_) return block_;
  std::string all;
  for (std::size_t at = 0; at < size_;) {
    std::string_view part = from(at);
    // A failed refill gives an empty part, which ends the loop with what was read so far.
    if (part.empty()) break;
    all += part;
    at += part.size();
  }
  return all;
}

void display_text::assign(std::string text) {
  close();
  block_ = std::move(text);
  start_ = 0;
  size_ = block_.size();
  whole_ = true;
}
