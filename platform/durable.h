#pragma once
// Whole-file replacement that never leaves a half-written file behind.
#include <cstddef>
#include <string>

#include "platform/rc.h"

namespace platform {

// Replaces the file at `path` with `size` bytes from `data`: they go to a
// temporary file in the same directory, which is flushed to disk and then
// renamed over `path`; the directory is flushed last.  Until the rename the
// old file stays whole; on failure the temporary file is removed and the
// old file is untouched.  *CREATE_FAILED, when given, tells whether the
// failure came before anything was written (the file could not be made).
[[nodiscard]] rc_t replace_file_durably(const std::string& path, const void* data,
                                        std::size_t size, bool* create_failed = nullptr);

}  // namespace platform
