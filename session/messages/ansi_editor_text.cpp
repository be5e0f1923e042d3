// The full-screen editor's rules that need no screen: the window's
// bounds and steps, replacing in a line, reading a row back, marking
// lines for quoting.
#include <algorithm>

#include "session/messages/ansi_editor.h"
#include "session/messages/workspace.h"

int editor_top_bounds(int top) { return std::clamp(top, 0, ED_TOP_MAX); }

int page_down_top(int top, int count) {
  int step = 10;
  while (step > 0 && count + step >= MSG_MAX_LINES) --step;
  // A text of 149 or 150 lines leaves no step; the window still goes on
  // to its last place, so that the end of a full text can be reached.
  if (step == 0) return editor_top_bounds(top + 10);
  if (top + step < 140) return editor_top_bounds(top + step);
  return editor_top_bounds(count - 11);
}

int page_up_top(int top, int count) {
  if (top == 0) return 0;
  if (count <= 10) return 0;
  return std::max(top - 10, 0);
}

unsigned replace_in_line(std::string& line, std::string_view from, std::string_view to, bool& refused) {
  refused = false;
  if (from.empty()) return 0;
  unsigned n = 0;
  std::size_t pos = 0;
  while (pos < MSG_TYPED_MAX) {
    std::size_t at = line.find(from, pos);
    if (at == std::string::npos) break;
    if (line.size() - from.size() + to.size() <= MSG_TYPED_MAX) {
      line.replace(at, from.size(), to);
      ++n;
      pos = at + to.size();
    } else {
      refused = true;
      pos = at + std::max<std::size_t>(to.size(), 1);
    }
  }
  return n;
}

std::string row_read_back(std::string_view row) {
  std::string text(row.substr(0, ED_COLS));
  std::size_t last = text.find_last_not_of(' ');
  if (last != std::string::npos) text.resize(last + 1);
  return text;
}

bool quote_table::any_marked() const {
  return std::any_of(marked.begin(), marked.end(), [](bool b) { return b; });
}

void quote_table::clear() {
  for (std::string& t : text) t.clear();
  marked.fill(false);
  kept = 0;
}

int mark_lines(quote_table& q, long first, long last) {
  if (first < 1 || first > q.kept) return -1;
  if (last < 1 || last > q.kept) return 0;
  if (last < first) std::swap(first, last);
  for (long i = first; i <= last; ++i) q.marked[static_cast<std::size_t>(i - 1)] = true;
  return 1;
}
