// Slots of the profile file: next-fit allocation, growth, compaction and the
// messages when the file is too small.
#include <gtest/gtest.h>

#include <vector>

#include "basis_fixture.h"

namespace tess {
namespace {

using testing::CaptureMessages;

struct File {
  int rows, mxprof;
  std::vector<int> plen, poff, rprev, rnext;
  std::vector<double> prof;
  Factorc saved = factorc;
  File(int rows_, int mxprof_)
      : rows(rows_), mxprof(mxprof_), plen(rows_), poff(rows_), rprev(rows_), rnext(rows_),
        prof(mxprof_, 0.0) {
    factorc.rover = factorc.first = 0;
  }
  ~File() { factorc = saved; }
  ProfileFile pf() {
    return ProfileFile{IntView(plen.data(), rows), IntView(poff.data(), rows),
                       IntView(rprev.data(), rows), IntView(rnext.data(), rows),
                       RealView(prof.data(), mxprof), mxprof};
  }
  // A slot of len entries for row, filled with 100*row + t.
  int fill(int row, int len) {
    int ifail = -1;
    grow_back(pf(), row, len, ifail);
    if (ifail == 0)
      for (int t = 1; t <= len; ++t) prof[poff[row - 1] + t - 1] = 100.0 * row + t;
    return ifail;
  }
  // The list in file order, checking that slots are ordered, linked both
  // ways and do not overlap; each row's data is still 100*row + t.
  std::vector<int> walk() {
    std::vector<int> order;
    int prev = 0, end = 0;
    for (int s = factorc.first; s != 0; s = rnext[s - 1]) {
      EXPECT_EQ(rprev[s - 1], prev);
      EXPECT_GE(poff[s - 1], end) << "slot of row " << s << " overlaps";
      end = poff[s - 1] + plen[s - 1];
      for (int t = 1; t <= plen[s - 1]; ++t)
        EXPECT_EQ(prof[poff[s - 1] + t - 1], 100.0 * s + t) << "row " << s;
      order.push_back(s);
      prev = s;
    }
    EXPECT_LE(end, mxprof);
    return order;
  }
};

TEST(ProfileFile, NextFitWithGrowthRoom) {
  File f(5, 70);
  ASSERT_EQ(f.fill(1, 10), 0);
  ASSERT_EQ(f.fill(2, 10), 0);
  EXPECT_EQ(f.poff[0], 0);
  EXPECT_EQ(f.poff[1], 20);  // 10 entries of room behind row 1
  EXPECT_EQ(factorc.rover, 2);
  // Growing into the room moves nothing; growing past it moves the row.
  ASSERT_EQ(f.fill(1, 20), 0);
  EXPECT_EQ(f.poff[0], 0);
  ASSERT_EQ(f.fill(1, 25), 0);
  EXPECT_EQ(f.poff[0], 40);
  EXPECT_EQ(f.walk(), (std::vector<int>{2, 1}));
  // The space before the first slot is used when nothing after rover fits.
  ASSERT_EQ(f.fill(3, 15), 0);
  EXPECT_EQ(f.poff[2], 0);
  EXPECT_EQ(factorc.first, 3);
  EXPECT_EQ(f.walk(), (std::vector<int>{3, 2, 1}));
  release_slot(f.pf(), 2);
  EXPECT_EQ(f.walk(), (std::vector<int>{3, 1}));
  release_slot(f.pf(), 3);
  release_slot(f.pf(), 1);
  EXPECT_EQ(factorc.first, 0);
  EXPECT_EQ(factorc.rover, 0);
}

TEST(ProfileFile, FragmentedFileIsCompacted) {
  File f(8, 60);
  for (int r = 1; r <= 6; ++r) ASSERT_EQ(f.fill(r, 10), 0);
  EXPECT_EQ(f.walk(), (std::vector<int>{1, 5, 2, 6, 3, 4}));
  release_slot(f.pf(), 5);
  release_slot(f.pf(), 6);
  // 20 entries are free in two gaps of 10: a slot of 18 needs compaction.
  CaptureMessages out;
  ASSERT_EQ(f.fill(7, 18), 0);
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(f.walk(), (std::vector<int>{1, 2, 3, 4, 7}));
  EXPECT_EQ(f.poff[6], 40);
  // A row that grows is compacted with the others and keeps its data.
  release_slot(f.pf(), 7);
  release_slot(f.pf(), 3);
  int ifail = -1;
  grow_back(f.pf(), 4, 28, ifail);
  ASSERT_EQ(ifail, 0);
  EXPECT_EQ(f.poff[3], 30);
  for (int t = 11; t <= 28; ++t) f.prof[f.poff[3] + t - 1] = 400.0 + t;
  EXPECT_EQ(f.walk(), (std::vector<int>{1, 2, 4}));
}

TEST(ProfileFile, TooSmallReportsTheExcess) {
  {
    File f(4, 30);
    CaptureMessages out;
    EXPECT_EQ(f.fill(1, 42), 7);
    EXPECT_EQ(out.text(),
              " insufficient space available for profile\n VORN: increase mxws by  12\n");
  }
  {
    File f(4, 30);
    ASSERT_EQ(f.fill(1, 10), 0);
    ASSERT_EQ(f.fill(2, 5), 0);
    CaptureMessages out;
    EXPECT_EQ(f.fill(3, 20), 7);
    EXPECT_EQ(out.text(),
              " insufficient space available for profile\n mxws,qrow,len_ 30 15 20\n"
              " VORN: increase mxws by  5\n");
    EXPECT_EQ(f.walk(), (std::vector<int>{1, 2}));
  }
}

TEST(ProfileFile, ProfileArithmetic) {
  File f(4, 60);
  ASSERT_EQ(f.fill(1, 3), 0);  // 101 102 103
  ASSERT_EQ(f.fill(2, 5), 0);  // 201 .. 205
  int ifail = -1;
  // rho shorter than sigma grows at its front: aligned at the ends.
  add_profile(f.pf(), 1, 2.0, 2, true, ifail);
  ASSERT_EQ(ifail, 0);
  const RealView p1 = profile_of(f.pf(), 1);
  ASSERT_EQ(p1.size(), 5);
  EXPECT_EQ(p1(1), 402.0);
  EXPECT_EQ(p1(3), 101.0 + 406.0);
  EXPECT_EQ(p1(5), 103.0 + 410.0);
  // An update in place that cancels the first entries trims them.
  const double sigma[] = {1.0, 0.5, 7.0, 7.0, 7.0};
  for (int t = 1; t <= 5; ++t) f.prof[f.poff[1] + t - 1] = sigma[t - 1];
  add_profile(f.pf(), 1, 0.0, 2, true, ifail);
  EXPECT_EQ(f.plen[0], 5);  // mu = 0 does nothing
  f.prof[f.poff[0]] = 2.0;
  f.prof[f.poff[0] + 1] = 1.0;
  add_profile(f.pf(), 1, -2.0, 2, true, ifail);
  EXPECT_EQ(f.plen[0], 3);
  // Removing an inner entry closes the gap; removing the first trims.
  remove_entry(f.pf(), 1, 2);
  EXPECT_EQ(f.plen[0], 2);
  append_entry(f.pf(), 3, 9.0, ifail);
  EXPECT_EQ(f.plen[2], 1);
  swap_slots(f.pf(), 1, 3);
  EXPECT_EQ(f.plen[0], 1);
  EXPECT_EQ(profile_of(f.pf(), 1)(1), 9.0);
  EXPECT_EQ(f.plen[2], 2);
  swap_slots(f.pf(), 3, 4);  // a row without a slot takes one over
  EXPECT_EQ(f.plen[2], 0);
  EXPECT_EQ(f.plen[3], 2);
  int len = 0, count = 0;
  for (int s = factorc.first; s != 0; s = f.rnext[s - 1], ++count) len += f.plen[s - 1];
  EXPECT_EQ(count, 3);
  EXPECT_EQ(len, 8);
}

}  // namespace
}  // namespace tess
