#pragma once
// Expiry dates of messages: the check of a typed expiry date and the test
// whether a date has come.  Dates are "MM/DD/YYYY" texts compared as three
// decimal numbers read at positions 0, 3 and 6.  TODAY is passed in so that
// a listing reads the clock at each record (and tests can fix it).
#include <string>
#include <string_view>

#include "platform/clock.h"

// 0 when TEXT (blanks removed in place) is a real date after TODAY in the
// form "MM/DD/YYYY"; 1 when not.  Today itself is refused.
[[nodiscard]] int valid_expiry_date(std::string& text, const platform::DateTime& today);

// True when EXPDATE is not empty and TODAY is on or after it: a message
// counts as expired from the first moment of its expiry day.
[[nodiscard]] bool date_expired(std::string_view expdate, const platform::DateTime& today);

// TODAY as "MM/DD/YYYY".
[[nodiscard]] std::string date_text(const platform::DateTime& today);
