/*
 * Builds the paths of message texts, converts them to and from the scrambled form, reads them and
 * creates new ones. Reading takes the stored bytes first and unscrambles them afterwards. Creation
 * claims a free name by an exclusive open and then writes through that same handle, so a new text
 * exists empty for a moment before it is filled.
 */
#include "common/msg_text.h"

#include "common/file_layer.h"
#include "common/remap.h"
#include "common/scramble.h"
#include "common/text.h"

std::string msg_conf_dir(std::string_view text_dir, char conf) {
  return dir_file(text_dir, std::string(1, to_upper(conf)));
}

std::string msg_text_path(std::string_view text_dir, char conf, std::string_view filename) {
  return dir_file(msg_conf_dir(text_dir, conf), filename);
}

std::string scramble_msg_text(std::string_view plain, std::uint8_t key) {
  std::size_t skip = 0;
  while (skip < plain.size() && plain[skip] == MSG_TEXT_MARK) ++skip;
  std::string out(plain.substr(skip));
  xor_alternating(out.data(), out.size(), key);
  // The marker goes in after the XOR, so it stays readable and the first text byte, not the
  // marker, gets the first turn of the key.
  out.insert(out.begin(), MSG_TEXT_MARK);
  return out;
}

bool unscramble_msg_text(std::string& text, std::uint8_t key) {
  if (text.empty() || text[0] != MSG_TEXT_MARK) return false;
  text.erase(0, 1);
  xor_alternating(text.data(), text.size(), key);
  return true;
}

platform::rc_t read_msg_text(std::string_view path, std::uint8_t key, std::string& text) {
  platform::rc_t rc = read_msg_bytes(path, text);
  // A text without the marker is no error, so the answer is dropped and rc stays 0.
  if (rc == 0) (void)unscramble_msg_text(text, key);
  return rc;
}

platform::rc_t read_msg_bytes(std::string_view path, std::string& text) {
  text.clear();
  int h = platform::NO_HANDLE;
  platform::rc_t rc = open_file(path, h, platform::OPEN_ACTION_OPEN_IF_EXISTS | platform::OPEN_ACTION_FAIL_IF_NEW,
                                platform::OPEN_ACCESS_READONLY | platform::OPEN_SHARE_DENYNONE);
  if (rc != 0) return rc;
  std::uint32_t size = file_size(h);
  text.assign(size, 0);
  std::size_t got = 0;
  rc = file_read_at(h, 0, text.data(), size, got);
  (void)close_file(h);
  // Cuts off the zero bytes from assign that a short read did not replace.
  text.resize(got);
  return rc;
}

namespace {

// Writes every byte of BYTES to the new text H; removes the file when it
// cannot.
platform::rc_t fill_new_text(int h, const std::string& path, std::string_view bytes) {
  std::size_t put = 0;
  platform::rc_t rc = bytes.empty() ? 0 : file_write_at(h, 0, bytes.data(), bytes.size(), put);
  // A write may report 0 and still store less, say 100 of 500 bytes; making that an error lets the
  // removal below cover it too.
  if (rc == 0 && put != bytes.size()) rc = platform::ERROR_WRITE_FAULT;
  platform::rc_t closed = close_file(h);
  // A failed close counts as a failed write, but an earlier error code is kept.
  if (rc == 0) rc = closed;
  if (rc != 0) {
    std::string target = path;
    remap_path(target);
    (void)platform::os_delete(target);
  }
  return rc;
}

}  // namespace

platform::rc_t create_msg_text_file(std::string_view text_dir, char conf, ref_maker& refs,
                                    std::string& filename, int& h) {
  const std::string dir = msg_conf_dir(text_dir, conf);
  h = platform::NO_HANDLE;
  std::string name = filename.empty() ? refs.make(conf) : filename;
  for (int tries = 0; tries < MSG_TEXT_CREATE_TRIES; ++tries) {
    platform::rc_t rc = open_file(dir_file(dir, name), h,
                                  platform::OPEN_ACTION_FAIL_IF_EXISTS | platform::OPEN_ACTION_CREATE_IF_NEW,
                                  platform::OPEN_ACCESS_READWRITE | platform::OPEN_SHARE_DENYNONE);
    if (rc == 0) filename = name;
    // Only ERROR_OPEN_FAILED is taken to mean that the name exists. Success and other errors end
    // the loop at once, so a missing directory does not cost 1000 tries.
    if (rc != platform::ERROR_OPEN_FAILED) return rc;
    name = refs.make_after(conf, name);  // the name is taken
  }
  return platform::ERROR_OPEN_FAILED;
}

platform::rc_t create_msg_text(std::string_view text_dir, char conf, ref_maker& refs,
                               std::string_view bytes, std::string& filename) {
  // Starts empty so that refs makes the first name. The caller's filename is set only once the
  // bytes are stored and the file is closed.
  std::string name;
  int h = platform::NO_HANDLE;
  platform::rc_t rc = create_msg_text_file(text_dir, conf, refs, name, h);
  if (rc != 0) return rc;
  rc = fill_new_text(h, dir_file(msg_conf_dir(text_dir, conf), name), bytes);
  if (rc == 0) filename = name;
  return rc;
}
