#pragma once
// The screens after the logon (the caller's own and his level's screens,
// HELLO1-3, the bulletin notice), who is on, the menus' time line, and the
// logoff with its quote of the day.
#include <cstdint>
#include <string>
#include <string_view>

void show_personal_screens();
void show_hello();
void show_bulletins();
void who_is_on();
void show_time_left();
void logoff();
void do_quote();

// What the logoff reaches that other rooms serve (empty: nothing).
struct logoff_seams_t {
  void (*comment_at_logoff)(std::string_view reason) = nullptr;
  // The mailbox check and the new-mail watch after the logon screens.
  void (*after_logon_screens)() = nullptr;
};
[[nodiscard]] logoff_seams_t& logoff_seams();
// Set by the download when the caller asked to be logged off after it.
[[nodiscard]] bool& logoff_after_download();
// Part of reset_session.
void reset_logon_screens();

// The whole sequence after the logon: personal screens, HELLO screens,
// bulletins, then the seam.
void logon_screens();

// Pieces the tests reach.
// The quote number for a caller's TTL_CALLS among N quotes (1 to N).
[[nodiscard]] std::uint32_t quote_number(std::uint32_t calls, std::uint32_t n);
// The date line of show_time_left for the given moment and date format.
[[nodiscard]] std::string time_left_date_line(int weekday, int day, int month, int year, int hour, int minute,
                                              char dateformat);
// "Users" or "User".
[[nodiscard]] std::string who_count_line(unsigned count);
