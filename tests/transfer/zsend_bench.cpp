// zsend against lrzsz's sz, both into rz on the same kind of socketpair:
// rounds of zsend, sz and the receiver's own limit (sz's recorded stream
// replayed into rz over a socketpair) interleaved, so that a busy machine
// slows all three alike; the median of each.  Then through the counting
// relay the wire efficiency (file bytes / bytes on the line), clean and
// with a bit flipped every 200 KB through 16 KB socket buffers.
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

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

// rz fed STREAM over a socketpair as fast as it takes it: the time from
// the first byte to rz's end.
double replay(const std::vector<unsigned char>& stream, const std::string& dir) {
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return -1;
  platform::ProcessOptions o;
  o.inherit_std = false;
  o.inherit_as(sv[1], 0).inherit_as(sv[1], 1);
  o.cwd = dir;
  o.new_group = true;
  o.die_with_parent = true;
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = -1;
  (void)platform::run_async({"rz", "-q"}, o, pid);
  ::close(sv[1]);
  // What rz says is read and dropped, so that it never waits on it.
  std::thread drain([fd = sv[0]] {
    char buf[4096];
    while (::recv(fd, buf, sizeof buf, 0) > 0) {
    }
  });
  for (std::size_t at = 0; at < stream.size();) {
    ssize_t w = ::send(sv[0], stream.data() + at, std::min<std::size_t>(stream.size() - at, 65536), MSG_NOSIGNAL);
    if (w <= 0) break;
    at += static_cast<std::size_t>(w);
  }
  // The end of the stream, as a pipe's writer closing it.
  ::shutdown(sv[0], SHUT_WR);
  int code = -1;
  (void)platform::wait_process(pid, 600000, code);
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ::shutdown(sv[0], SHUT_RDWR);
  drain.join();
  ::close(sv[0]);
  return code == 0 ? s : -1;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double children_cpu() {
  rusage u{};
  ::getrusage(RUSAGE_CHILDREN, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long children_switches() {
  rusage u{};
  ::getrusage(RUSAGE_CHILDREN, &u);
  return u.ru_nvcsw + u.ru_nivcsw;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
  int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  // zsend of the same build: this program lives in <build>/tests/transfer.
  if (!std::getenv("TARN_BUILD_DIR")) {
    std::filesystem::path self = std::filesystem::canonical("/proc/self/exe");
    ::setenv("TARN_BUILD_DIR", self.parent_path().parent_path().parent_path().c_str(), 1);
  }
  platform::testing::TempRuntime rt;
  std::string file = rt / "payload.bin";
  write_random(file, mib << 20, 1);

  // sz's stream, recorded through the relay, and both efficiencies clean.
  Figure z = send("zsend", file, rt / "rz1", Way::relay);
  Figure s = send("sz", file, rt / "rz2", Way::relay, true);

  std::printf("%zu MiB of random data over a socketpair into rz, %d interleaved rounds\n", mib, rounds);
  std::printf("round   zsend s    sz s   limit s  zsend/sz  zsend/limit  (cpu s and context switches of\n"
              "                                                      zsend with rz; sz with rz; rz alone)\n");
  std::vector<double> zs, ss, ls, ratio_sz, ratio_limit;
  bool ok = z.ok && s.ok;
  for (int r = 0; r < rounds; ++r) {
    double cpu0 = children_cpu();
    long sw0 = children_switches();
    Figure zd = send("zsend", file, rt / "rz0", Way::direct);
    // The receiver's share is in the children's figures too, alike for both.
    double zcpu = children_cpu() - cpu0;
    long zsw = children_switches() - sw0;
    double cpu1 = children_cpu();
    long sw1 = children_switches();
    Figure sd = send("sz", file, rt / "rz0", Way::direct);
    double scpu = children_cpu() - cpu1;
    long ssw = children_switches() - sw1;
    double cpu2 = children_cpu();
    long sw2 = children_switches();
    double limit = replay(s.record, rt / "rz3");
    double lcpu = children_cpu() - cpu2;
    long lsw = children_switches() - sw2;
    ok = ok && zd.ok && sd.ok && limit > 0;
    zs.push_back(zd.seconds);
    ss.push_back(sd.seconds);
    ls.push_back(limit);
    ratio_sz.push_back(sd.seconds / zd.seconds);
    ratio_limit.push_back(limit / zd.seconds);
    std::printf("%5d  %7.3f  %7.3f  %7.3f  %8.2f  %11.2f  (%.2f, %ld; %.2f, %ld; %.2f, %ld)%s\n", r + 1,
                zd.seconds, sd.seconds, limit, sd.seconds / zd.seconds, limit / zd.seconds, zcpu, zsw, scpu,
                ssw, lcpu, lsw, zd.ok && sd.ok ? "" : "  FAILED");
    std::fflush(stdout);
  }
  std::printf("median %7.3f  %7.3f  %7.3f  %8.2f  %11.2f\n", median(zs), median(ss), median(ls),
              median(ratio_sz), median(ratio_limit));

  Figure zf = send("zsend", file, rt / "rz4", Way::flips);
  Figure sf = send("sz", file, rt / "rz5", Way::flips);
  std::printf("through the counting relay:\n");
  std::printf("  zsend   %7.3f s  %s  efficiency %.4f\n", z.seconds, z.ok ? "ok" : "FAILED", z.efficiency);
  std::printf("  sz      %7.3f s  %s  efficiency %.4f\n", s.seconds, s.ok ? "ok" : "FAILED", s.efficiency);
  std::printf("with a flipped bit every 200 KB, 16 KB socket buffers:\n");
  std::printf("  zsend   %7.3f s  %s  efficiency %.4f\n", zf.seconds, zf.ok ? "ok" : "FAILED", zf.efficiency);
  std::printf("  sz      %7.3f s  %s  efficiency %.4f\n", sf.seconds, sf.ok ? "ok" : "FAILED", sf.efficiency);
  return ok && zf.ok ? 0 : 1;
}
