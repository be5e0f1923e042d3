/* Loaded into a program with LD_PRELOAD: read() of the file whose name ends
 * in "/" TARN_READ_FAULT_FILE fails with EIO from the offset
 * TARN_READ_FAULT_AT on (a read that reaches that offset stops at it), as
 * a failing disk would.  Every other read goes on as it was. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef ssize_t (*read_fn)(int, void*, size_t);

static int is_target(int fd, const char* name) {
  char link[64], path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t len = readlink(link, path, sizeof path - 1);
  if (len <= 0) return 0;
  path[len] = 0;
  size_t n = strlen(name);
  return (size_t)len > n && path[len - n - 1] == '/' && strcmp(path + len - n, name) == 0;
}

ssize_t read(int fd, void* buf, size_t count) {
  static read_fn real;
  if (!real) real = (read_fn)dlsym(RTLD_NEXT, "read");
  const char* name = getenv("TARN_READ_FAULT_FILE");
  const char* at = getenv("TARN_READ_FAULT_AT");
  if (name && at && is_target(fd, name)) {
    off_t limit = (off_t)strtoll(at, NULL, 10);
    off_t pos = lseek(fd, 0, SEEK_CUR);
    if (pos >= limit) {
      errno = EIO;
      return -1;
    }
    if (pos >= 0 && (off_t)count > limit - pos) count = (size_t)(limit - pos);
  }
  return real(fd, buf, count);
}
