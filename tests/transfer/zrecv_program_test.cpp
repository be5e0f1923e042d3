// zrecv as the session runs it on a modem line, against lrzsz's senders:
// the file stored at slot 0 whole, file_count 1 and the times; nothing
// replaced, nothing left behind when the sender fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/zstruct.h"
#include "tests/transfer/transfer_fixture.h"

namespace fs = std::filesystem;
using namespace xfer_test;

namespace {

// Uploads run with the roles turned round: zrecv is the program under test and an lrzsz sender
// fills the Transfer's receiver slot. The fixture gives each test a fresh area for stored files
// and a caller directory where the sender runs. Tests build a Transfer with upload, may adjust it,
// pass it to run_transfer, then check the count and what lies in area.
struct Zrecv : ::testing::Test {
  // Must stay declared before area and caller, whose initializers read tmp.path; members are
  // initialized in declaration order.
  platform::testing::TempRuntime tmp;
  std::string area = tmp.path + "/area", caller = tmp.path + "/caller";
  void SetUp() override {
    fs::create_directories(area);
    fs::create_directories(caller);
  }
  Transfer upload(char proto, std::vector<std::string> sender, const std::string& target) {
    Transfer t;
    t.files = {target};
    t.proto = proto;
    t.program = build_program("zrecv");
    // 'Z' needs no extra flag, 'X' and 'C' get -c, and the rest, here 'Y' and '1', get -k.
    t.args = {"-b", "-u", proto == 'Z' ? "" : proto == 'X' || proto == 'C' ? "-c" : "-k", "-@" + zstruct_name(7)};
    // For 'Z' the third entry is an empty string; it is removed so that zrecv isn't handed an
    // empty argument.
    if (t.args[2].empty()) t.args.erase(t.args.begin() + 2);
    t.line = LineKind::socket;
    t.receiver = std::move(sender);
    t.recv_dir = caller;
    return t;
  }
};

TEST_F(Zrecv, EachProtocolStoresTheFileWhole) {
  struct row {
    char proto;
    std::vector<std::string> sender;
    std::size_t size;
  };
  // The XMODEM sizes, 5120 and 1024, are whole multiples of 1024, so no padding is added and the
  // byte comparison can hold.
  const row rows[] = {
      {'Z', {"sz", "-b", "-q"}, 200000},
      {'Y', {"sb", "-b", "-q"}, 20000},
      {'1', {"sx", "-b", "-k", "-q"}, 5120},  // XMODEM pads the last block
      {'C', {"sx", "-b", "-q"}, 1024},
  };
  for (const row& r : rows) {
    const std::string src = caller + "/src" + r.proto, target = area + "/GOT" + r.proto + ".BIN";
    write_random(src, r.size, unsigned(r.proto));
    std::vector<std::string> sender = r.sender;
    sender.push_back(src);
    Outcome o = run_transfer(upload(r.proto, sender, target));
    EXPECT_EQ(+o.seg.file_count, 1) << r.proto << ": " << o.err << o.receiver_err;
    EXPECT_TRUE(same_file(src, target)) << r.proto;
  }
  // Only the files: no private folder is left.
  EXPECT_EQ(std::distance(fs::directory_iterator(area), {}), 4);
}

TEST_F(Zrecv, AnExistingTargetInAnyCaseIsKeptAndTheUploadFails) {
  // The temporary stream closes at the end of this statement, so the text is on file before the
  // transfer starts.
  std::ofstream(area + "/Have.Bin") << "mine";
  const std::string src = caller + "/src";
  write_random(src, 3000, 3);
  Outcome o = run_transfer(upload('Z', {"sz", "-b", "-q", src}, area + "/HAVE.BIN"));
  EXPECT_EQ(+o.seg.file_count, 0);
  EXPECT_FALSE(fs::exists(area + "/HAVE.BIN"));
  std::ifstream in(area + "/Have.Bin");
  std::string kept;
  in >> kept;
  EXPECT_EQ(kept, "mine");
  // One entry means that the refused upload left neither a second file nor a folder beside
  // Have.Bin.
  EXPECT_EQ(std::distance(fs::directory_iterator(area), {}), 1);
}

TEST_F(Zrecv, OverAPseudoTerminal) {
  const std::string src = caller + "/src";
  write_random(src, 50000, 4);
  Transfer t = upload('Z', {"sz", "-b", "-q", src}, area + "/PTY.BIN");
  // Replaces the socket that upload chose, so it has to come before run_transfer.
  t.line = LineKind::pty;
  Outcome o = run_transfer(t);
  EXPECT_EQ(+o.seg.file_count, 1) << o.err << o.receiver_err;
  EXPECT_TRUE(same_file(src, area + "/PTY.BIN"));
}

}  // namespace
