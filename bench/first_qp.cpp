// The first QP of the SQP method on every stub of the nlp corpus (gradient,
// Jacobian and Hessian of the objective at the start point, simple bounds
// within a box of radius 10, linearised constraints), solved once by
// qpsolve from a cold start with the solver's default workspace.  Counters
// per stub: pivots, final k, result, the CG steps of the face solver (the
// null space beyond kmax), and from a second, logged solve the restarts
// (major and refinement) and the refactorizations that vorn asked for.  A
// line of totals follows the table, with the stubs whose QP went to the face
// solver and their time.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "common/records.h"
#include "driver/driver.h"
#include "qp/qp.h"
#include "sqp/sqp.h"

namespace {

namespace fs = std::filesystem;
using tess::CRealView, tess::RealView, tess::IntView;

struct FirstQp {
  tess::Problem pb;
  std::vector<std::string> words;
  std::vector<char*> argv;
  bool ok = false;
  int n = 0, m = 0, kk = 0, ll = 0;
  std::vector<double> bl, bu;
};

// Loads the stub and forms its first QP once per name.
FirstQp& first_qp(const char* name) {
  static FirstQp q;
  static std::string loaded;
  if (loaded == name) return q;
  const fs::path nl =
      fs::path(TESSARIN_SOURCE_DIR "/../shared/corpus/nlp") / (std::string(name) + ".nl");
  q = FirstQp{};
  loaded = name;
  if (!fs::exists(nl)) return q;
  tess::drv = tess::Driver{};
  // A fixed length, so that the figures do not move with the sizing of the
  // solver's default workspace.
  tess::drv.mxwk = tess::drv.mxiwk = tess::fixed_ws_length;
  q.words = {"tessarin", nl.string()};
  for (auto& w : q.words) q.argv.push_back(w.data());
  q.argv.push_back(nullptr);
  if (tess::load_problem(q.argv.data(), q.pb) != 0) return q;
  const int n = tess::drv.np, m = tess::drv.mp;
  q.n = n;
  q.m = m;
  int err = 0, mxa = 0;
  double f = 0.0;
  tess::Problem& pb = q.pb;
  for (int i = 1; i <= n; ++i)
    pb.x(i) = std::fmax(tess::drv.bl(i), std::fmin(tess::drv.bu(i), pb.x(i)));
  tess::objfun(pb.x, n, f, pb.user, pb.iuser, err);
  tess::confun(pb.x, n, m, pb.c, pb.a, pb.la, pb.user, pb.iuser, err);
  tess::gradient(n, m, mxa, pb.x, pb.a, pb.la, pb.pjp, pb.user, pb.iuser, err);
  for (int i = 1; i <= n + m; ++i) pb.lam(i) = 0.0;
  int l_hess = pb.ws.size() / 2, li_hess = pb.lws.size() / 2;
  tess::scalec = tess::Scalec{};
  tess::hessian(pb.x, n, m, 2, pb.lam, pb.ws, pb.lws, pb.user, pb.iuser, l_hess, li_hess, err);
  if (err != 0) return q;
  q.kk = l_hess;
  q.ll = li_hess;
  q.bl.resize(n + m);
  q.bu.resize(n + m);
  for (int i = 1; i <= n; ++i) {
    q.bl[i - 1] = std::fmax(tess::drv.bl(i) - pb.x(i), -10.0);
    q.bu[i - 1] = std::fmin(tess::drv.bu(i) - pb.x(i), 10.0);
  }
  for (int j = 1; j <= m; ++j) {
    const double lo = tess::drv.bl(n + j), up = tess::drv.bu(n + j);
    q.bl[n + j - 1] = lo <= -1e20 ? -1e20 : lo - pb.c(j);
    q.bu[n + j - 1] = up >= 1e20 ? 1e20 : up - pb.c(j);
  }
  q.ok = true;
  return q;
}

struct Solve {
  int ifail = -1, k = 0, npiv = 0;
};

// One cold solve of the first QP with log level iprint on channel nout.
Solve solve(FirstQp& q, int iprint, int nout) {
  const int n = q.n, m = q.m, nm = n + m, mlp = 1000, kmax = std::min(n, 500);
  static std::vector<double> d, g, r, w, e, alp;
  static std::vector<int> ls, lp, info;
  d.assign(n, 0.0);
  g.assign(n, 0.0);
  r.assign(nm, 0.0);
  w.assign(nm, 0.0);
  e.assign(nm, 0.0);
  alp.assign(mlp, 0.0);
  ls.resize(nm);
  lp.assign(mlp, 0);
  info.assign(1, 0);
  for (int i = 0; i < nm; ++i) ls[i] = i + 1;
  tess::wsc.kk = q.kk;
  tess::wsc.ll = q.ll;
  tess::wsc.mxws = q.pb.ws.size();
  tess::wsc.mxlws = q.pb.lws.size();
  tess::kkll_maxc.kk_max = std::max(q.kk, 6 * n + m);
  tess::kkll_maxc.ll_max = std::max(q.ll, 10 * n + 1);
  std::vector<char> cst(m + 1, 'L');
  Solve s;
  int peq = 0, mode = 0, lo = 0, hi = 0;
  double f = 0.0;
  tess::qpsolve(n, m, s.k, kmax, q.pb.a, q.pb.la, RealView(d.data(), n),
                CRealView(q.bl.data(), nm), CRealView(q.bu.data(), nm), f, -1e20,
                RealView(g.data(), n), RealView(r.data(), nm), RealView(w.data(), nm),
                RealView(e.data(), nm), IntView(ls.data(), nm), RealView(alp.data(), mlp),
                IntView(lp.data(), mlp), mlp, peq, q.pb.ws, q.pb.lws,
                tess::Span1<const char>(cst.data(), m), mode, s.ifail, IntView(info.data(), 1),
                iprint, nout, s.npiv, lo, hi);
  return s;
}

// Totals over the stubs solved.
struct Totals {
  int stubs = 0;
  long pivots = 0, restarts = 0, refinements = 0, refactors = 0;
  double seconds = 0.0;
  // Stubs whose first QP went to the face solver, and their CPU seconds.
  int face_stubs = 0;
  double face_seconds = 0.0;
};
Totals totals;

// Restarts and refactorizations of one solve, counted from its log.
void count_restarts(FirstQp& q, benchmark::State& state) {
  // One log per process: two runs of the bench at once must not count each
  // other's records.
  const std::string path =
      (fs::temp_directory_path() / ("bench_first_qp_" + std::to_string(getpid()) + ".log"))
          .string();
  tess::attach(17, path.c_str());
  solve(q, 5, 17);
  tess::detach(17);
  int restarts = 0, refinements = 0, refactors = 0;
  if (std::FILE* fp = std::fopen(path.c_str(), "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, fp)) {
      restarts += std::strstr(line, "major restart #") != nullptr;
      refinements += std::strstr(line, "refinement step #") != nullptr;
      refactors += std::strstr(line, "refactor: ifail =") != nullptr;
    }
    std::fclose(fp);
  }
  std::remove(path.c_str());
  state.counters["restarts"] = restarts;
  state.counters["refinements"] = refinements;
  state.counters["refactors"] = refactors;
  totals.restarts += restarts;
  totals.refinements += refinements;
  totals.refactors += refactors;
}

void BM_first_qp(benchmark::State& state, const std::string& name) {
  FirstQp& q = first_qp(name.c_str());
  if (!q.ok) return state.SkipWithError("corpus stub not readable");
  tess::attach(7, "/dev/null");
  Solve s;
  const long calls = tess::facec.calls, steps = tess::facec.cg_steps;
  const std::clock_t start = std::clock();
  for (auto _ : state) s = solve(q, 0, 7);
  const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
  totals.seconds += seconds;
  ++totals.stubs;
  totals.pivots += s.npiv;
  state.counters["cg_steps"] = static_cast<double>(tess::facec.cg_steps - steps);
  if (tess::facec.calls > calls) {
    ++totals.face_stubs;
    totals.face_seconds += seconds;
  }
  state.counters["n"] = q.n;
  state.counters["m"] = q.m;
  state.counters["pivots"] = s.npiv;
  state.counters["k"] = s.k;
  state.counters["ifail"] = s.ifail;
  count_restarts(q, state);
}

}  // namespace

// One benchmark per stub of the corpus, each run once: a slow stub takes
// a minute, and the table is about where the work goes, not about noise.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const fs::path dir(TESSARIN_SOURCE_DIR "/../shared/corpus/nlp");
  std::vector<std::string> names;
  if (fs::is_directory(dir))
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.path().extension() == ".nl") names.push_back(entry.path().stem().string());
  std::sort(names.begin(), names.end());
  for (const std::string& name : names)
    benchmark::RegisterBenchmark(name.c_str(), BM_first_qp, name)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("totals: %d stubs, %ld pivots, %ld major restarts, %ld refinements, "
              "%ld refactorizations, %.1f CPU seconds; face solver on %d stubs, %.1f CPU "
              "seconds\n",
              totals.stubs, totals.pivots, totals.restarts, totals.refinements, totals.refactors,
              totals.seconds, totals.face_stubs, totals.face_seconds);
  return 0;
}
