#pragma once
// The conferences a caller may read, by the session's own rules: in base
// 0 his read areas that the node names; in another base those the base
// names whose levels he reaches (the base's read level and the
// conference's minimum), or that his message group grants.
#include <cstdint>
#include <string>

#include "common/msgbase_rec.h"
#include "common/node_config.h"
#include "common/user_rec.h"

namespace offline {

[[nodiscard]] std::string base_zero_read_areas(const user_rec& u, const node_config& c);
[[nodiscard]] std::string base_read_areas(const user_rec& u, const msgbase_rec& b, bool group_reads);
// True when the group file at PATH grants reading base BASE ("n R...").
[[nodiscard]] bool group_reads(const std::string& path, std::uint8_t base);

}  // namespace offline
