#pragma once
// What the message editor's browser and its field edits share.
#include <cstdint>
#include <string_view>

#include "common/msg_rec.h"

namespace msg_editor_detail {

// Records of user.dat: user IDs typed must lie below it.
[[nodiscard]] std::uint32_t user_count();
// M's text from the current base's folder of its conference, in
// message-text mode.
bool show_text(const msg_rec& m);
// The edits that write the record themselves (they move its text).
[[nodiscard]] bool moved_already(std::string_view name);

}  // namespace msg_editor_detail
