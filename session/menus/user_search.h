#pragma once
// The user search: by the start of the last name (through the fast key
// files), all users, interests, company name, or one user by ID.  In the
// message menu only the last-name search is offered.
#include <string>
#include <string_view>

#include "common/user_rec.h"

void user_search();

// The interest words of an entry that began with '?', each matched as a
// substring of a record's interests; empty when nothing but blanks.
[[nodiscard]] std::string interest_words(std::string_view entry);
[[nodiscard]] bool interests_match(std::string_view words, std::string_view interests);
// The listing's first line for user ID.
[[nodiscard]] std::string search_id_line(unsigned long id, const user_rec& u);
