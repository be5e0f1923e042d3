#pragma once
// The text a writer of the text-creation tests stores as its SEQ-th
// message: several CR LF lines naming the writer and the number, so a text
// that is cut or mixed with another is seen.
#include <string>

#include "common/text.h"

[[nodiscard]] inline std::string probe_text(unsigned writer, unsigned seq) {
  std::string text;
  for (int line = 0; line < 20; ++line)
    text += str_printf("writer %u text %u line %02d .........................................\r\n", writer,
                       seq, line);
  return text;
}
