#pragma once
// Copying and moving files, with the system's messages.
//
// Both answer 0 when the file was copied and 1 on any failure, which they
// have already reported (to the caller through put_string, the buffer size
// on the local console).  The target gets the source's times and
// attributes (a read-only source gives a writable copy).  A copy that
// fails part-way deletes its partial target; movefile deletes the source
// only after a whole copy.  Source and target are the same file when they
// reach the same device and inode, whatever their names.
#include <string_view>

[[nodiscard]] int kopyfile(std::string_view source, std::string_view target);
[[nodiscard]] int movefile(std::string_view source, std::string_view target);
