/*
 * Turns STARTUP text into node records and decides the exit code. run_maketarn prepares one
 * default-filled image per node, then its single argument chooses between making every node,
 * making one, listing one or showing the syntax. Each node made passes through make_node, which
 * reads and checks the text, and write_node, which saves the record and only then deletes the
 * text. compile_startup takes the same steps in memory.
 */
#include "config/maketarn.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <sstream>

#include "common/node_config.h"
#include "common/node_config_io.h"
#include "config/config_checks.h"
#include "config/config_listing.h"
#include "config/startup_reader.h"

namespace fs = std::filesystem;

namespace {

// The text carries its own CR LF, so a format that adds another leaves a blank line below it.
const std::string BANNER = std::string("MAKETARN v") + TARN_VERSION_TEXT + "\r\n";

// DONE lets the run go on to the next node, even when this one was skipped; END_RUN stops it with
// exit code 1.
enum class node_result { DONE, END_RUN };

// Writes node N's record, then deletes its STARTUP file.
node_result write_node(node_config& c, int n, const std::string& startup_path, report& out) {
  std::string name = "TARNINIT." + std::to_string(n);
  clear_runtime_part(c, n);
  set_config_text(c.TARN_VERSION, TARN_VERSION_TEXT);
  bool create_failed = false;
  // Either failure returns before the delete below, so the STARTUP file is still there for another
  // try.
  if (save_node_config(name, c, &create_failed) != platform::NO_ERROR) {
    if (create_failed)
      out.say("Error creating file \"%s\"\r\n", name.c_str());
    else
      out.say("ERROR writing configuration file \"%s\"\r\n", name.c_str());
    return node_result::END_RUN;
  }
  std::error_code ec;
  fs::remove(startup_path, ec);
  return node_result::DONE;
}

node_result make_node(node_config& c, int n, report& out) {
  std::string spelt = "startup." + std::to_string(n);
  std::string path = find_file_nocase(spelt);
  std::error_code ec;
  auto st = fs::status(path, ec);
  if (!fs::exists(st)) return node_result::DONE;
  std::ifstream in;
  // Some platforms let a stream open a directory, so one is left unopened here and gets the same
  // message as an unreadable file.
  if (!fs::is_directory(st)) in.open(path, std::ios::binary);
  if (!in.is_open()) {
    out.say("Error opening file \"%s\"\r\n", spelt.c_str());
    return node_result::DONE;
  }
  reader_state s{c, n, out};
  int errors = read_startup(in, s);
  // Closed before write_node deletes it, since some platforms refuse to remove an open file.
  in.close();
  if (s.fatal) return node_result::END_RUN;
  // Syntax errors cost only this node, while a fatal line or a failed check_config ends the whole
  // run.
  if (errors != 0) return node_result::DONE;
  if (check_config(c, n, out).errors != 0) return node_result::END_RUN;
  return write_node(c, n, path, out);
}

int make_nodes(std::vector<std::unique_ptr<node_config>>& images, int first, int last,
               report& out) {
  for (int n = first; n <= last; ++n) {
    // Nodes count from 1 and images from 0: node 3 uses images[2].
    node_result r = make_node(*images[static_cast<std::size_t>(n - 1)], n, out);
    out.flush();
    if (r == node_result::END_RUN) return 1;
  }
  return 0;
}

void syntax_help(report& out) {
  out.say("%s", BANNER.c_str());
  out.say("Syntax:\r\n\r\n");
  out.say("        MAKETARN      - makes TARNINIT.? from STARTUP.? files\r\n");
  out.say("        MAKETARN  x   - makes TARNINIT.x from STARTUP.x\r\n");
  out.say("        MAKETARN -x   - displays TARNINIT.x in STARTUP.x format\r\n\r\n");
}

// The number at the start of TEXT, as the command line reads it.
int node_arg(const std::string& text) {
  long v = 0;
  std::size_t i = 0;
  bool neg = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) neg = text[i++] == '-';
  // Stops at the first non-digit: "12abc" gives 12, and "abc" gives 0, which the callers refuse as
  // out of range.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    v = v * 10 + (text[i] - '0');
    if (v > 100000) break;  // far out of range already
  }
  return static_cast<int>(neg ? -v : v);
}

}  // namespace

bool compile_startup(const std::string& text, int node, node_config& cfg, report& out) {
  // Defaults go in first, because reading changes only the fields the text names.
  set_config_defaults(cfg, node);
  reader_state s{cfg, node, out};
  std::istringstream in(text);
  if (read_startup(in, s) != 0 || s.fatal) return false;
  if (check_config(cfg, node, out).errors != 0) return false;
  clear_runtime_part(cfg, node);
  set_config_text(cfg.TARN_VERSION, TARN_VERSION_TEXT);
  return true;
}

int run_maketarn(const std::vector<std::string>& args, report& out) {
  std::vector<std::unique_ptr<node_config>> images;
  for (int i = 0; i < NODE_COUNT; ++i) {
    try {
      images.push_back(std::make_unique<node_config>());
    } catch (const std::bad_alloc&) {
      out.say("Error %d allocating tarn_sel[%d]\r\n", static_cast<int>(platform::ERROR_NOT_ENOUGH_MEMORY), i);
      return 1;
    }
    set_config_defaults(*images.back(), i + 1);
  }
  if (args.empty()) {
    out.say("\r\n%s\r\n", BANNER.c_str());
    return make_nodes(images, 1, NODE_COUNT, out);
  }
  if (args.size() > 1) return 0;
  const std::string& a = args[0];
  if (!a.empty() && a[0] >= '0' && a[0] <= '9') {
    out.say("\r\n%s\r\n", BANNER.c_str());
    int x = node_arg(a);
    if (x < 1 || x > NODE_COUNT) {
      out.say("Error - \"MAKETRN x\"   'x' must be one of 1 - %d\r\n\r\n", NODE_COUNT);
      return 1;
    }
    return make_nodes(images, x, x, out);
  }
  if (!a.empty() && a[0] == '-') {
    int x = node_arg(a.substr(1));
    if (x < 1 || x > NODE_COUNT) {
      out.say("%s", BANNER.c_str());
      out.say("Error - \"MAKETRN -x\"   'x' must be one of 1 - %d\r\n\r\n", NODE_COUNT);
      return 1;
    }
    // BANNER's own line end puts the second semicolon on a line of its own, so both lines read
    // back as STARTUP comments.
    out.say("; %s;\r\n", BANNER.c_str());
    return list_config(x, out);
  }
  syntax_help(out);
  return 1;
}
