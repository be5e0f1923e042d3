#pragma once
// The lines of tarn's nodes, as the start-up, the session control and the
// node loop reach them by node index.

// Fills line_ops() and the line entries of session_host() (line_fd,
// modem_signals, flush_line, rearm_line).  Called once before the lines
// are opened.
void wire_line_ops();

// The line half of the end of a call: flush, close, open again (the pipe
// re-created; the port re-opened and the modem re-initialised).
void rearm_line(int index);
