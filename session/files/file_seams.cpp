/*
 * Keeps the command hooks and the archive types in function-local statics, the archive table being
 * loaded on demand and held until reset_archives drops it.
 */
#include "session/files/file_seams.h"

#include <optional>

#include "common/archive_types.h"
#include "common/node_config.h"
#include "common/text.h"
#include "platform/path.h"
#include "session/core/globals.h"

namespace {

std::optional<archive_table>& table() {
  static std::optional<archive_table> t;
  return t;
}

}  // namespace

file_seams_t& file_seams() {
  static file_seams_t seams;
  return seams;
}

archive_table& session_archives() {
  // A table made before the node configuration exists is kept as well, until the next reset.
  if (!table() && !session().node_cfg) return *(table() = compress_table_from(""));
  if (!table())
    table() = load_compress_lst(
        platform::resolve_path(dir_file(config_text(session().node_cfg->SESSION_DIR), "COMPRESS.LST")));
  return *table();
}

bool is_archive(std::string_view name) { return ::is_archive(session_archives(), name) != 0; }

void reset_archives() { table().reset(); }
