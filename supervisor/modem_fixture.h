#pragma once
// Test helpers for the line tests: a temporary directory, the fixture
// programs (modem emulator, pipe caller) as child processes, and a serial
// node's configuration for the emulator.
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/node_config.h"
#include "platform/process.h"
#include "platform/test_support.h"
#include "supervisor/node_table.h"

namespace linetest {

// Under /tmp, so paths stay short enough for DEVICENAME (30 characters).
struct TempDir {
  std::string path;
  TempDir() {
    char tmpl[] = "/tmp/tl-XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  [[nodiscard]] std::string operator/(const std::string& name) const { return path + "/" + name; }
};

inline std::string bin_path(const std::string& program) { return platform::testing::program_path(program); }

inline std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

using platform::testing::wait_until;

// tarn's state fresh for the test and put back when it ends, however it
// ends (a hook left pointing into a finished test would outlive it).
struct TarnReset {
  TarnReset() { reset_tarn(); }
  ~TarnReset() { reset_tarn(); }
  TarnReset(const TarnReset&) = delete;
  TarnReset& operator=(const TarnReset&) = delete;
};

inline void append_file(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::app | std::ios::binary);
  f << text;
}

using platform::testing::Child;

// The "< " lines of the emulator's log, the command lines it received,
// and "<+++>" for each escape it took (a "+++" between two guard times).
inline std::vector<std::string> received_commands(const std::string& log) {
  std::vector<std::string> out;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("< ", 0) == 0) out.push_back(line.substr(2));
    else if (line.rfind("* escape", 0) == 0) out.push_back("<+++>");
  }
  return out;
}

// A serial node for the emulator at `device`, with short delays.
inline node_config emulator_config(const std::string& device) {
  node_config c{};
  c.ACTIVE = 'y';
  set_config_text(c.TARN_VERSION, TARN_VERSION_TEXT);
  set_config_text(c.DEVICENAME, device);
  c.BAUDRATE = 19200;
  c.PARITY = 'n';
  c.DATABITS = 8;
  set_config_text(c.STOPBITS, "1");
  c.OPENMODE = 's';
  c.DTELOCKED = 'y';
  c.ANSWERTYPE = 'a';
  c.WAITCARRIER = 30;
  c.ERRORCHECK = 'y';
  set_config_text(c.ESC_CMDMODE, "+++");
  c.ESC_GRDTIME = 300;  // longer than the emulator's guard (--escape-guard 200)
  set_config_text(c.ONHOOK, "ATH0");
  set_config_text(c.OFFHOOK, "ATH1");
  set_config_text(c.ANSWERCMD, "ATA");
  set_config_text(c.MODEMRESET, "ATZ");
  set_config_text(c.STARTUP1, "ATE0V1Q0");
  set_config_text(c.STARTUP2, "ATS0=2");
  set_config_text(c.STARTUP3, "AT&C1&D2");
  set_config_text(c.REINIT, "ATM0");
  c.DELAY1 = c.DELAY2 = c.DELAY3 = 10;
  return c;
}

}  // namespace linetest
