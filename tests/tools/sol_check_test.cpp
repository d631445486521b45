// sol_check reads a .sol back as AMPL would; the corpus sweeps depend on it
// telling a readable file from an unreadable one.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "../driver/tessarin_run.h"

namespace {

using tess::testing::RunResult;
using tess::testing::ScratchDir;

RunResult run_sol_check(const ScratchDir& dir, const std::string& args) {
  return tess::testing::run_program(dir, "sol_check", args);
}

TEST(SolCheck, WithoutAStubPrintsUsage) {
  ScratchDir dir;
  const RunResult r = run_sol_check(dir, "");
  // Status 2 marks a wrong call, distinct from the 1 that an unreadable file gives below.
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.output.find("usage: sol_check STUB"), std::string::npos) << r.output;
}

TEST(SolCheck, TellsAWrittenSolutionFromAGarbledOne) {
  ScratchDir dir;
  const auto solved = tess::testing::solve_stub(dir, TESSARIN_SOURCE_DIR "/examples/hs065.nl", "");
  // ASSERT, not EXPECT: without a readable solution from the solver the checks below would say
  // nothing about sol_check.
  ASSERT_TRUE(solved.sol.ok) << solved.run.output;
  const RunResult good = run_sol_check(dir, "hs065");
  EXPECT_EQ(good.status, 0);
  // With position 0, rfind can match only at the start of the output; the trailing space keeps x=3
  // from also accepting x=30.
  EXPECT_EQ(good.output.rfind("sol ok x=3 ", 0), 0u) << good.output;
  EXPECT_NE(good.output.find("finite=1"), std::string::npos) << good.output;

  // Opening truncates the old solution, and the temporary stream is closed at the semicolon, so
  // the text is on file before sol_check runs.
  std::ofstream(dir.path / "hs065.sol") << "not a solution file\n";
  const RunResult bad = run_sol_check(dir, "hs065");
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.output.find("sol unreadable"), std::string::npos) << bad.output;
}

}  // namespace
