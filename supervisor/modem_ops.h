#pragma once
// The lines of tarn's nodes, as the start-up, the session control and the
// node loop reach them by node index.
#include <functional>

// Fills line_ops() and the line entries of session_host() (line_fd,
// modem_signals, flush_line, rearm_line).  Called once before the lines
// are opened.
void wire_line_ops();

// The line half of the end of a call, as steps of the node's waits:
// flush, close, open again (the port re-opened and the modem
// re-initialised; a pipe only drops its client and goes on listening),
// then `then`.
void rearm_line(int index, std::function<void()> then);
