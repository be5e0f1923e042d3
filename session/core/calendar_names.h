#pragma once
// Full English names of weekdays (Sunday first) and months, as the
// screens and the log print them.
inline constexpr const char* WEEKDAY_NAMES[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                 "Thursday", "Friday", "Saturday"};
inline constexpr const char* MONTH_NAMES[12] = {"January", "February", "March",     "April",
                                                "May",     "June",     "July",      "August",
                                                "September", "October", "November", "December"};

[[nodiscard]] inline const char* weekday_name(int weekday) { return WEEKDAY_NAMES[((weekday % 7) + 7) % 7]; }
// Month 1-12; anything else is taken round the year.
[[nodiscard]] inline const char* month_name(int month) { return MONTH_NAMES[(((month - 1) % 12) + 12) % 12]; }
