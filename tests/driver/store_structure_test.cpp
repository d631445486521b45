// The gradient/Jacobian store and the stored Hessian of every corpus stub
// keep the layouts the solver relies on.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "common/corpus_stubs.h"
#include "driver/driver.h"

namespace tess {
namespace {

namespace fs = std::filesystem;

const fs::path corpus = TESSARIN_SOURCE_DIR "/../shared/corpus/nlp";

class StoreStructure : public ::testing::TestWithParam<std::string> {};

TEST_P(StoreStructure, JacobianAndHessianLayouts) {
  const fs::path nl = corpus / (GetParam() + ".nl");
  if (!fs::exists(nl)) GTEST_SKIP() << "corpus not present";
  testing::DriverStub stub(nl);
  ASSERT_EQ(stub.status(), 0);
  Problem& pb = stub.pb;
  const int n = drv.np, m = drv.mp;
  RealView x = pb.x;
  // Moves the start point into its bounds: with bounds [0, 5], -2 becomes 0 and 7 becomes 5.
  for (int j = 1; j <= n; ++j) x(j) = std::min(drv.bu(j), std::max(drv.bl(j), x(j)));

  int mxa = 0, err = 0;
  double f = 0.0;
  confun(x, n, m, pb.c, pb.a, pb.la, pb.user, pb.iuser, err);
  if (err != 0) GTEST_SKIP() << "constraints cannot be evaluated at the start point";
  gradient(n, m, mxa, x, pb.a, pb.la, pb.pjp, pb.user, pb.iuser, err);
  if (err != 0) GTEST_SKIP() << "gradients cannot be evaluated at the start point";
  // la(0) locates the column starts, which follow the pjp row indices. Column 0 is the objective
  // gradient, stored densely as rows 1 to n, and columns 1 to m are the constraint gradients. With
  // n = 3, m = 2 and constraint columns of 2 and 1 entries, mxa is 6 and the starts are 1, 4, 6,
  // 7.
  const int lp = pb.la(0);
  ASSERT_EQ(lp, pb.pjp + 1);
  ASSERT_LE(mxa, pb.pjp);
  EXPECT_EQ(pb.la(lp), 1);
  EXPECT_EQ(pb.la(lp + 1), n + 1);
  EXPECT_EQ(pb.la(lp + m + 1), mxa + 1);
  for (int j = 1; j <= n; ++j) ASSERT_EQ(pb.la(j), j);
  for (int i = 1; i <= m; ++i) {
    // Equal starts are allowed and mean an empty column.
    ASSERT_LE(pb.la(lp + i), pb.la(lp + i + 1)) << "column " << i;
    std::set<int> rows;
    for (int k = pb.la(lp + i); k < pb.la(lp + i + 1); ++k) {
      ASSERT_GE(pb.la(k), 1);
      ASSERT_LE(pb.la(k), n);
      // Rows may come in any order within a column, but a repeated one makes insert report false.
      ASSERT_TRUE(rows.insert(pb.la(k)).second) << "row " << pb.la(k) << " twice in column " << i;
    }
  }

  objfun(x, n, f, pb.user, pb.iuser, err);
  // Both lengths go in as the room available in the workspaces and come back as the lengths used.
  int l_hess = pb.ws.size(), li_hess = pb.lws.size();
  hessian(x, n, m, 2, pb.lam, pb.ws, pb.lws, pb.user, pb.iuser, l_hess, li_hess, err);
  ASSERT_EQ(err, 0);
  // lws(1) points to the column starts, and the row indices lie between. For n = 2 and 3 entries,
  // hp is 4, the rows are in lws(2..4), the starts in lws(5..7), and li_hess is 8.
  const int nnzh = l_hess, hp = pb.lws(1);
  EXPECT_EQ(hp, nnzh + 1);
  EXPECT_EQ(li_hess, nnzh + n + 3);
  EXPECT_EQ(pb.lws(hp + 1), 1);
  EXPECT_EQ(pb.lws(hp + n + 1), nnzh + 1);
  for (int j = 1; j <= n; ++j) {
    ASSERT_LE(pb.lws(hp + j), pb.lws(hp + j + 1)) << "Hessian column " << j;
    for (int k = pb.lws(hp + j); k < pb.lws(hp + j + 1); ++k) {
      // The index is shifted by one because lws(1) holds the pointer, so the row of entry k is in
      // lws(k + 1). Only the upper triangle is stored, hence no row beyond j.
      ASSERT_GE(pb.lws(k + 1), 1);
      ASSERT_LE(pb.lws(k + 1), j) << "entry below the diagonal in column " << j;
    }
  }
}

// Every stub name becomes a test of its own, so one that is skipped or fails does not stop the
// others.
INSTANTIATE_TEST_SUITE_P(Nlp, StoreStructure,
                         ::testing::ValuesIn(testing::stub_names(corpus, "none")),
                         testing::stub_test_name);

}  // namespace
}  // namespace tess
