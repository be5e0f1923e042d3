// greeting_bench [CALLS]
// The time from a caller's connect to the pipe greeting on one node of an
// installation of 16 pipe nodes and the console: with the other nodes
// idle, with callers cycling through the 15 other nodes, and with four
// silent callers (greeted, never answering) on four other nodes.  CALLS
// (20) measured calls each; the median and the worst.  Goal: every
// greeting within one round of the loop (17 nodes x 125 ms, about 2.2 s).
// Run by hand (not by CI).  The programs measured are those of the build
// this program belongs to, or of TARN_BUILD_DIR when it is set.
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/npipe.h"
#include "tests/lines/lines_support.h"

namespace {

using platform::PipeConnection;

constexpr int kNodes = 16;
constexpr int kProbeNode = 1;
constexpr long kGoalMs = 2200;

std::string pipe_name(int n) { return "\\PIPE\\NODE" + std::to_string(n); }

// Opens the pipe, trying for up to 30 s (or until stop).
bool open_pipe(const std::string& name, PipeConnection& c, const std::atomic<bool>& stop) {
  const long until = platform::monotonic_ms() + 30000;
  while (!stop && platform::monotonic_ms() < until) {
    if (PipeConnection::open(name, c) == platform::NO_ERROR) return true;
    platform::sleep_ms(20);
  }
  return false;
}

// Waits up to ms for the next byte; false when none came or the pipe closed.
bool next_byte(PipeConnection& c, char& b, long ms) {
  const long until = platform::monotonic_ms() + ms;
  while (platform::monotonic_ms() < until) {
    std::size_t got = 0;
    if (c.wait_input(50) && (c.read(&b, 1, got) != platform::NO_ERROR || got == 1)) return got == 1;
  }
  return false;
}

// Waits until the other end closes (or stop, or ms).
void until_closed(PipeConnection& c, const std::atomic<bool>& stop, long ms) {
  const long until = platform::monotonic_ms() + ms;
  char buf[256];
  while (!stop && platform::monotonic_ms() < until) {
    std::size_t got = 0;
    if (c.wait_input(50) && c.read(buf, sizeof buf, got) != platform::NO_ERROR) return;
  }
}

// Calls the load's callers got through (connected, or greeted).
std::atomic<int> g_load_calls{0};

// A caller who answers 'F', waits for the connect line, and hangs up;
// then calls again.
void cycling_caller(int node, const std::atomic<bool>& stop) {
  const std::string want = "Connected at 19200 baud\r\n";
  while (!stop) {
    PipeConnection c;
    if (!open_pipe(pipe_name(node), c, stop)) return;
    char b = 0;
    if (!next_byte(c, b, 30000) || b != '\xff') continue;
    if (c.write("F") != platform::NO_ERROR) continue;
    std::string seen;
    while (!stop && seen.find(want) == std::string::npos && next_byte(c, b, 10000)) seen += b;
    if (seen.find(want) != std::string::npos) ++g_load_calls;
  }
}

// A caller who is greeted and never answers; then calls again.
void silent_caller(int node, const std::atomic<bool>& stop) {
  while (!stop) {
    PipeConnection c;
    if (!open_pipe(pipe_name(node), c, stop)) return;
    char b = 0;
    if (!next_byte(c, b, 30000)) continue;
    ++g_load_calls;
    until_closed(c, stop, 10000);
  }
}

struct Figures {
  std::vector<long> ms;
  int lost = 0;
};

// CALLS calls on the probe node, spread over the loop's round: each
// caller hangs up at the greeting, and the next comes once the node has
// been re-armed, at a random point of the round.
Figures probe(int calls) {
  Figures f;
  std::mt19937 rng(12345);
  std::uniform_int_distribution<long> pause(0, 2200);
  std::atomic<bool> never{false};
  for (int i = 0; i < calls; ++i) {
    PipeConnection c;
    if (!open_pipe(pipe_name(kProbeNode), c, never)) {
      ++f.lost;
      continue;
    }
    const long t0 = platform::monotonic_ms();
    char b = 0;
    if (next_byte(c, b, 60000) && b == '\xff') f.ms.push_back(platform::monotonic_ms() - t0);
    else ++f.lost;
    (void)c.close();
    platform::sleep_ms(1500 + pause(rng));  // the give-up and the re-arm, then anywhere in a round
  }
  return f;
}

bool report(const char* what, Figures f, int load_calls = -1) {
  std::sort(f.ms.begin(), f.ms.end());
  if (f.ms.empty()) {
    std::printf("%-46s no greeting at all (%d lost)\n", what, f.lost);
    return false;
  }
  long median = f.ms[f.ms.size() / 2];
  long worst = f.ms.back();
  std::string notes;
  if (f.lost) notes += ", " + std::to_string(f.lost) + " not greeted";
  if (load_calls >= 0) notes += ", " + std::to_string(load_calls) + " calls on the others meanwhile";
  std::printf("%-44s %2zu calls: median %.2f s, worst %.2f s%s\n", what, f.ms.size(), median / 1000.0,
              worst / 1000.0, notes.c_str());
  std::fflush(stdout);
  return f.lost == 0 && worst <= kGoalMs;
}

// Runs `load` on the given nodes while the probe calls.
Figures under_load(const std::vector<int>& nodes, void (*load)(int, const std::atomic<bool>&), int calls) {
  std::atomic<bool> stop{false};
  g_load_calls = 0;
  std::vector<std::thread> threads;
  for (int n : nodes) threads.emplace_back(load, n, std::cref(stop));
  platform::sleep_ms(4000);  // the load under way
  Figures f = probe(calls);
  stop = true;
  for (auto& t : threads) t.join();
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 20;
  if (calls <= 0) {
    std::fprintf(stderr, "usage: greeting_bench [CALLS]\n");
    return 2;
  }
  if (!std::getenv("TARN_BUILD_DIR")) {
    std::error_code ec;  // <build>/tests/lines/greeting_bench
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) ::setenv("TARN_BUILD_DIR", exe.parent_path().parent_path().parent_path().c_str(), 1);
  }
  lines::Install in;
  for (int n = 1; n <= kNodes; ++n) {
    if (!in.make_node(n, false, {{"DEVICENAME", pipe_name(n)}, {"PROGRAM_DIR", "C:\\stub"}})) {
      std::fprintf(stderr, "greeting_bench: maketarn failed for node %d (is the build complete?)\n", n);
      return 2;
    }
  }
  in.make_stub_session(1);  // each session: a second
  if (!in.start_tarn()) {
    std::fprintf(stderr, "greeting_bench: tarn did not start\n");
    return 2;
  }
  platform::sleep_ms(3000);
  std::printf("connect to greeting on node %d of %d pipe nodes and the console:\n", kProbeNode, kNodes);
  bool ok = report("other nodes idle", probe(calls));
  std::vector<int> others, four;
  for (int n = 2; n <= kNodes; ++n) others.push_back(n);
  for (int n = 2; n <= 5; ++n) four.push_back(n);
  Figures cycling = under_load(others, cycling_caller, calls);
  ok = report("callers cycling through the 15 other nodes", cycling, g_load_calls) && ok;
  Figures silent = under_load(four, silent_caller, calls);
  ok = report("4 silent callers on 4 other nodes", silent, g_load_calls) && ok;
  if (!in.tarn_running()) {
    std::fprintf(stderr, "greeting_bench: tarn ended during the run\n");
    return 1;
  }
  return ok ? 0 : 1;
}
