// The second-order-correction QP, solved by the QP solver on a small
// problem with a known answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/channel_capture.h"
#include "qp/qp_fixture.h"
#include "sqp/sqp.h"

namespace tess::testing {
namespace {

// x = (1, 0) on the circle x1^2 + x2^2 >= 1 (gradient a = (2, 0)); the step
// d = (0, 0.5) led to the rejected trial point (1, 0.5), where the row is
// 1.25.  The correction QP, min d1 - d2 + |d|^2/2 in the box of radius 1,
// keeps the row linearised at x but moved through the trial point's value:
// 2 d1 >= 1 - (1.25 - a'd) = -0.25, so d = (-0.125, 1) with multiplier
// 0.4375.  In restoration (phase 1) a row being minimised loses the bound
// it violates, and the QP's own minimiser (-1, 1) is reached.
struct Soc {
  QpFixture qp{2, 1};
  std::vector<double> bl = {-1e20, -1e20, 1.0}, bu = {1e20, 1e20, 1e20};
  std::vector<double> x = {1.0, 0.0}, d = {0.0, 0.5}, c_new = {1.25};
  std::vector<double> blq = std::vector<double>(3), buq = std::vector<double>(3);
  std::vector<char> type = {'N'};
  double qpf = 0.0;
  int qpifail = -1, npiv = 0;

  Soc() {
    qp.c = {1.0, -1.0};
    qp.A = {{2.0, 0.0}};
    qp.G = {{1.0, 0.0}, {0.0, 1.0}};
    qp.build();
  }
  void run(int phase, std::vector<int> list, int& mode, int iprint = 0, int nout = 6) {
    socs_qp(2, 1, qp.k, 2, qp.av(), RealView(d.data(), 2), CRealView(bl.data(), 3),
            CRealView(bu.data(), 3), qpf, -1e20, RealView(qp.g.data(), 2),
            RealView(qp.r.data(), 3), RealView(qp.w.data(), 3), RealView(qp.e.data(), 3),
            IntView(qp.ls.data(), 3), RealView(qp.alp.data(), qp.mlp),
            IntView(qp.lp.data(), qp.mlp), qp.mlp, qp.peq,
            RealView(qp.ws.data(), static_cast<int>(qp.ws.size())),
            IntView(qp.lws.data(), static_cast<int>(qp.lws.size())), qpifail, mode,
            IntView(qp.info.data(), 1), RealView(blq.data(), 3), RealView(buq.data(), 3), iprint,
            nout, CRealView(c_new.data(), 1), Span1<const char>(type.data(), 1), 1.0,
            CRealView(x.data(), 2), qp.lav(), phase, static_cast<int>(list.size()),
            CIntView(list.data(), static_cast<int>(list.size())), npiv, qp.nqp_low,
            qp.nqp_high);
  }
};

TEST(SocsQp, ShiftedRowGivesTheCorrectedStep) {
  Soc s;
  int mode = 1;
  const std::string log = capture_channel(41, [&] { s.run(2, {}, mode, 2, 41); });
  EXPECT_EQ(s.qpifail, 0);
  EXPECT_DOUBLE_EQ(s.blq[2], -0.25);
  EXPECT_GE(s.buq[2], 1e19);
  EXPECT_NEAR(s.d[0], -0.125, 1e-12);
  EXPECT_NEAR(s.d[1], 1.0, 1e-12);
  EXPECT_EQ(s.qp.k, 1);
  EXPECT_NEAR(s.qp.r[2], 0.4375, 1e-12);
  // A cold caller's mode becomes the warm one, and so it stays.
  EXPECT_NE(log.find("mode =  2"), std::string::npos) << log;
  EXPECT_NE(log.find("QPifail from SOCS = 0"), std::string::npos) << log;
  EXPECT_EQ(mode, modes.later);
  EXPECT_EQ(s.qp.nqp_low, 1);
}

TEST(SocsQp, RestorationFreesTheViolatedSideOfTheMinimisedRows) {
  Soc s;
  int mode = 1;
  s.run(1, {3}, mode);
  EXPECT_EQ(s.qpifail, 0);
  EXPECT_LE(s.blq[2], -1e19);
  EXPECT_NEAR(s.d[0], -1.0, 1e-12);
  EXPECT_NEAR(s.d[1], 1.0, 1e-12);
}

}  // namespace
}  // namespace tess::testing
