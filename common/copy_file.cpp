/*
 * Copies a file through one buffer, and a move is the same copy followed by deleting the source.
 * Both public functions call copy_file, differing in the delete and in their message set. The
 * order guards the data: the names are remapped and compared before anything is opened, the target
 * is replaced only once the source is open, and the source is deleted only after the target has
 * closed without error. Messages go out through the file layer's hooks.
 */
#include "common/copy_file.h"

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "common/file_layer.h"
#include "platform/file.h"
#include "common/file_layer_hooks.h"
#include "common/remap.h"
#include "platform/file.h"

using namespace platform;

namespace {

struct copy_texts {
  const char* memory;   // no buffer to be had
  // A printf format that takes one unsigned value; the other two texts are sent as they stand.
  const char* buffer;   // the buffer's size
  const char* aborted;  // a read or write failed
};

constexpr copy_texts KOPY = {"\a\r\n<< Insufficient Memory [kopyfile()] >>\r\n",
                             "\r\n<< Using KOPY buffer of %u bytes >>\r\n",
                             "\r\r\n<< Error Kopying File -- kopy aborted >>\r\n"};
constexpr copy_texts MOVE = {"\a\r\n<< Insufficient Memory [movefile()] >>\r\n",
                             "\r\n<< Using MOVE buffer of %u bytes >>\r\n",
                             "\r\r\n<< Error Moving File -- move aborted >>\r\n"};

// 32768 bytes, or half as much down to 128; empty when even that fails.
std::vector<char> copy_buffer() {
  // Tries nine sizes, from 32768 halved down to 128, and takes the first that can be allocated.
  for (std::size_t size = 32768; size >= 128; size /= 2) {
    try {
      return std::vector<char>(size);
    } catch (const std::bad_alloc&) {
    }
  }
  return {};
}

std::string open_error(rc_t rc, std::string_view path, const char* which) {
  char head[48];
  std::snprintf(head, sizeof head, "\a\r\n<< Error %u opening \"", unsigned(rc));
  // The path is joined on outside the fixed array, so a long name is not cut.
  return head + std::string(path) + "\" " + which + " file >>\r\n";
}

bool same_file(const std::string& a, const std::string& b) {
  FileId ia, ib;
  // Both files must exist to match; a target that is not there yet counts as different.
  return os_file_id(a, ia) == NO_ERROR && os_file_id(b, ib) == NO_ERROR && ia == ib;
}

// Copies everything from IN to OUT; false on any short or failed transfer.
bool copy_bytes(int in, int out, std::vector<char>& buf) {
  for (;;) {
    std::size_t got = 0;
    if (file_read(in, buf.data(), buf.size(), got) != NO_ERROR) return false;
    if (got > 0) {
      std::size_t put = 0;
      if (file_write(out, buf.data(), got, put) != NO_ERROR || put != got) return false;
    }
    // A read that does not fill the buffer is taken as the end. A source of exactly 32768 bytes
    // needs a second read, which gets 0 bytes and writes nothing.
    if (got < buf.size()) return true;
  }
}

int copy_file(std::string_view source_path, std::string_view target_path, bool move,
              const copy_texts& texts) {
  std::vector<char> buf = copy_buffer();
  if (buf.empty()) {
    hook_put_string(texts.memory);
    return 1;
  }
  char note[64];
  std::snprintf(note, sizeof note, texts.buffer, unsigned(buf.size()));
  hook_local_print(note);

  std::string source(source_path), target(target_path);
  remap_path(source);
  remap_path(target);
  // Must come before the target is opened: replacing it would empty the source when both names
  // reach one file.
  if (same_file(source, target)) {
    hook_put_string("\a\r\n<< Error - can't move source file to identical target filespec >>");
    hook_put_string("\r\n");
    return 1;
  }
  FileInfo info;
  bool have_info = os_file_info(source, info) == NO_ERROR;
  unsigned attributes = have_info ? info.attributes : 0;
  // Clears the read-only bit for a plain file, so the copy can be written to.
  if (!(attributes & FILE_DIRECTORY)) attributes &= ~FILE_READONLY;

  // The names are remapped already: opened as they are now.
  File in, out;
  rc_t rc = os_open(source, OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                    OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE, in);
  if (rc != NO_ERROR) {
    // Reports the name as the caller gave it, not the remapped one.
    hook_put_string(open_error(rc, source_path, "source"));
    return 1;
  }
  rc = os_open(target, OPEN_ACTION_REPLACE_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
               OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYWRITE, out);
  if (rc != NO_ERROR) {
    hook_put_string(open_error(rc, target_path, "target"));
    return 1;
  }
  // Asked while the target is still open, for use in the failure path below.
  const bool plain_target = os_is_regular_file(out.fd());  // never delete a device
  bool whole = copy_bytes(in.fd(), out.fd(), buf);
  // Set after the last write, which would itself change the write time, and before the close,
  // since it needs the open descriptor.
  if (whole && have_info) (void)os_set_file_times(out.fd(), info.access_time, info.write_time);
  (void)in.close();
  // A failing close may mean the last bytes never reached the disk.
  if (out.close() != NO_ERROR) whole = false;
  if (!whole) {
    if (plain_target) (void)os_delete(target);
    hook_put_string(texts.aborted);
    return 1;
  }
  if (move) (void)os_delete(source);
  (void)os_set_attributes(target, attributes);
  return 0;
}

}  // namespace

int kopyfile(std::string_view source, std::string_view target) {
  return copy_file(source, target, false, KOPY);
}

int movefile(std::string_view source, std::string_view target) {
  return copy_file(source, target, true, MOVE);
}
