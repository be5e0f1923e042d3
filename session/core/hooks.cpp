/*
 * Keeps the one hook table of the process, built on first use.
 */
#include "session/core/hooks.h"

session_hooks_t& session_hooks() {
  static session_hooks_t hooks;
  return hooks;
}
