// zrecv against lrzsz's rz, both fed by sz on the same kind of socketpair:
// a ZMODEM upload through zrecv (rz in its private folder, the file linked
// to slot 0's path) and rz fed by sz directly, in interleaved rounds so
// that a busy machine slows both alike; the median of each and of their
// ratio.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/zstruct.h"
#include "platform/test_support.h"
#include "tests/transfer/transfer_fixture.h"

namespace fs = std::filesystem;
using namespace xfer_test;

namespace {

struct Figure {
  double seconds = 0;
  bool ok = false;
};

// sz into zrecv, which stores the file as TARGET.
Figure through_zrecv(const std::string& file, const std::string& area, const std::string& caller) {
  fs::remove_all(area);
  fs::create_directories(area);
  const std::string target = area + "/UPLOAD.BIN";
  Transfer t;
  t.files = {target};
  t.proto = 'Z';
  t.program = build_program("zrecv");
  t.args = {"-b", "-u", "-@" + zstruct_name(7)};
  t.line = LineKind::socket;
  t.relay.direct = true;
  t.receiver = {"sz", "-b", "-q", file};
  t.recv_dir = caller;
  t.timeout_ms = 600000;
  Outcome o = run_transfer(t);
  return {o.seconds, o.seg.file_count == 1 && same_file(file, target)};
}

// sz into rz, nothing between.
Figure straight(const std::string& file, const std::string& dir) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  Transfer t;
  t.files = {file};
  t.line = LineKind::socket;
  t.relay.direct = true;
  t.program = "/usr/bin/sz";
  t.args = {"-b", "-q", file};
  t.line_on_stdio = true;
  t.receiver = {"rz", "-b", "-q"};
  t.recv_dir = dir;
  t.timeout_ms = 600000;
  Outcome o = run_transfer(t);
  return {o.seconds, o.sender_exit == 0 && o.receiver_exit == 0 && same_file(file, dir + "/" + fs::path(file).filename().string())};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
  int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  // zrecv of the same build: this program lives in <build>/tests/transfer.
  if (!std::getenv("TARN_BUILD_DIR")) {
    fs::path self = fs::canonical("/proc/self/exe");
    ::setenv("TARN_BUILD_DIR", self.parent_path().parent_path().parent_path().c_str(), 1);
  }
  platform::testing::TempRuntime rt;
  const std::string caller = rt / "caller", file = caller + "/payload.bin";
  fs::create_directories(caller);
  write_random(file, mib << 20, 1);

  std::printf("%zu MiB of random data by sz over a socketpair, %d interleaved rounds\n", mib, rounds);
  std::printf("round  zrecv s   rz s   rz/zrecv speed\n");
  std::vector<double> zs, rs, ratio;
  bool ok = true;
  for (int r = 0; r < rounds; ++r) {
    Figure z = through_zrecv(file, rt / "area", caller);
    Figure s = straight(file, rt / "rz");
    ok = ok && z.ok && s.ok;
    zs.push_back(z.seconds);
    rs.push_back(s.seconds);
    ratio.push_back(s.seconds / z.seconds);
    std::printf("%5d  %7.3f  %6.3f  %8.2f%s\n", r + 1, z.seconds, s.seconds, s.seconds / z.seconds,
                z.ok && s.ok ? "" : "  FAILED");
    std::fflush(stdout);
  }
  std::printf("median %6.3f  %6.3f  %8.2f\n", median(zs), median(rs), median(ratio));
  return ok ? 0 : 1;
}
