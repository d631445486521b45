// Per-stub options of the corpus runner: the value "n" and the workspace
// lengths sized for the kmax of the list.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "driver/tessarin_run.h"
#include "qp/qp.h"
#include "stub_options.h"

namespace {

using corpus::stub_options;
using Opts = std::vector<std::string>;

TEST(StubOptions, ValueNIsTheStubsVariableCount) {
  const Opts got = stub_options({"kmax=n", "maxiter=n", "iprint=0", "-AMPL"}, 5000, 10);
  EXPECT_EQ(got, (Opts{"kmax=5000", "maxiter=5000", "iprint=0", "-AMPL"}));
}

TEST(StubOptions, AutoWorkspaceCoversVornsMapForTheListsKmax) {
  const long n = 10000, m = 9000;
  const Opts got = stub_options({"mxws=auto", "kmax=n", "mxlws=auto"}, n, m);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1], "kmax=10000");
  const long mxws = std::stol(got[0].substr(5)), mxlws = std::stol(got[2].substr(6));
  // vorn's own map for kmax = n, laid out behind no reservation, must fit in
  // what the lengths add to twice the fixed lengths.
  tess::wsc = tess::Wsc{};
  tess::stmap(static_cast<int>(n), static_cast<int>(n + m), static_cast<int>(n));
  EXPECT_GE(mxws - 2L * tess::fixed_ws_length, tess::wsc.kkk);
  EXPECT_GE(mxlws - 2L * tess::fixed_ws_length, tess::wsc.lll);
  EXPECT_GT(mxws, 50000000L);
  tess::wsc = tess::Wsc{};
}

TEST(StubOptions, AutoWorkspaceWithoutKmaxUsesTheDefaultCutToN) {
  long w500 = 0, l500 = 0, w20 = 0, l20 = 0;
  tess::sized_workspace(4000, 3, 500, w500, l500);
  tess::sized_workspace(20, 3, 20, w20, l20);
  EXPECT_EQ(stub_options({"mxws=auto", "mxlws=auto"}, 4000, 3),
            (Opts{"mxws=" + std::to_string(w500), "mxlws=" + std::to_string(l500)}));
  EXPECT_EQ(stub_options({"mxws=auto"}, 20, 3), (Opts{"mxws=" + std::to_string(w20)}));
  long w4000 = 0, l4000 = 0;
  tess::sized_workspace(4000, 3, 4000, w4000, l4000);
  EXPECT_EQ(stub_options({"kmax=7000", "mxws=auto"}, 4000, 3),
            (Opts{"kmax=7000", "mxws=" + std::to_string(w4000)}));
}

// A box LP with 1800 variables: with kmax = n the fixed real workspace is
// too short for vorn's map (the QP solver refuses it), the sized one solves
// it, and so does the solver's own default, sized to the problem.
TEST(StubOptions, SizedWorkspaceSolvesWhereTheFixedOneFails) {
  const int n = 1800;
  tess::testing::ScratchDir dir;
  {
    std::ofstream nl(dir.path / "box.nl");
    nl << "g3 1 1 0\n " << n << " 0 1 0 0\n 0 0\n 0 0\n 0 0 0\n 0 0 0 1\n 0 0 0 0 0\n 0 " << n
       << "\n 0 0\n 0 0 0 0 0\nO0 0\nn0\nb\n";
    for (int i = 0; i < n; ++i) nl << "0 0 1\n";
    nl << "G0 " << n << "\n";
    for (int i = 0; i < n; ++i) nl << i << " -1\n";
  }
  auto args = [&](const Opts& given) {
    std::string line = "box";
    for (const std::string& o : stub_options(given, n, 0)) line += " " + o;
    return line;
  };
  const std::string fixed = std::to_string(tess::fixed_ws_length);
  const auto plain =
      tess::testing::run_tessarin(dir, args({"kmax=n", "mxws=" + fixed, "mxlws=" + fixed}));
  EXPECT_NE(plain.output.find("Not enough *real* workspace"), std::string::npos) << plain.output;
  EXPECT_EQ(plain.output.find("Optimal solution found"), std::string::npos) << plain.output;
  for (const Opts& given : {Opts{"kmax=n", "mxws=auto", "mxlws=auto"}, Opts{"kmax=n"}}) {
    const auto sized = tess::testing::run_tessarin(dir, args(given));
    EXPECT_NE(sized.output.find("Optimal solution found"), std::string::npos) << sized.output;
    EXPECT_NE(sized.output.find("objective function   = -1800"), std::string::npos)
        << sized.output;
  }
}

}  // namespace
