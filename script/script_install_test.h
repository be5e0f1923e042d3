#pragma once
// Tests that run tarnexec in-process: a node's installation in a folder of
// its own (TARNINIT.1 naming the folder as its program and session
// folders), the runtime namespace below it; the remapping of a run undone
// and the folder removed afterwards.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/node_config_io.h"
#include "common/remap.h"
#include "platform/test_support.h"

namespace script {

class ScriptInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    node_config cfg{};
    std::memcpy(cfg.TARN_VERSION, TARN_VERSION_TEXT, sizeof TARN_VERSION_TEXT);
    cfg.NODE = 1;
    (void)set_config_text(cfg.PROGRAM_DIR, dir_);
    (void)set_config_text(cfg.SESSION_DIR, dir_);
    ASSERT_EQ(save_node_config(dir_ + "/TARNINIT.1", cfg), 0u);
  }
  void TearDown() override { remap_reset(); }

  platform::testing::TempRuntime tmp_;
  std::string dir_ = tmp_.path;
};

}  // namespace script
