// The solver entry: workspace partition and checks, the statistics block,
// int2char.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/records.h"
#include "driver/driver.h"
#include "sqp/sqp.h"

namespace tess {
namespace {

// Walks the pieces in storage order and checks that each starts where the one before it ends, so a
// gap, an overlap or a swapped pair shows up at its index. The cases include m = 0 and mlp = 1,
// where some pieces are empty or one entry long but must still sit at the running position.
TEST(Workspace, PiecesFollowEachOtherAndTheSharesStartAtNeed) {
  struct Case { int n, m, maxf, mlp; };
  for (Case c : {Case{3, 4, 100, 1000}, Case{5, 0, 1, 1}, Case{1, 7, 3, 2}}) {
    const long need = ws_need(c.n, c.m, c.maxf, c.mlp);
    const long ineed = lws_need(c.n, c.m, c.mlp);
    // The need is the 1-based start of the QP share, hence the final + 1: n = 3, m = 4, maxf =
    // 100, mlp = 1000 gives 39 + 32 + 800 + 1000 + 1 = 1872, behind 1871 reserved entries.
    EXPECT_EQ(need, 13L * c.n + 8L * c.m + 8L * c.maxf + c.mlp + 1);
    EXPECT_EQ(ineed, c.mlp + 2L * c.n + 3L * c.m + 101);
    // The spare lengths differ, 5 real and 3 integer, so the two shares cannot be mistaken for
    // each other.
    const int mxwk = static_cast<int>(need) + 5, mxiwk = static_cast<int>(ineed) + 3;
    std::vector<double> ws(static_cast<size_t>(mxwk));
    std::vector<int> lws(static_cast<size_t>(mxiwk));
    SqpPieces wk;
    partition_ws(c.n, c.m, c.maxf, c.mlp, RealView(ws.data(), mxwk), IntView(lws.data(), mxiwk),
                 wk);
    const int nm = c.n + c.m;
    const RealView real_pieces[] = {wk.x_new, wk.c_new, wk.blq, wk.buq, wk.d,     wk.g,    wk.r,
                                    wk.w,     wk.e,     wk.alp, wk.filt2, wk.filt1, wk.dsav,
                                    wk.xbest};
    const int real_len[] = {c.n, c.m, nm, nm, c.n, c.n, nm, nm, nm, c.mlp, 4 * c.maxf,
                            4 * c.maxf, 3 * c.n + c.m, 2 * c.n + c.m};
    // Counted from 1 like the needs, which is why the pointer differences below add 1.
    long next = 1;
    for (int i = 0; i < 14; ++i) {
      EXPECT_EQ(real_pieces[i].data() - ws.data() + 1, next) << "real piece " << i;
      EXPECT_EQ(real_pieces[i].size(), real_len[i]) << "real piece " << i;
      next += real_len[i];
    }
    EXPECT_EQ(next, need);
    EXPECT_EQ(wk.wsq.data() - ws.data() + 1, need);
    EXPECT_EQ(wk.wsq.size(), mxwk - need);  // ws(mxwk) stays unused
    const IntView int_pieces[] = {wk.ls, wk.lp, wk.info, wk.lsav};
    const int int_len[] = {nm, c.mlp, 100, c.n + 2 * c.m};
    next = 1;
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(int_pieces[i].data() - lws.data() + 1, next) << "integer piece " << i;
      EXPECT_EQ(int_pieces[i].size(), int_len[i]);
      next += int_len[i];
    }
    EXPECT_EQ(next, ineed);
    EXPECT_EQ(wk.lwsq.data() - lws.data() + 1, ineed);
    EXPECT_EQ(wk.lwsq.size(), mxiwk - ineed);
    // With no time limit set, no room is reserved for this piece.
    EXPECT_EQ(wk.xfeas.size(), 0);
  }
}

// The limit is read from the global timec, so the untimed need is taken before it is set. For n =
// 3, m = 4 the need grows by 2*3 + 4 = 10, from 1872 to 1882.
TEST(Workspace, UnderATimeLimitTheBestFeasiblePointHasAPieceBeforeTheShare) {
  const int n = 3, m = 4, maxf = 100, mlp = 1000;
  const long untimed = ws_need(n, m, maxf, mlp);
  timec.maxtime = 1.0;
  const long need = ws_need(n, m, maxf, mlp);
  EXPECT_EQ(need, untimed + 2 * n + m);
  std::vector<double> ws(static_cast<size_t>(need) + 5);
  std::vector<int> lws(static_cast<size_t>(lws_need(n, m, mlp)) + 5);
  SqpPieces wk;
  partition_ws(n, m, maxf, mlp, RealView(ws.data(), static_cast<int>(ws.size())),
               IntView(lws.data(), static_cast<int>(lws.size())), wk);
  // Reset only after partition_ws, which must see the same limit as ws_need, and before later
  // tests that expect the untimed layout.
  timec = Timec{};
  EXPECT_EQ(wk.xfeas.data(), wk.xbest.data() + wk.xbest.size());
  EXPECT_EQ(wk.xfeas.size(), 2 * n + m);
  EXPECT_EQ(wk.wsq.data() - ws.data() + 1, need);
}

// Each decimal place is blanked on its own: 12345 has 12 thousands, which is no digit, so only
// that place is blank and 345 remains; -5 spoils only the units place.
TEST(Statistics, Int2CharPadsAndBlanksDigitsOutOfRange) {
  struct Case { int n; const char* want; };
  for (Case c : {Case{0, "0000"}, Case{7, "0007"}, Case{42, "0042"}, Case{9999, "9999"},
                 Case{12345, " 345"}, Case{-5, "000 "}}) {
    auto got = int2char(c.n);
    EXPECT_EQ(std::string(got.begin(), got.end()), c.want) << c.n;
  }
}

// Prints one statistics block through channel 41 into a temporary file and returns its records.
// The process id and ifail in the name keep concurrent runs and the two calls apart.
std::vector<std::string> stats_records(int ifail) {
  const std::string path = std::filesystem::temp_directory_path() /
                           ("tessarin_stats_" + std::to_string(getpid()) + "_" + std::to_string(ifail));
  EXPECT_TRUE(attach(41, path.c_str()));
  int is[14];
  double rs[7];
  // Distinct entries make a misplaced one visible: istat(k) in 1-based counting is 99 + k.
  for (int i = 0; i < 14; ++i) is[i] = 100 + i;
  for (int i = 0; i < 7; ++i) rs[i] = 0.5 + i;
  print_stats(41, ifail, -2.5, 0.125, CIntView(is, 14), CRealView(rs, 7), 0.0, 4321, 765);
  // Detached before the file is read back and removed.
  detach(41);
  std::ifstream in(path);
  std::vector<std::string> rec;
  for (std::string l; std::getline(in, l);) rec.push_back(l);
  std::filesystem::remove(path);
  return rec;
}

TEST(Statistics, BlockHasTheViolationSplitOnlyWhenUnbounded) {
  std::vector<std::string> plain = stats_records(0), unbounded = stats_records(1);
  // Asserted rather than expected, since the fixed indices below reach up to 28.
  ASSERT_EQ(plain.size(), 29u);  // the empty record and 28 more
  ASSERT_EQ(unbounded.size(), 31u);
  EXPECT_EQ(plain[0].find_first_not_of(' '), std::string::npos);
  EXPECT_NE(plain[1].find("Final statistics for problem NLPproblem"), std::string::npos);
  EXPECT_NE(plain[7].find("Number of QP problems solved........"), std::string::npos);
  // 107 + 108, the sum of the two counts.
  EXPECT_NE(plain[7].find(" 215"), std::string::npos);  // istat(8) + istat(9)
  EXPECT_NE(unbounded[21].find("... of which hJ (if ifail=1)........"), std::string::npos);
  EXPECT_NE(unbounded[22].find("... of which hJtag (if ifail=1)....."), std::string::npos);
  for (const auto& r : plain) EXPECT_EQ(r.find("hJ"), std::string::npos) << r;
  // The workspace lengths come just before the CPU time.
  EXPECT_NE(plain[26].find("Real workspace length (mxws)........ 4321"), std::string::npos);
  EXPECT_NE(plain[27].find("Integer workspace length (mxlws).... 765"), std::string::npos);
  EXPECT_NE(plain[28].find("CPU time for solve [seconds]"), std::string::npos);
}

}  // namespace
}  // namespace tess
