/*
 * Turns lists, levels and grants into the conference letters a user may use, in upper case and
 * without repeats. For base 0 only the user's lists and the node's conference names count; for
 * another base the caller first fetches the grant from the group file and passes it in. Private
 * messages are judged separately, one at a time.
 */
#include "common/msg_rights.h"

#include "common/file_layer.h"
#include "common/group_file.h"
#include "common/text.h"

namespace {

template <std::size_t N>
std::string existing_letters(const char (&list)[N], const char (&names)[26][41]) {
  std::string out;
  for (std::size_t i = 0; i < N; ++i) {
    char c = to_upper(list[i]);
    // The range test guards the index into names, so zero bytes and digits are skipped. "aab"
    // gives "AB" when both conferences have a name.
    if (c >= 'A' && c <= 'Z' && !config_text(names[c - 'A']).empty() && out.find(c) == std::string::npos) out += c;
  }
  return out;
}

bool level_rule(std::uint16_t conf_level, std::uint16_t level, bool group_right) {
  return conf_level == 0 || level >= conf_level || group_right;
}

}  // namespace

msg_conf_rights base0_conf_rights(const node_config& cfg, const user_rec& u) {
  return {existing_letters(u.MSG_R_AREAS, cfg.MSGDES), existing_letters(u.MSG_W_AREAS, cfg.MSGDES)};
}

std::string msg_group_file(std::string_view session_dir, unsigned group) {
  return dir_file(session_dir, str_printf("MSG%u.GRP", group));
}

msg_group_grant msg_group_grant_of(std::string_view group_file, std::uint8_t base) {
  const group_table t = load_group_file(std::string(group_file));
  return {t.R[base], t.W[base]};
}

msg_conf_rights base_conf_rights(const msgbase_rec& r, const user_rec& u, const msg_group_grant& g) {
  msg_conf_rights out;
  const std::uint16_t level = u.LEVEL;
  for (int i = 0; i < 26; ++i) {
    if (field_text(r.CONF_NAMES[i]).empty()) continue;
    const char letter = static_cast<char>('A' + i);
    const std::uint16_t conf = r.CONF_LEVELS[i];
    // Both the base's level and the conference's must be met, unless a grant replaces both. With
    // READ_LEVEL 10, conference level 30 and user level 20, the letter is left out without g.read.
    if ((level >= r.READ_LEVEL || g.read) && level_rule(conf, level, g.read)) out.read += letter;
    if ((level >= r.WRITE_LEVEL || g.write) && level_rule(conf, level, g.write)) out.write += letter;
  }
  return out;
}

bool may_read_private(const msg_rec& m, std::uint32_t id, const user_rec& u, const node_config& cfg) {
  const std::uint32_t here = cfg.PARENT_SERNUM;
  if (id == 0 || int(u.LEVEL) >= int(cfg.SYSOP_MAIL_LVL)) return true;
  // The sign is tested before the cast, because -1 would become 4294967295 and could equal an id.
  const bool addressee = m.TO >= 0 && std::uint32_t(m.TO) == id && m.TO_PSERNUM == here;
  const bool sender = m.FROM >= 0 && std::uint32_t(m.FROM) == id && m.FROM_PSERNUM == here;
  return addressee || sender;
}
