/*
 * Turns the local date into a day count and puts it in place of @TODAY.
 */
#include "script/today.h"

#include "common/dates.h"
#include "common/text.h"
#include "platform/clock.h"

namespace script {

std::uint32_t today_day_count() {
  // Read once, so month, day and year belong to the same day.
  const platform::DateTime now = platform::now_local();
  return std::uint32_t(day_count(str_printf("%02d/%02d/%04d", now.month, now.day, now.year)));
}

void insert_today(std::string& statement, std::uint32_t today) {
  const std::size_t at = statement.find("@TODAY");
  if (at == std::string::npos) return;
  // 6 is the length of "@TODAY"; a count of 61 goes in as "00061".
  statement.replace(at, 6, str_printf("%05lu", static_cast<unsigned long>(today)));
}

std::uint32_t insert_today(std::string& statement) {
  const std::uint32_t today = today_day_count();
  insert_today(statement, today);
  return today;
}

}  // namespace script
