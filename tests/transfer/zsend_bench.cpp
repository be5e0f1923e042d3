// zsend against lrzsz's sz, both into rz on the same socketpair: the time
// of each with the line straight into rz, the receiver's own limit (sz's
// recorded stream replayed into rz by cat), a raw copy; then through the
// counting relay the wire efficiency (file bytes / bytes on the line),
// clean and with a bit flipped every 200 KB through 16 KB socket buffers.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/process.h"
#include "platform/test_support.h"
#include "tests/transfer/transfer_fixture.h"

using namespace xfer_test;

namespace {

struct Figure {
  double seconds = 0;
  double efficiency = 0;
  bool ok = false;
  std::vector<unsigned char> record;
};

enum class Way { direct, relay, flips };

Figure send(const std::string& who, const std::string& file, const std::string& dir, Way way,
            bool record = false) {
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  Transfer t;
  t.files = {file};
  t.line = LineKind::socket;
  t.receiver = {"rz", "-q"};
  t.recv_dir = dir;
  t.relay.record = record;
  t.relay.direct = way == Way::direct;
  if (way == Way::flips) {
    t.relay.flip_every = 200 * 1024;
    t.relay.socket_buffer = 16 * 1024;
  }
  if (who == "sz") {
    t.program = "/usr/bin/sz";
    t.args = {"-q", file};
    t.line_on_stdio = true;
  }
  t.timeout_ms = 600000;
  Outcome o = run_transfer(t);
  Figure f;
  f.seconds = o.seconds;
  f.efficiency = o.to_receiver ? double(std::filesystem::file_size(file)) / double(o.to_receiver) : 0;
  f.ok = o.sender_exit == 0 && same_file(file, dir + "/" + std::filesystem::path(file).filename().string());
  f.record = std::move(o.sent);
  return f;
}

double timed_shell(const std::string& cmd, const std::string& cwd) {
  platform::ProcessOptions o;
  o.cwd = cwd;
  auto t0 = std::chrono::steady_clock::now();
  int code = -1;
  (void)platform::run_wait({"/bin/sh", "-c", cmd}, o, code);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
  // zsend of the same build: this program lives in <build>/tests/transfer.
  if (!std::getenv("TARN_BUILD_DIR")) {
    std::filesystem::path self = std::filesystem::canonical("/proc/self/exe");
    ::setenv("TARN_BUILD_DIR", self.parent_path().parent_path().parent_path().c_str(), 1);
  }
  platform::testing::TempRuntime rt;
  std::string file = rt / "payload.bin";
  write_random(file, mib << 20, 1);

  Figure zd = send("zsend", file, rt / "rz0", Way::direct);
  Figure sd = send("sz", file, rt / "rz0", Way::direct);
  Figure z = send("zsend", file, rt / "rz1", Way::relay);
  Figure s = send("sz", file, rt / "rz2", Way::relay, true);
  write_bytes(rt / "sz.stream", s.record);
  std::filesystem::create_directories(rt / "rz3");
  double limit = timed_shell("cat ../sz.stream | rz -q > /dev/null 2>&1", rt / "rz3");
  double raw = timed_shell("cat ../payload.bin | cat > copy.bin", rt / "rz3");
  Figure zf = send("zsend", file, rt / "rz4", Way::flips);
  Figure sf = send("sz", file, rt / "rz5", Way::flips);

  std::printf("%zu MiB of random data over a socketpair into rz\n", mib);
  std::printf("the line straight into rz:\n");
  std::printf("  zsend   %7.3f s  %s\n", zd.seconds, zd.ok ? "ok" : "FAILED");
  std::printf("  sz      %7.3f s  %s\n", sd.seconds, sd.ok ? "ok" : "FAILED");
  std::printf("  rz's limit (sz's stream replayed by cat) %7.3f s; raw copy %7.3f s\n", limit, raw);
  std::printf("  zsend / sz speed %.2f; zsend / limit %.2f; sz / limit %.2f\n", sd.seconds / zd.seconds,
              limit / zd.seconds, limit / sd.seconds);
  std::printf("through the counting relay:\n");
  std::printf("  zsend   %7.3f s  %s  efficiency %.4f\n", z.seconds, z.ok ? "ok" : "FAILED", z.efficiency);
  std::printf("  sz      %7.3f s  %s  efficiency %.4f\n", s.seconds, s.ok ? "ok" : "FAILED", s.efficiency);
  std::printf("with a flipped bit every 200 KB, 16 KB socket buffers:\n");
  std::printf("  zsend   %7.3f s  %s  efficiency %.4f\n", zf.seconds, zf.ok ? "ok" : "FAILED", zf.efficiency);
  std::printf("  sz      %7.3f s  %s  efficiency %.4f\n", sf.seconds, sf.ok ? "ok" : "FAILED", sf.efficiency);
  return zd.ok && sd.ok && z.ok && s.ok && zf.ok ? 0 : 1;
}
