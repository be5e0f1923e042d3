// Fuzzes the STARTUP reader.  Any input must be read without a crash, and:
//  - the input with what the reader takes as equal made plain (a leading
//    byte-order mark dropped; in each line it ends, CR and what follows it
//    dropped and TAB made a blank) compiles alike: the same messages, the
//    same record;
//  - the listing of a compiled record compiles into the very same record.
//    Only a line of 100 bytes without an ending keeps a TAB or CR in its
//    value, which a listing cannot carry; when the listing shows one, it
//    must compile into a record whose own listing holds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "config/config_listing.h"
#include "config/maketarn.h"
#include "config/startup_text.h"

namespace {

constexpr int FUZZ_NODE = 1;
constexpr char CTRL_Z = 26;

struct compiled {
  bool ok = false;
  std::string messages;
  std::unique_ptr<node_config> cfg = std::make_unique<node_config>();
};

compiled compile(const std::string& text) {
  compiled c;
  report out(&c.messages);
  c.ok = compile_startup(text, FUZZ_NODE, *c.cfg, out);
  return c;
}

bool same(const node_config& a, const node_config& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::string listing_of(const node_config& cfg) {
  std::string text;
  report out(&text);
  platform::DateTime when;
  print_config(cfg, FUZZ_NODE, when, out);
  return text;
}

// TEXT split into lines as the reader splits it, each line that has an
// ending with its CR tail cut and its TABs made blanks; a line of 100 bytes
// without an ending stays as it is.  A leading byte-order mark goes, unless
// another follows (which the reader reads as text; the first then stays,
// to be skipped as before).
std::string made_plain(std::string_view text) {
  constexpr std::string_view MARK = "\xEF\xBB\xBF";
  std::string out;
  if (text.starts_with(MARK)) {
    text.remove_prefix(MARK.size());
    if (text.starts_with(MARK)) out = MARK;
  }
  while (!text.empty()) {
    std::size_t len = 0;
    while (len < text.size() && len < STARTUP_LINE_MAX && text[len] != '\n' && text[len] != '\0' &&
           text[len] != CTRL_Z)
      ++len;
    std::string_view raw = text.substr(0, len);
    bool ended = len < text.size() && len < STARTUP_LINE_MAX;
    if (len == STARTUP_LINE_MAX) {
      out += raw;
    } else {
      std::string line(raw.substr(0, raw.find('\r')));
      for (char& c : line)
        if (c == '\t') c = ' ';
      out += line;
      // A last line without an ending, even one that cleans to nothing, is
      // a line: an LF keeps it one.
      out += ended ? text[len] : '\n';
    }
    text.remove_prefix(ended ? len + 1 : len);
  }
  return out;
}

// True unless a value in the listing holds a TAB or a CR, which the reader
// would take as a blank or as the end of the line.
bool carries_everything(std::string_view listing) {
  for (std::size_t i = 0; i < listing.size(); ++i) {
    if (listing[i] == '\t') return false;
    if (listing[i] == '\r' && (i + 1 == listing.size() || listing[i + 1] != '\n')) return false;
  }
  return true;
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  compiled first = compile(text);
  std::string plain = made_plain(text);
  if (plain != text) {
    compiled again = compile(plain);
    if (again.ok != first.ok || again.messages != first.messages || !same(*again.cfg, *first.cfg))
      fail("the plain form of the input compiles otherwise");
  }
  if (!first.ok) return 0;

  std::string listing = listing_of(*first.cfg);
  compiled listed = compile(listing);
  if (carries_everything(listing)) {
    if (!listed.ok || !same(*listed.cfg, *first.cfg)) fail("listing compiles into another record");
  } else if (listed.ok) {
    compiled relisted = compile(listing_of(*listed.cfg));
    if (!relisted.ok || !same(*relisted.cfg, *listed.cfg)) fail("listing of a listing differs");
  }
  return 0;
}
