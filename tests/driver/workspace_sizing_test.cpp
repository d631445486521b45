// The growth of workspaces sized to the problem when the basis factors
// outgrow them.
#include <gtest/gtest.h>

#include "driver/driver.h"
#include "sqp/sqp.h"

namespace tess {
namespace {

// Only a length the options left unset grows, and only for the workspace
// that was short; a filter too short for any length does not make it grow.
TEST(WorkspaceSizing, OnlyAnUnsetShortLengthDoubles) {
  struct Case { int ifail, mxws, mxlws, maxf; bool grows; int ws_len, lws_len; };
  const Case cases[] = {
      {9, -1, -1, 100, true, 200, 50},   {10, -1, -1, 100, true, 100, 100},
      {9, 100, -1, 100, false, 100, 50}, {10, -1, 50, 100, false, 100, 50},
      {9, -1, -1, 1, false, 100, 50},    {0, -1, -1, 100, false, 100, 50},
      {13, -1, -1, 100, false, 100, 50},
  };
  for (const Case& c : cases) {
    drv = Driver{};
    drv.maxf = c.maxf;
    wsfixc.ws = c.mxws >= 0;
    wsfixc.lws = c.mxlws >= 0;
    Problem pb;
    ASSERT_TRUE(allocate_workspaces(100, 50, pb));
    pb.ws(100) = 1.0;
    EXPECT_EQ(enlarge_workspace(c.ifail, pb), c.grows) << c.ifail << " " << c.maxf;
    EXPECT_EQ(pb.ws.size(), c.ws_len) << c.ifail;
    EXPECT_EQ(pb.lws.size(), c.lws_len) << c.ifail;
    // A new workspace starts zeroed, as the first one does.
    if (c.ifail == 9 && c.grows) {
      EXPECT_EQ(pb.ws(100), 0.0);
    }
  }
  drv = Driver{};
  wsfixc = Wsfixc{};
}

}  // namespace
}  // namespace tess
