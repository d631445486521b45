// A sample of corpus stubs whose constraints are all linear: each must
// end with "Optimal solution found" at the peer objective or better, at a
// point that satisfies its bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "driver/tessarin_run.h"

extern "C" {
#include "asl.h"
}

namespace tess::testing {
namespace {

struct Sample {
  const char* name;
  double peer;  // from reference.tsv
};

const Sample samples[] = {
    {"allinitu", 5.74438491},   {"avgasa", -4.412171734}, {"biggsc4", -24.50000048},
    {"bt3", 4.093023256},       {"expfita", 0.001136640473}, {"genhs28", 0.9271736938},
    {"hs076", -4.681818217},    {"hs118", 664.8204425},   {"hs21mod", -95.96000007},
    {"hubfit", 0.01689349545},  {"oet1", 0.5382431118},   {"ksip", 0.5757979196},
    {"powell20", 57.81249815},  {"hs112", -47.76109086},
};

// Objective at the .sol point and whether the point lies in its bounds,
// read back with the library.
struct Checked {
  bool ok = false, in_bounds = true;
  double f = 0.0;
};

Checked check_solution(const fs::path& nl, const fs::path& sol) {
  Checked c;
  ASL* saved = cur_ASL;
  ASL* asl = ASL_alloc(ASL_read_fg);
  FILE* f = jac0dim_ASL(asl, nl.c_str(), static_cast<ftnlen>(nl.string().size()));
  if (f) {
    fg_read_ASL(asl, f, 0);
    real *x = nullptr, *y = nullptr;
    char* msg = fread_sol_ASL(asl, sol.c_str(), &x, &y);
    if (msg && x) {
      fint nerror = 0;
      c.f = asl->i.n_obj_ > 0 ? objval(0, x, &nerror) : 0.0;
      c.ok = nerror == 0;
      for (int j = 0; j < asl->i.n_var_; ++j) {
        const double lo = asl->i.LUv_[asl->i.Uvx_ ? j : 2 * j];
        const double up = asl->i.Uvx_ ? asl->i.Uvx_[j] : asl->i.LUv_[2 * j + 1];
        if (x[j] < lo || x[j] > up) c.in_bounds = false;
      }
    }
    // The message and both vectors come from the library's allocator.
    std::free(msg);
    std::free(x);
    std::free(y);
  }
  ASL_free(&asl);
  cur_ASL = saved;
  return c;
}

class CorpusLinear : public ::testing::TestWithParam<Sample> {};

TEST_P(CorpusLinear, ReachesThePeerObjective) {
  const Sample& s = GetParam();
  const fs::path nl = corpus_dir() / "nlp" / (std::string(s.name) + ".nl");
  if (!fs::exists(nl)) GTEST_SKIP() << "corpus not present";
  ScratchDir dir;
  const std::string stub = dir.add_stub(nl);
  RunResult r = run_tessarin(dir, stub + " -AMPL");
  SolFile sol = parse_sol(dir.read(stub + ".sol"));
  ASSERT_TRUE(sol.ok) << r.output;
  EXPECT_EQ(sol.result_num, 0) << sol.message;
  Checked c = check_solution(nl, dir.path / (stub + ".sol"));
  ASSERT_TRUE(c.ok);
  EXPECT_TRUE(c.in_bounds);
  EXPECT_LE(c.f, s.peer + 1e-6 * std::fmax(1.0, std::fabs(s.peer))) << sol.message;
}

INSTANTIATE_TEST_SUITE_P(Sample, CorpusLinear, ::testing::ValuesIn(samples),
                         [](const ::testing::TestParamInfo<Sample>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tess::testing
