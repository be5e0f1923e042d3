/*
 * Turns a foreground number into bold, blink and a base colour, and folds the background to its
 * base colour.
 */
#include "common/pc_colour.h"

#include <cstdio>

std::string pc_colour_sequence(int f, int b) {
  bool bold = false, blink = false;
  if (f >= 24 && f <= 31) { bold = blink = true; f -= 24; }
  else if (f >= 16) { blink = true; f -= 16; }
  else if (f >= 8) { bold = true; f -= 8; }
  if (b >= 24 && b <= 31) b -= 24;
  else if (b >= 16) b -= 16;
  else if (b >= 8) b -= 8;
  // PC numbers count blue as 1 and red as 4, ANSI the reverse: foreground 1 gives 34.
  static constexpr int ANSI[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  std::string s;
  if (!(bold && blink)) s += "\033[0m";
  if (blink) s += "\033[5m";
  if (bold) s += "\033[1m";
  char tail[32];
  std::snprintf(tail, sizeof tail, "\033[%d;%dm", 30 + ANSI[f & 7], 40 + ANSI[b & 7]);
  return s + tail;
}
