// How fast the record layer goes: locked record writes in one process, and
// appends from eight processes into one file at once.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/append_probe.h"
#include "common/record_file.h"
#include "platform/process.h"

namespace fs = std::filesystem;

namespace {

// The directory is made on the first call and shared afterwards. mkdtemp writes the final name
// over the X's, hence the modifiable string. TARN_RUNTIME is set here because both benchmarks ask
// for the directory before they open or start anything.
fs::path bench_dir() {
  static const fs::path dir = [] {
    std::string t = (fs::temp_directory_path() / "tarn_bench_XXXXXX").string();
    if (mkdtemp(t.data()) == nullptr) std::abort();
    setenv("TARN_RUNTIME", (fs::path(t) / "run").c_str(), 1);
    return fs::path(t);
  }();
  return dir;
}

void BM_LockedRecordWrites(benchmark::State& state) {
  const fs::path file = bench_dir() / "writes.dat";
  RecordFile<append_probe> f;
  if (f.open(file.string(), "PROBE") != 0) {
    state.SkipWithError("cannot open the bench file");
    return;
  }
  append_probe p = make_probe(1, 1);
  std::uint32_t n = 0;
  for (auto _ : state) {
    // Cycles through records 0-999: the first round grows the file, later ones overwrite it.
    if (f.write(n++ % 1000, p) != 0) state.SkipWithError("write failed");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LockedRecordWrites);

void BM_EightProcessAppends(benchmark::State& state) {
  constexpr int WRITERS = 8;
  constexpr int EACH = 10000;
  const fs::path file = bench_dir() / "appends.dat";
  for (auto _ : state) {
    // Each round starts without the file, or the size check below would count earlier records too.
    fs::remove(file);
    std::vector<pid_t> pids;
    for (int w = 0; w < WRITERS; ++w) {
      pid_t pid = 0;
      if (platform::run_async({RECORD_APPEND_HELPER, file.string(), std::to_string(w),
                               std::to_string(EACH)},
                              platform::ProcessOptions{}, pid) != 0) {
        state.SkipWithError("cannot start a writer");
        return;
      }
      pids.push_back(pid);
    }
    // Waiting begins only after all eight are started, so that their appends overlap.
    for (pid_t pid : pids) {
      int code = 0;
      if (platform::wait_process(pid, -1, code) != 0 || code != 0)
        state.SkipWithError("a writer failed");
    }
    if (fs::file_size(file) != WRITERS * EACH * sizeof(append_probe))
      state.SkipWithError("records missing");
  }
  state.SetItemsProcessed(state.iterations() * WRITERS * EACH);
}
// Wall time is measured because the work happens in child processes, whose processor time is not
// this one's.
BENCHMARK(BM_EightProcessAppends)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  // The error_code form keeps a failed cleanup from throwing.
  fs::remove_all(bench_dir(), ec);
  return 0;
}
