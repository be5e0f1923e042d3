#pragma once
// The session's usage record in usechart.dat: appended at start when usage
// tracking is on, completed after the logon, and rewritten in place at the
// end of the session (NODE made positive).  A record left with a negative
// NODE marks a session that never finished.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/usage_rec.h"

// Opens (or creates) usechart.dat in `dir` and appends a fresh record for
// `node`; on failure the note for the local console is put into `error`
// and the session goes on without usage records.
void open_usage(const std::string& dir, int node, std::uint32_t serial, std::string& error);

// Runs `change` on the record in memory (the counters other parts add to).
void update_usage(const std::function<void(usage_rec&)>& change);
// A copy of the record in memory.
[[nodiscard]] usage_rec current_usage();
// Record number of the session's record, -1 when none was appended.
[[nodiscard]] std::int64_t usage_record_number();

// After the logon: who called, at what rate and level; then write_usage.
// BAUDRATE is the rate cut to 32767, negated for an error-corrected line.
void complete_usage(std::int32_t id, std::uint16_t connect_baud, bool error_corrected,
                    std::int16_t level);

// Stamps STOPDATE and STOPTIME and rewrites the record in place (under
// its record lock), then flushes the file.  Nothing when not open.
void write_usage();
// At the end of the session: NODE made positive, then write_usage.
void finish_usage();

// Closes usechart.dat (tests; the session's end closes every handle).
void close_usage();
// Closes it and forgets the record.  Part of reset_session.
void reset_usage();
