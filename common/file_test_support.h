#pragma once
// A private temporary directory for one test (removed afterwards), with
// the runtime namespace inside it, and small file helpers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/file_layer.h"

class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string t = (std::filesystem::temp_directory_path() / "tarn_common_XXXXXX").string();
    ASSERT_NE(mkdtemp(t.data()), nullptr);
    dir_ = t;
    setenv("TARN_RUNTIME", (dir_ / "run").c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  [[nodiscard]] std::string path(const std::string& name) const { return (dir_ / name).string(); }
  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
  }
  // A handle reading NAME from its start; the open is checked.
  [[nodiscard]] int open_to_read(const std::string& name) const {
    int h = platform::NO_HANDLE;
    EXPECT_EQ(open_file(path(name), h, platform::OPEN_ACTION_OPEN_IF_EXISTS,
                        platform::OPEN_ACCESS_READONLY | platform::OPEN_SHARE_DENYNONE),
              0u);
    return h;
  }
  [[nodiscard]] std::string read(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::filesystem::path dir_;
};
