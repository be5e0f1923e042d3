#pragma once
// The file menu's download command: the marked files offered first, the
// protocol, the names asked and checked (rights, FREE areas, passwords,
// the period limits and the ratio, the time left), the transfer, the
// booking of what was delivered, and the automatic logoff.
#include <cstdint>

#include "common/file_rec.h"

// 1 when the session is to end (the auto-logoff ran out or ESC).
[[nodiscard]] int file_download();

// Keeps the caller's CPS plausible for the connect rate.
void cps_normalize();
// 0 the file may be queued, 1 refused (told).
[[nodiscard]] int dl_limits_check();
[[nodiscard]] int is_free_area(char letter);
// A private file of the RJE area in base 0: its file removed and the
// record marked deleted (the caller writes it).
void drop_rje_file(file_rec& r);
// 0 stays on (ENTER), 1 ends the call (ESC or no key).
[[nodiscard]] int auto_logoff_countdown();
