#pragma once
// The pipe protocol's receiving side: the session asks the caller's side
// for a file and stores it.
#include <string>

#include "session/files/pipe_transfer.h"

inline constexpr std::size_t PIPE_RECEIVE_MAX = 1024;  // the largest packet taken

// Asks the caller's side for its file SOURCE and stores it at TARGET,
// which must not exist yet (nothing is ever written over).  0 received
// and its size verified, 1 failed or cancelled; CAN written for what the
// session found wrong itself.  A failure after TARGET was made leaves
// what arrived; the caller deletes it.
[[nodiscard]] int pipe_receive(pipe_link& link, const std::string& source, const std::string& target);
