#pragma once
// @TODAY in statements: the 1900 day count of the system date.
#include <cstdint>
#include <string>

namespace script {

// The 1900 day count (day_count) of today's local date.
[[nodiscard]] std::uint32_t today_day_count();

// Replaces the first "@TODAY" of STATEMENT by TODAY in at least five
// digits ("%05lu"); a statement without it is left as it is.
void insert_today(std::string& statement, std::uint32_t today);

// The same with today's date, which is answered (and kept by the caller
// as the run's today).
std::uint32_t insert_today(std::string& statement);

}  // namespace script
