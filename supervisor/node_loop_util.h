#pragma once
// Small helpers shared by the parts of the node loop.
#include <string_view>

#include "supervisor/node_table.h"
#include "supervisor/screen.h"

inline bool is_console_node(int i) { return node(i).kind == NODE_KIND_CONSOLE; }
inline bool is_pipe_node(int i) { return node(i).kind == NODE_KIND_PIPE; }
inline bool is_serial_node(int i) { return node(i).kind == NODE_KIND_SERIAL; }

// Panel rows 0, 1, 2 of the node: the text, " ", " ".
inline void panel_rows(int index, std::string_view row0) {
  int row = node(index).panel_row;
  panel_write(row, row0);
  panel_write(row + 1, " ");
  panel_write(row + 2, " ");
}
