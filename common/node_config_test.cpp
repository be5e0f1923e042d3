/*
 * Exercises the node configuration record and its file routines. The record tests fill the whole
 * struct with one known byte, call the accessors, then look at raw offsets or other fields, so a
 * shifted layout or a stray write shows up. The file test is one sequence in a temporary
 * directory, later steps relying on the state earlier ones left.
 */
#include "common/node_config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "common/node_config_io.h"

namespace fs = std::filesystem;

namespace {

fs::path temp_dir() {
  std::string t = (fs::temp_directory_path() / "nc_test_XXXXXX").string();
  // mkdtemp writes the final name over the six X in t, so t is the path to return.
  char* d = mkdtemp(t.data());
  EXPECT_NE(d, nullptr);
  return fs::path(t);
}

}  // namespace

TEST(NodeConfig, TextAccessStaysInsideTheField) {
  auto c = std::make_unique<node_config>();
  // With no NUL anywhere in the record, a read running past the field would give a longer text.
  std::memset(c.get(), 'x', sizeof *c);
  EXPECT_EQ(config_text(c->STOPBITS).size(), 4u);  // no terminator: the field alone
  // Five characters do not fit four bytes: three are kept, the last byte is the terminator, and
  // false reports the cut.
  EXPECT_FALSE(set_config_text(c->STOPBITS, "12345"));
  EXPECT_EQ(config_text(c->STOPBITS), "123");
  EXPECT_EQ(c->WAITCARRIER, 'x');                   // neighbour untouched
  EXPECT_TRUE(set_config_text(c->STOPBITS, "1.5"));
  EXPECT_EQ(config_text(c->STOPBITS), "1.5");
  EXPECT_TRUE(set_config_areas(c->MSG_W_AREAS, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
  EXPECT_EQ(config_text(c->MSG_W_AREAS).size(), 26u);
}

TEST(NodeConfig, IndexedFamiliesHitTheirOffsets) {
  auto c = std::make_unique<node_config>();
  std::memset(c.get(), 0, sizeof *c);
  const char* base = reinterpret_cast<const char*>(c.get());
  EXPECT_EQ(config_dir(*c, SYSOUT_DIR_K) - base, 1530);
  EXPECT_TRUE(set_erc_code(c->ERCA, 8, "abc"));
  EXPECT_FALSE(set_erc_code(c->ERCA, 8, "abcd"));   // 12000 holds 3
  EXPECT_TRUE(set_erc_code(c->ERCA, 7, "abcde"));   // 9600 holds 5
  // Entry 8 lies at 649 + 48 = 697; filling entry 7 with five characters has not run into it.
  EXPECT_EQ(std::string(base + 649 + 48), "abc");
  EXPECT_EQ(erc_code(c->ERCA, 7), "abcde");
  set_menu_key(*c, menu_id::FILES, filemenu::MAKELIST, 'K');
  set_menu_level(*c, menu_id::FILES, filemenu::MAKELIST, 300);
  EXPECT_TRUE(set_config_text(menu_text_field(*c, menu_id::FILES, filemenu::MAKELIST), "Make"));
  // Item 13: keys take one byte each, levels two (7801 + 26), texts 41 (7837 + 533 = 8370).
  EXPECT_EQ(base[7783 + 13], 'K');
  // 300 is stored low byte first: 44 + 1 * 256.
  EXPECT_EQ(static_cast<unsigned char>(base[7801 + 26]) | (base[7801 + 27] << 8), 300);
  EXPECT_EQ(std::string(base + 7837 + 13 * 41), "Make");
  EXPECT_EQ(menu_level(*c, menu_id::FILES, filemenu::MAKELIST), 300);
  EXPECT_EQ(menu_text(*c, menu_id::FILES, filemenu::MAKELIST), "Make");
  EXPECT_EQ(menu_level(*c, menu_id::SYS, sysmenu::OPT2), 0);
  set_menu_level(*c, menu_id::SYS, sysmenu::OPT2, 7);
  EXPECT_EQ(base[9028 + 24], 7);
}

TEST(NodeConfig, RuntimeClearKeepsConfigurationFlags) {
  auto c = std::make_unique<node_config>();
  // A pattern other than zero shows which fields were reset and which were kept.
  std::memset(c.get(), 0x5a, sizeof *c);
  clear_runtime_part(*c, 3);
  // Packed fields are compared as values (+): a reference to one may be misaligned.
  EXPECT_EQ(+c->CONNECT_BAUD, 1200);
  EXPECT_EQ(+c->NODE_INDEX, 2);
  EXPECT_EQ(c->CALLER_PERIODTYPE, 'D');
  EXPECT_EQ(c->CHAT_LINE[16][0], 0);
  EXPECT_EQ(c->NOANSI, 0x5a);
  EXPECT_EQ(c->CLIENT_KIND, 0x5a);
}

TEST(NodeConfigIo, SaveAndLoadWholeRecord) {
  fs::path d = temp_dir();
  auto c = std::make_unique<node_config>();
  std::memset(c.get(), 0, sizeof *c);
  set_config_text(c->TARN_VERSION, TARN_VERSION_TEXT);
  c->NODE = 4;
  std::string name = (d / "TARNINIT.4").string();
  ASSERT_EQ(save_node_config(name, *c), platform::NO_ERROR);
  EXPECT_EQ(fs::file_size(name), NODE_CONFIG_SIZE);
  auto back = std::make_unique<node_config>();
  EXPECT_TRUE(load_node_config((d / "tarninit.4").string(), *back).ok());  // any case
  EXPECT_EQ(back->NODE, 4);
  // A single entry means the temporary file of the save is gone.
  EXPECT_EQ(std::distance(fs::directory_iterator(d), fs::directory_iterator()), 1);

  EXPECT_EQ(load_node_config((d / "tarninit.5").string(), *back).status,
            config_load_status::NOT_FOUND);
  EXPECT_EQ(load_node_config((d / "nodir" / "tarninit.5").string(), *back).status,
            config_load_status::NOT_FOUND);
  fs::create_directory(d / "TARNINIT.6");
  auto dir = load_node_config((d / "tarninit.6").string(), *back);
  EXPECT_EQ(dir.status, config_load_status::OPEN_FAILED);
  EXPECT_EQ(dir.rc, platform::ERROR_ACCESS_DENIED);
  fs::remove(d / "TARNINIT.6");
  fs::resize_file(name, NODE_CONFIG_SIZE - 1);
  EXPECT_EQ(load_node_config(name, *back).status, config_load_status::BAD_SIZE);
  // Saving does not check the version, so this emptied one reaches the file; the save also
  // restores the full size cut above.
  c->TARN_VERSION[0] = 0;
  ASSERT_EQ(save_node_config(name, *c), platform::NO_ERROR);
  EXPECT_EQ(load_node_config(name, *back).status, config_load_status::BAD_VERSION);
  {
    std::ofstream f(name, std::ios::binary | std::ios::app);
    f.write(reinterpret_cast<const char*>(c.get()), sizeof *c);
  }
  EXPECT_EQ(load_node_config(name, *back).status, config_load_status::BAD_SIZE);
  // Two records, 29046 bytes: BAD_VERSION here shows that the size was accepted and the first
  // record read.
  EXPECT_EQ(load_node_config(name, *back, true).status, config_load_status::BAD_VERSION);
  fs::remove_all(d);
}
