#include "common/node_config_io.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/durable.h"
#include "platform/path.h"

namespace fs = std::filesystem;

std::string tarninit_name(int node) { return "TARNINIT." + std::to_string(node); }

namespace {

platform::rc_t rc_of(const std::error_code& ec) {
  return ec ? platform::rc_from_errno(ec.value()) : platform::NO_ERROR;
}

}  // namespace

std::string find_file_nocase(const std::string& path) { return platform::resolve_path(path); }

config_load_result load_node_config(const std::string& path, node_config& cfg,
                                    bool first_of_multiple) {
  std::string name = find_file_nocase(path);
  std::error_code ec;
  auto st = fs::status(name, ec);
  if (!fs::exists(st)) return {config_load_status::NOT_FOUND, platform::ERROR_FILE_NOT_FOUND};
  if (fs::is_directory(st)) return {config_load_status::OPEN_FAILED, platform::ERROR_ACCESS_DENIED};
  std::FILE* f = std::fopen(name.c_str(), "rb");
  if (!f) return {config_load_status::OPEN_FAILED, platform::last_rc()};
  config_load_result res;
  std::uintmax_t size = fs::file_size(name, ec);
  if (ec) {
    res = {config_load_status::READ_FAILED, rc_of(ec)};
  } else if (first_of_multiple ? (size == 0 || size % NODE_CONFIG_SIZE != 0)
                               : size != NODE_CONFIG_SIZE) {
    res = {config_load_status::BAD_SIZE, platform::NO_ERROR};
  } else {
    node_config tmp;
    std::size_t got = std::fread(&tmp, 1, sizeof tmp, f);
    if (got != sizeof tmp) {
      res = {config_load_status::READ_FAILED,
             std::ferror(f) ? platform::last_rc() : platform::ERROR_HANDLE_EOF};
    } else {
      cfg = tmp;
      if (!version_ok(cfg)) res = {config_load_status::BAD_VERSION, platform::NO_ERROR};
    }
  }
  std::fclose(f);
  return res;
}

platform::rc_t save_node_config(const std::string& path, const node_config& cfg,
                                bool* create_failed) {
  return platform::replace_file_durably(find_file_nocase(path), &cfg, sizeof cfg,
                                        create_failed);
}
