/*
 * Loads and saves a node configuration as the raw bytes of its record, so the file layout is the
 * struct layout. Loading goes through open, size check, read and version check, and the first step
 * that fails decides the status. Both directions resolve the name first.
 */
#include "common/node_config_io.h"

#include <cstdint>

#include "platform/durable.h"
#include "platform/file.h"
#include "platform/path.h"

using namespace platform;

std::string tarninit_name(int node) { return "TARNINIT." + std::to_string(node); }

std::string find_file_nocase(const std::string& path) { return resolve_path(path); }

config_load_result load_node_config(const std::string& path, node_config& cfg,
                                    bool first_of_multiple) {
  File f;
  rc_t rc = os_open(find_file_nocase(path), OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                    OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE, f);
  if (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND)
    return {config_load_status::NOT_FOUND, ERROR_FILE_NOT_FOUND};
  if (rc != NO_ERROR) return {config_load_status::OPEN_FAILED, rc};  // a directory too
  std::int64_t size = 0;
  if ((rc = os_size(f.fd(), size)) != NO_ERROR) return {config_load_status::READ_FAILED, rc};
  // With the flag, 29046 bytes (two records) pass; 0 % 14523 is 0, so an empty file needs its own
  // test.
  if (first_of_multiple ? (size == 0 || size % NODE_CONFIG_SIZE != 0) : size != NODE_CONFIG_SIZE)
    return {config_load_status::BAD_SIZE, NO_ERROR};
  node_config tmp;
  std::size_t got = 0;
  if ((rc = os_read(f.fd(), &tmp, sizeof tmp, got)) != NO_ERROR)
    return {config_load_status::READ_FAILED, rc};
  // A read can succeed yet stop early, say when the file shrank after the size check; tmp keeps
  // such a part out of cfg.
  if (got != sizeof tmp) return {config_load_status::READ_FAILED, ERROR_HANDLE_EOF};
  cfg = tmp;
  if (!version_ok(cfg)) return {config_load_status::BAD_VERSION, NO_ERROR};
  return {};
}

rc_t save_node_config(const std::string& path, const node_config& cfg, bool* create_failed) {
  return replace_file_durably(find_file_nocase(path), &cfg, sizeof cfg, create_failed);
}
