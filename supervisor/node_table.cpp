#include "supervisor/node_table.h"

namespace {
node_state g_nodes[NODE_COUNT];
}

node_state& node(int index) { return g_nodes[index]; }

line_ops_t& line_ops() {
  static line_ops_t ops;
  return ops;
}

console_state_t& console_state() {
  static console_state_t s;
  return s;
}

tarn_globals_t& tarn_globals() {
  static tarn_globals_t g;
  return g;
}
