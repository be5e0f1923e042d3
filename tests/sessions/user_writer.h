#pragma once
// Users for a demo installation, written through the system's own
// writers: a number claimed as a registration claims it, a fresh record
// with the node's defaults, the password stored, the key entries added.
// And a dialogue helper: wait for a prompt, then type the answer; and
// the caller's steps of the logon and the registration over it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "common/node_config_io.h"
#include "common/password.h"
#include "common/user_db.h"
#include "platform/pty_session.h"
#include "tests/sessions/demo_system.h"

namespace demo {

class UserWriter {
 public:
  explicit UserWriter(const DemoSystem& d, int node = 1) : dir_(d.bbs.string()) {
    ok_ = load_node_config((d.bbs / tarninit_name(node)).string(), *cfg_).ok() &&
          users_.open(user_dat_path(dir_), "USER") == 0 && keys_.open(user_key_path(dir_), "KEY") == 0;
  }
  [[nodiscard]] bool ok() const { return ok_; }
  node_config& cfg() { return *cfg_; }

  // A new user; PASSWORD's stored form is made once and shared by every
  // user given the same password (the hash takes its time).
  std::uint32_t add(const std::string& first, const std::string& middle, const std::string& last,
                    const std::string& password, void (*change)(user_rec&) = nullptr) {
    if (password != pw_text_) {
      if (!store_pw(pw_, password)) return NO_USER;
      pw_text_ = password;
    }
    user_claim claim;
    rc_t rc = 0;
    if (claim_user_number(dir_, users_, keys_, NO_USER, claim, rc) != claim_status::CLAIMED) return NO_USER;
    user_rec r;
    new_user_rec(r, *cfg_, {first, middle, last}, false, platform::now_local());
    r.ID = static_cast<std::int8_t>(claim.id & 0xFF);
    std::memcpy(r.PASSWORD, pw_, sizeof pw_);
    if (change) change(r);
    std::string error;
    if (users_.write(claim.id, r) != 0 || key_add(keys_, claim.id, r, dir_, error) != 0) return NO_USER;
    std::error_code ec;
    std::filesystem::remove(std::filesystem::path(dir_) / (std::to_string(claim.id) + ".usr"), ec);
    return claim.id;
  }
  user_rec read(std::uint32_t id) {
    user_rec r{};
    EXPECT_EQ(users_.read(id, r), 0);
    return r;
  }
  void write(std::uint32_t id, const user_rec& r) { EXPECT_EQ(users_.write(id, r), 0); }
  // User ID deleted as the sysop deletes one: marked DELETED, his key
  // entries removed.
  void remove(std::uint32_t id) {
    user_rec r = read(id);
    r.DELETED = 1;
    write(id, r);
    std::string error;
    EXPECT_EQ(key_delete(dir_, id, error), 0) << error;
  }
  [[nodiscard]] std::uint32_t count() const { return users_.count(); }
  [[nodiscard]] const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
  std::unique_ptr<node_config> cfg_ = std::make_unique<node_config>();
  RecordFile<user_rec> users_;
  RecordFile<user_key> keys_;
  password_field pw_{};
  std::string pw_text_;
  bool ok_ = false;
};

// The sysop, user 0 with the password "master", and ANN SMITH, user 1
// with PW, her record set by CHANGE.
inline void sysop_and_ann(const DemoSystem& d, const std::string& pw = "pw", void (*change)(user_rec&) = nullptr) {
  UserWriter w(d);
  ASSERT_TRUE(w.ok());
  ASSERT_EQ(w.add("DEMO", "", "SYSOP", "master"), 0u);
  ASSERT_EQ(w.add("ANN", "", "SMITH", pw, change), 1u);
}

// A plain caller for a dialogue: level 10, no colour, no hot keys, not
// expert, so every prompt comes whole and each answer ends with Enter.
inline void plain_terminal(user_rec& r) {
  r.LEVEL = 10;
  r.COLOR = 0;
  r.HOTKEYS = 0;
  r.EXPERT = 0;
}

// A caller's side of a dialogue: each step waits for its prompt after the
// last one seen, then types.
class Dialogue {
 public:
  // FLAT: the session draws a screen (the console): texts are looked for
  // as flatten shows them.
  explicit Dialogue(platform::PtySession& s, bool flat = false) : s_(s), flat_(flat) {}
  [[nodiscard]] bool see(std::string_view text, int ms = 15000) {
    const std::string prompt = flat_ ? flatten(text) : std::string(text);
    bool seen = platform::testing::wait_until(
        [&] {
          std::string out = flat_ ? flatten(s_.output()) : s_.output();
          std::size_t at = out.find(prompt, pos_ < out.size() ? pos_ : out.size());
          if (at == std::string::npos) return false;
          pos_ = at + prompt.size();
          return true;
        },
        ms);
    if (!seen) ADD_FAILURE() << "never saw \"" << prompt << "\" in\n" << s_.output().substr(pos_ < s_.output().size() ? pos_ : 0);
    return seen;
  }
  [[nodiscard]] bool step(std::string_view prompt, std::string_view keys, int ms = 15000) {
    return see(prompt, ms) && s_.type(keys) == platform::NO_ERROR;
  }

 private:
  platform::PtySession& s_;
  bool flat_ = false;
  std::size_t pos_ = 0;
};

// The caller's steps of the logon and the registration, for any dialogue
// that can see(TEXT) and step(PROMPT, KEYS): a Dialogue on the caller's
// terminal, a caller's tmux pane, a modem line.

// FIRST, MIDDLE and LAST typed at the name prompts.
template <class D>
void name_prompts(D& g, const std::string& first, const std::string& middle, const std::string& last) {
  ASSERT_TRUE(g.step("LOGIN: FIRST Name or /id# => ", first + "\r"));
  ASSERT_TRUE(g.step("MIDDLE Name or initial (X or blank if none) => ", middle + "\r"));
  ASSERT_TRUE(g.step("LAST Name => ", last + "\r"));
}

// A new caller's name, FIRST and LAST (no middle name), confirmed as
// spelled.
template <class D>
void new_caller_name(D& g, const std::string& first, const std::string& last) {
  ASSERT_NO_FATAL_FAILURE(name_prompts(g, first, "", last));
  ASSERT_TRUE(g.step("Is your name spelled correctly? (Y/N) => ", "y\r"));
}

// A known caller's logon up to his password typed: his ID ("/1") or a
// first name alone, or FIRST and LAST (no middle name), confirmed.
template <class D>
void log_on_to_password(D& g, const std::string& id, const std::string& pw) {
  ASSERT_TRUE(g.step("LOGIN: FIRST Name or /id# => ", id + "\r"));
  ASSERT_TRUE(g.step("Is this correct? (Y/N) => ", "y\r"));
  ASSERT_TRUE(g.step("Password (dots will echo) => ", pw + "\r"));
}
template <class D>
void log_on_by_name_to_password(D& g, const std::string& first, const std::string& last, const std::string& pw) {
  ASSERT_NO_FATAL_FAILURE(name_prompts(g, first, "", last));
  ASSERT_TRUE(g.step("Is this correct? (Y/N) => ", "y\r"));
  ASSERT_TRUE(g.step("Password (dots will echo) => ", pw + "\r"));
}

// The same past the first Press ENTER; SHOWN, when given, is looked for
// before it.
template <class D>
void log_on(D& g, const std::string& id, const std::string& pw, const std::string& shown = "") {
  ASSERT_NO_FATAL_FAILURE(log_on_to_password(g, id, pw));
  if (!shown.empty()) {
    ASSERT_TRUE(g.see(shown));
  }
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
}
template <class D>
void log_on_by_name(D& g, const std::string& first, const std::string& last, const std::string& pw,
                    const std::string& shown = "") {
  ASSERT_NO_FATAL_FAILURE(log_on_by_name_to_password(g, first, last, pw));
  if (!shown.empty()) {
    ASSERT_TRUE(g.see(shown));
  }
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
}

// A new caller's password, typed twice; TOLD_ID, when not negative, the
// number the registration tells him.
template <class D>
void new_password(D& g, const std::string& pw, int told_id = -1) {
  ASSERT_TRUE(g.step("Enter a Password (dots will echo) => ", pw + "\r"));
  ASSERT_TRUE(g.step("Re-enter to verify => ", pw + "\r"));
  if (told_id >= 0) {
    ASSERT_TRUE(g.see("Your user id # will be " + std::to_string(told_id)));
  }
}

// The demo's questions to a new caller after his password: a user, two
// phone numbers, no colour, no hot keys, not expert, 23 lines, and no
// change to the answers.
template <class D>
void registration_answers(D& g) {
  ASSERT_TRUE(g.step("(U/E) => ", "u\r"));
  ASSERT_TRUE(g.step("Home phone number (include area code) => ", "555-1234\r"));
  ASSERT_TRUE(g.step("Your Daytime phone number (include area code) => ", "555-9876\r"));
  ASSERT_TRUE(g.step("(Y/N) => ", "n\r"));  // colour
  ASSERT_TRUE(g.step("single keystroke commands? (Y/N) => ", "n\r"));
  ASSERT_TRUE(g.step("screenful of data? (Y/N) => ", "n\r"));
  ASSERT_TRUE(g.step("How many lines/screen do you wish displayed (ENTER=23) ? => ", "\r"));
  ASSERT_TRUE(g.step("Do you wish to change any of your responses (Y/N) => ", "n\r"));
}

// The whole registration from the new caller's password on.
template <class D>
void register_caller(D& g, const std::string& pw, int told_id = -1) {
  ASSERT_NO_FATAL_FAILURE(new_password(g, pw, told_id));
  ASSERT_NO_FATAL_FAILURE(registration_answers(g));
}

// From the main menu to the end of the call: goodbye, confirmed, no
// comment to the sysop (the demo verifies the goodbye).
template <class D>
[[nodiscard]] bool log_off(D& g) {
  return g.step(") => ", "g\r") && g.step("Disconnect? (Y/N) ==> ", "y\r") &&
         g.step("Leave a COMMENT to the SYSOP? (Y/N) => ", "n\r");
}

}  // namespace demo
