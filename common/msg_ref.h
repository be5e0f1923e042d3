#pragma once
// REF#s: the name of a message and of its text file, made from the
// conference letter and the moment the message was made:
//   letter, month (1 hex digit), day (2), year - 1980 (2), minute of the
//   day (3), second (2), "%c%x%02x%02x%03x%02x", upper case.
// The 11-character form is what callers type and see ("AC1F0F59F3B"); the
// file-name form has a '.' after the eighth character ("AC1F0F59.F3B") and
// is what FILENAME and the last-read markers hold.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/clock.h"

// The file-name form of the REF# for a message of conference LETTER made
// at T.  Years before 1980 count as 1980.
[[nodiscard]] std::string format_refnum(char letter, const platform::DateTime& t);

// "AC1F0F59F3B" <-> "AC1F0F59.F3B".  A text that is not of the other form
// comes back as it is (upper-cased).
[[nodiscard]] std::string ref_file_form(std::string_view shown);
[[nodiscard]] std::string ref_shown_form(std::string_view file_name);

// The 16-bit value of a hexadecimal text, read from its last character to
// its first: '1'-'9' and 'A'-'F' count, every other character counts 0.
// The first form upper-cases TEXT in place.
std::uint16_t hexval(std::string& text);
[[nodiscard]] std::uint16_t hexval_of(std::string_view text);

// The moment a file-name-form REF# stands for, read with hexval (the
// conference letter is not part of it).
struct ref_moment {
  int year = 0;    // with 1980 added
  int month = 0;
  int day = 0;
  int minute = 0;  // of the day
  int second = 0;
  friend auto operator<=>(const ref_moment&, const ref_moment&) = default;
};
[[nodiscard]] ref_moment ref_moment_of(std::string_view file_name);

// True when the REF# MSG stands for a later moment than MARKER (equal is
// not newer).
[[nodiscard]] bool ref_newer(std::string_view msg, std::string_view marker);

// The marker of a session's previous call: the user record's LASTCALL
// ("MM/DD/YYYY") and TIMELAST ("HH:MM") as a REF# with the letter '?' and
// second 0.
[[nodiscard]] std::string last_logon_ref(std::string_view lastcall, std::string_view timelast);

// Makes the REF#s of one session (or program): a thread waits while
// another is inside, and every REF# a maker makes stands for a later
// moment than the one before (when the clock gives that moment or an
// earlier one again, the next second is taken at once: REF#s keep the
// order they were made in, and a fast writer runs ahead of the clock
// rather than wait for it).  The clock is the real one unless a test
// gives its own.
class ref_maker {
 public:
  using clock_fn = std::function<platform::DateTime()>;

  ref_maker();
  explicit ref_maker(clock_fn clock);

  // A REF# (file-name form) for conference LETTER, later than the previous one.
  [[nodiscard]] std::string make(char letter);
  // A REF# for conference LETTER later than TAKEN (a REF# someone else
  // took) and than the previous one: the next one to try.
  [[nodiscard]] std::string make_after(char letter, std::string_view taken);
  // The previous REF# made ("" before the first).
  [[nodiscard]] std::string previous() const;
  // Forgets the previous REF# (a new session).
  void reset();

 private:
  std::string make_locked(char letter, const platform::DateTime* floor);

  clock_fn clock_;
  mutable std::mutex busy_;
  std::string previous_;
  platform::DateTime last_{};
  bool made_ = false;
};
