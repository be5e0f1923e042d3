#pragma once
// Which conferences of a message base a user may read and write, by the
// session's rules, for the programs that act for a caller away from the
// session (the reply-packet importer): base 0 by his own area lists,
// another base by its levels, his level and his group file.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/msg_rec.h"
#include "common/msgbase_rec.h"
#include "common/node_config.h"
#include "common/user_rec.h"

struct msg_conf_rights {
  std::string read, write;  // conference letters, upper case
};

// Base 0: the letters of MSG_R_AREAS / MSG_W_AREAS naming conferences the
// node defines.
[[nodiscard]] msg_conf_rights base0_conf_rights(const node_config& cfg, const user_rec& u);

// The grants of one base in a group file (MSG<n>.GRP): "base R W L".
struct msg_group_grant {
  bool read = false, write = false;
};
[[nodiscard]] msg_group_grant msg_group_grant_of(std::string_view group_file, std::uint8_t base);
[[nodiscard]] std::string msg_group_file(std::string_view session_dir, unsigned group);

// A base of msgbase.vln: the base's read or write level (or the group's
// grant) and each conference's own level.
[[nodiscard]] msg_conf_rights base_conf_rights(const msgbase_rec& r, const user_rec& u, const msg_group_grant& g);

// True when user ID (record U) may read private message M of this system
// (SERIAL): its sender or addressee here, user 0, or a mail sysop.
[[nodiscard]] bool may_read_private(const msg_rec& m, std::uint32_t id, const user_rec& u, const node_config& cfg);
