// Fuzzes the TARNINIT loader and what reads a loaded record.  The input is
// taken twice:
//  - as the whole file: the loader answers BAD_SIZE for any size but the
//    record's (or, when asked for the first of several, a whole multiple),
//    fills the record only when it answers OK or BAD_VERSION, then with
//    exactly the file's first record, and BAD_VERSION exactly when the
//    version field is not this version's;
//  - laid over the demo's record from the offset its first two bytes give,
//    with this version in the version field: the file loads, its listing
//    is printed without a fault, and when that listing compiles, the
//    listing of the record it compiles into compiles back into that record.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "common/node_config_io.h"
#include "config/config_listing.h"
#include "config/maketarn.h"

namespace {

namespace fs = std::filesystem;

constexpr int FUZZ_NODE = 1;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

const std::string& file_path() {
  static const std::string path = [] {
    std::string t = (fs::temp_directory_path() / "tarninit_fuzz_XXXXXX").string();
    if (!::mkdtemp(t.data())) std::abort();
    return t + "/TARNINIT.1";
  }();
  return path;
}

void write_file(std::string_view bytes) {
  std::ofstream out(file_path(), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) std::abort();
}

// The demo's pipe node, compiled as maketarn compiles it.
const node_config& demo_record() {
  static const std::unique_ptr<node_config> cfg = [] {
    auto c = std::make_unique<node_config>();
    std::ifstream in(TARN_SOURCE_DIR "/demo/bbs/STARTUP.1", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string messages;
    report out(&messages);
    if (!compile_startup(text.str(), FUZZ_NODE, *c, out)) {
      std::fprintf(stderr, "demo STARTUP.1 does not compile:\n%s\n", messages.c_str());
      std::abort();
    }
    return c;
  }();
  return *cfg;
}

std::string listing_of(const node_config& cfg) {
  std::string text;
  report out(&text);
  platform::DateTime when;
  print_config(cfg, FUZZ_NODE, when, out);
  return text;
}

bool compile(const std::string& text, node_config& cfg) {
  std::string messages;
  report out(&messages);
  return compile_startup(text, FUZZ_NODE, cfg, out);
}

void check_loader(std::string_view bytes) {
  write_file(bytes);
  for (bool first_of_multiple : {false, true}) {
    auto cfg = std::make_unique<node_config>();
    std::memset(cfg.get(), 0xA5, sizeof *cfg);
    config_load_result r = load_node_config(file_path(), *cfg, first_of_multiple);
    bool size_ok = first_of_multiple ? !bytes.empty() && bytes.size() % NODE_CONFIG_SIZE == 0
                                     : bytes.size() == NODE_CONFIG_SIZE;
    if (!size_ok) {
      if (r.status != config_load_status::BAD_SIZE) fail("wrong size not refused");
      for (std::size_t i = 0; i < sizeof *cfg; ++i)
        if (reinterpret_cast<const unsigned char*>(cfg.get())[i] != 0xA5) fail("refused file changed the record");
      continue;
    }
    if (r.status != config_load_status::OK && r.status != config_load_status::BAD_VERSION)
      fail("whole file not read");
    if (std::memcmp(cfg.get(), bytes.data(), sizeof *cfg) != 0) fail("record is not the file's first");
    if ((r.status == config_load_status::OK) != version_ok(*cfg)) fail("version answer wrong");
  }
}

void check_listing(std::string_view bytes) {
  auto record = std::make_unique<node_config>(demo_record());
  if (bytes.size() >= 2) {
    std::size_t at = (static_cast<std::uint8_t>(bytes[0]) | static_cast<std::uint8_t>(bytes[1]) << 8) %
                     NODE_CONFIG_SIZE;
    std::string_view over = bytes.substr(2, NODE_CONFIG_SIZE - at);
    std::memcpy(reinterpret_cast<char*>(record.get()) + at, over.data(), over.size());
  }
  set_config_text(record->TARN_VERSION, TARN_VERSION_TEXT);
  write_file({reinterpret_cast<const char*>(record.get()), sizeof *record});
  auto loaded = std::make_unique<node_config>();
  if (!load_node_config(file_path(), *loaded).ok()) fail("whole record with this version not loaded");
  auto compiled = std::make_unique<node_config>();
  if (!compile(listing_of(*loaded), *compiled)) return;
  auto again = std::make_unique<node_config>();
  if (!compile(listing_of(*compiled), *again) || std::memcmp(again.get(), compiled.get(), sizeof *again) != 0)
    fail("listing of a compiled record does not compile back into it");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check_loader(bytes);
  check_listing(bytes);
  return 0;
}
