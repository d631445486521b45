// The check of a stub before the read against the library's own read of
// it (the partially separable reader with Hessians, as the driver reads),
// on the largest stubs of the corpus, text and binary.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "driver/driver.h"

extern "C" {
#include "asl_pfgh.h"
}

namespace {

namespace fs = std::filesystem;

// The stub's path without ".nl": the corpus stub itself, or its binary form
// written beside the benchmark by nl_binary on first use.
std::string stub_path(const char* name, bool binary) {
  const std::string text = TESSARIN_SOURCE_DIR "/../shared/corpus/nlp/" + std::string(name);
  if (!binary) return text;
  const std::string out =
      (fs::temp_directory_path() / ("tessarin_bench_bin_" + std::string(name))).string();
  if (!fs::exists(out + ".nl")) {
    const std::string cmd = "'" TESSARIN_BINARY_DIR "/nl_binary' '" + text + "' '" + out + "'";
    if (std::system(cmd.c_str()) != 0) return "";
  }
  return out;
}

void BM_check(benchmark::State& state, const char* name, bool binary) {
  const std::string stub = stub_path(name, binary);
  if (stub.empty() || !fs::exists(stub + ".nl")) {
    state.SkipWithError("stub not present");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(tess::check_stub_file(stub.c_str(), 1e20));
}

void BM_library_read(benchmark::State& state, const char* name, bool binary) {
  const std::string stub = stub_path(name, binary);
  if (stub.empty() || !fs::exists(stub + ".nl")) {
    state.SkipWithError("stub not present");
    return;
  }
  for (auto _ : state) {
    ASL* asl = ASL_alloc(ASL_read_pfgh);
    FILE* nl = jac0dim_ASL(asl, stub.c_str(), static_cast<ftnlen>(stub.size()));
    pfgh_read_ASL(asl, nl, ASL_findgroups);
    ASL_free(&asl);
  }
}

// The driver's whole read of a stub (check, library read, arrays, the
// checks after the read), as a run of tessarin does it before solving.
void BM_driver_load(benchmark::State& state, const char* name, bool binary) {
  std::string stub = stub_path(name, binary);
  if (stub.empty() || !fs::exists(stub + ".nl")) {
    state.SkipWithError("stub not present");
    return;
  }
  std::string prog = "tessarin";
  for (auto _ : state) {
    tess::drv = tess::Driver{};
    char* argv[] = {prog.data(), stub.data(), nullptr};
    tess::Problem pb;
    benchmark::DoNotOptimize(tess::load_problem(argv, pb));
    ASL_free(&cur_ASL);
  }
}

}  // namespace

BENCHMARK_CAPTURE(BM_check, drcav3lq, "drcav3lq", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_library_read, drcav3lq, "drcav3lq", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_driver_load, drcav3lq, "drcav3lq", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_check, curly20, "curly20", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_library_read, curly20, "curly20", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_check, drcav3lq_binary, "drcav3lq", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_library_read, drcav3lq_binary, "drcav3lq", true)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
