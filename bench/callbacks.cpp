// The evaluation callbacks on corpus stubs: one rebuild of the whole
// gradient/Jacobian store, and one sparse Hessian of the Lagrangian.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "driver/driver.h"

namespace {

namespace fs = std::filesystem;

// Times two library evaluations on a problem read from a corpus stub. Each benchmark fetches the
// problem through stub(), which fills both its own static record and the library global tess::drv;
// the dimensions come from the global and the arrays from the record, so the two must describe the
// same problem. A missing or unreadable stub leaves ok false, and the benchmark then reports an
// error and skips its loop.
struct Stub {
  tess::Problem pb;
  std::vector<std::string> words;
  std::vector<char*> argv;
  bool ok = false;
};

// Loads the corpus stub once per name; later calls reuse it.
Stub& stub(const char* name) {
  // One slot holds the last name asked for, so asking for another name overwrites the problem
  // behind references handed out earlier.
  static Stub s;
  static std::string loaded;
  if (loaded == name) return s;
  const fs::path nl = fs::path(TESSARIN_SOURCE_DIR "/../shared/corpus/nlp") / (std::string(name) + ".nl");
  s = Stub{};
  // The name is recorded before the file is looked for, so a failed load is remembered too and is
  // not tried again while the same name is asked for.
  loaded = name;
  if (!fs::exists(nl)) return s;
  tess::drv = tess::Driver{};
  s.words = {"tessarin", nl.string()};
  // argv points into the characters of words, so words must be complete before this loop and must
  // not change afterwards.
  for (auto& w : s.words) s.argv.push_back(w.data());
  s.argv.push_back(nullptr);
  s.ok = tess::load_problem(s.argv.data(), s.pb) == 0;
  return s;
}

void BM_gradient(benchmark::State& state, const char* name) {
  Stub& s = stub(name);
  if (!s.ok) return state.SkipWithError("corpus stub not present");
  int mxa = 0, err = 0;
  for (auto _ : state) {
    tess::gradient(tess::drv.np, tess::drv.mp, mxa, s.pb.x, s.pb.a, s.pb.la, s.pb.pjp, s.pb.user,
                   s.pb.iuser, err);
    benchmark::DoNotOptimize(s.pb.a.data());
  }
  state.counters["entries"] = mxa;
}

void BM_hessian(benchmark::State& state, const char* name) {
  Stub& s = stub(name);
  if (!s.ok) return state.SkipWithError("corpus stub not present");
  const int n = tess::drv.np, m = tess::drv.mp;
  int err = 0, mxa = 0, l_hess = 0;
  double f = 0.0;
  tess::objfun(s.pb.x, n, f, s.pb.user, s.pb.iuser, err);
  tess::confun(s.pb.x, n, m, s.pb.c, s.pb.a, s.pb.la, s.pb.user, s.pb.iuser, err);
  tess::gradient(n, m, mxa, s.pb.x, s.pb.a, s.pb.la, s.pb.pjp, s.pb.user, s.pb.iuser, err);
  // Only the multipliers of the m constraints, stored after the n of the variables, are set; at
  // zero the constraints would add nothing to the Hessian.
  for (int i = 1; i <= m; ++i) s.pb.lam(n + i) = 0.5;
  for (auto _ : state) {
    // Both lengths go in as the room available and l_hess comes back as the number of entries, so
    // they are reset for every pass.
    l_hess = s.pb.ws.size();
    int li_hess = s.pb.lws.size();
    tess::hessian(s.pb.x, n, m, 2, s.pb.lam, s.pb.ws, s.pb.lws, s.pb.user, s.pb.iuser, l_hess,
                  li_hess, err);
    benchmark::DoNotOptimize(s.pb.ws.data());
  }
  state.counters["nnzh"] = l_hess;
}

// Keeping the benchmarks of one stub together saves reloads, since stub() remembers a single name.
BENCHMARK_CAPTURE(BM_gradient, catena, "catena");
BENCHMARK_CAPTURE(BM_hessian, catena, "catena");
BENCHMARK_CAPTURE(BM_gradient, dtoc1l, "dtoc1l");
BENCHMARK_CAPTURE(BM_hessian, dtoc1l, "dtoc1l");

}  // namespace

BENCHMARK_MAIN();
