#pragma once
// Long file descriptions, kept as messages of base 0 in the node's
// FILEDES_AREA conference: addressed to ALL, named (record and text
// file) by the described file's own name, expiring with the file.  The
// file record's DESFILE says whether one exists.  The file change menu
// reaches them through session_hooks().file_description_hook.
#include "common/file_rec.h"
#include "common/msg_rec.h"
#include "platform/clock.h"

// The description message of file F as new_file_description starts it,
// for the caller ID of this system SERIAL, made at NOW in conference CONF.
[[nodiscard]] msg_rec file_description_msg(const file_rec& f, char conf, std::int32_t id,
                                           std::uint32_t serial, const platform::DateTime& now);

// A new description of F in the editor the caller picks; F's DESFILE is 1
// when it was saved, else 0.  The current message base is kept.
void new_file_description(file_rec& f);

// The description of F (its NAME upper-cased in place) in the line
// editor, which first lists it; saved, it is rewritten in place.  Only a
// live message is taken.  F's DESFILE is 1 after a save and otherwise
// stays as it was: the message still exists.  The current message base is
// kept.
void edit_file_description(file_rec& f);

// The file change menu's choice: edited when F has a description
// (DESFILE not 0), else a new one.
void describe_file(file_rec& f);

// A refused upload's description: the live message of F's NAME marked
// deleted at its position and its text file removed; F's DESFILE 0.  The
// current message base is kept.
void drop_file_description(file_rec& f);
