// Column kernels of the sparse store.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "sparse/sparse.h"

namespace tess {
namespace {

// A with n = 3 rows and columns 0..3: column 0 dense (zeros included),
// column 1 = {row 3: 2, row 1: -1}, column 2 empty, column 3 lists row 2
// twice (5 first, then 7).
struct Store {
  int n = 3, m = 3;
  // Entry k pairs a[k - 1] with row la[k]. Seven entries are in use; the two trailing zeros are
  // spare capacity that no column reaches.
  std::vector<double> a{1, 0, 3, 2, -1, 5, 7, 0, 0};
  std::vector<int> la;
  Store() {
    const int cap = static_cast<int>(a.size());
    // One header slot, cap row indices and m + 2 column starts: 9 + 3 + 3 = 15.
    la.assign(cap + m + 3, 0);
    const int rows[] = {1, 2, 3, 3, 1, 2, 2};
    for (int k = 1; k <= 7; ++k) la[k] = rows[k - 1];
    // The starts come after the full capacity, not after the last used entry: la[0] is 10, so they
    // fill la[10..14].
    la[0] = cap + 1;
    // Column j covers entries ptr[j] to ptr[j + 1] - 1. The equal starts 6, 6 make column 2 empty,
    // and 8 closes column 3.
    const int ptr[] = {1, 4, 6, 6, 8};
    for (int j = 0; j <= m + 1; ++j) la[la[0] + j] = ptr[j];
  }
  CRealView av() const { return CRealView(a.data(), static_cast<int>(a.size())); }
  LaView lav() const { return LaView(la.data(), static_cast<int>(la.size())); }
};

TEST(ColumnStore, ProductsNormsAndEntries) {
  Store s;
  std::vector<double> x{2, 3, 5};
  CRealView xv(x.data(), 3);
  // The leading 1 is the initial scalar passed last; the rest is 1*2 + 0*3 + 3*5.
  EXPECT_DOUBLE_EQ(aiscpr(s.n, s.av(), s.lav(), 0, xv, 1.0), 1 + 2 + 0 + 15);
  EXPECT_DOUBLE_EQ(daiscpr(s.n, s.av(), s.lav(), 1, xv, 0.5), 0.5 + 10 - 2);
  EXPECT_DOUBLE_EQ(ailen(s.n, s.av(), s.lav(), 1), std::sqrt(5.0));
  EXPECT_DOUBLE_EQ(aij(3, 1, s.av(), s.lav()), 2.0);
  EXPECT_DOUBLE_EQ(aij(2, 1, s.av(), s.lav()), 0.0);
  EXPECT_DOUBLE_EQ(aij(2, 0, s.av(), s.lav()), 0.0);  // dense column keeps its zero
  EXPECT_DOUBLE_EQ(aij(2, 3, s.av(), s.lav()), 5.0);  // first of a repeated row
  // Mapped kernels go through li (row r lives at position li(r)).
  std::vector<int> li{3, 1, 2}, lr{2, 3, 1};
  CIntView liv(li.data(), 3), lrv(lr.data(), 3);
  // x is indexed by position here: row 3 sits at position 2 (x = 3) and row 1 at position 3 (x =
  // 5).
  EXPECT_DOUBLE_EQ(aiscpri(s.n, s.av(), s.lav(), 1, xv, 0.0, lrv, liv), 2 * 3 - 1 * 5);
  std::vector<double> an{9, 9, 9};
  iscatter(s.av(), s.lav(), 1, liv, RealView(an.data(), 3), s.n);
  // Position 1 keeps its 9 because row 2 has no entry in column 1; scattering does not clear the
  // target.
  EXPECT_EQ(an, (std::vector<double>{9, 2, -1}));
  std::vector<double> y{0, 0, 0};
  isaipy(2.0, s.av(), s.lav(), 1, RealView(y.data(), 3), s.n, lrv, liv);
  EXPECT_EQ(y, (std::vector<double>{0, 4, -2}));
  saipy(-1.0, s.av(), s.lav(), 1, RealView(y.data(), 3), s.n);
  // Unmapped, and added to the previous result: row 1 gets 0 + 1, row 3 gets -2 - 2.
  EXPECT_EQ(y, (std::vector<double>{1, 4, -4}));
}

TEST(ColumnStore, EmptyColumnAndZeroScale) {
  Store s;
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> y{inf, nan, -inf};
  RealView yv(y.data(), 3);
  saipy(2.0, s.av(), s.lav(), 2, yv, s.n);
  saipy(0.0, s.av(), s.lav(), 1, yv, s.n);
  std::vector<int> li{1, 2, 3};
  isaipy(0.0, s.av(), s.lav(), 1, yv, s.n, CIntView(li.data(), 3), CIntView(li.data(), 3));
  EXPECT_EQ(y[0], inf);
  EXPECT_TRUE(std::isnan(y[1]));
  EXPECT_EQ(y[2], -inf);
  // The vector still holds infinities and a NaN, so reading any element would spoil the sum; an
  // empty column must return the scalar alone.
  EXPECT_DOUBLE_EQ(aiscpr(s.n, s.av(), s.lav(), 2, CRealView(y.data(), 3), 4.0), 4.0);
  EXPECT_EQ(ailen(s.n, s.av(), s.lav(), 2), 0.0);
  EXPECT_EQ(aij(1, 2, s.av(), s.lav()), 0.0);
  // A NaN scale does write.
  std::vector<double> z{0, 0, 0};
  saipy(nan, s.av(), s.lav(), 1, RealView(z.data(), 3), s.n);
  EXPECT_TRUE(std::isnan(z[0]) && std::isnan(z[2]));
  // Column 1 has no entry in row 2, so even a NaN scale leaves it alone.
  EXPECT_EQ(z[1], 0.0);
}

}  // namespace
}  // namespace tess
