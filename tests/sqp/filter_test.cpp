// The filter: acceptance, placement, the full filter, unblocking.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/records.h"
#include "sqp/sqp.h"

namespace tess {
namespace {

constexpr double inf = 1.0e20;

// A maxf x 4 filter held by columns, as the solver's workspace holds it.
struct Filt {
  int maxf;
  std::vector<double> st;
  int nf = 0;
  explicit Filt(int maxf_) : maxf(maxf_), st(4 * maxf_, -7.0) {}
  RealView view() { return RealView(st.data(), 4 * maxf); }
  double f(int i) const { return st[i - 1]; }
  double h(int i) const { return st[maxf + i - 1]; }
  double dq(int i) const { return st[2 * maxf + i - 1]; }
  double nu(int i) const { return st[3 * maxf + i - 1]; }
  void set(int i, double f_, double h_, double dq_ = 0.0, double nu_ = 1.0) {
    st[i - 1] = f_;
    st[maxf + i - 1] = h_;
    st[2 * maxf + i - 1] = dq_;
    st[3 * maxf + i - 1] = nu_;
  }
  // Regular entries (f, h) in order, then the upper-bound entry at h = u.
  void build(std::vector<std::pair<double, double>> entries, double u) {
    nf = 0;
    for (auto [f_, h_] : entries) set(++nf, f_, h_);
    set(++nf, -inf, u);
  }
  std::vector<std::pair<double, double>> pairs() const {
    std::vector<std::pair<double, double>> out;
    for (int i = 1; i <= nf; ++i) out.push_back({f(i), h(i)});
    return out;
  }
};

using Pairs = std::vector<std::pair<double, double>>;

struct Verdict {
  int acc, pos;
  std::string code;
};

Verdict add(Filt& F, double f, double h, double nu = 1.0, double u = 100.0) {
  int pos = -1, acc = -1;
  char code[3] = "??";
  add_to_filter(f, h, nu, F.nf, F.maxf, F.view(), pos, acc, code, u, 2, 6, 0);
  return {acc, pos, code};
}

TEST(FilterAccept, EmptyFilterAcceptsAtPositionOne) {
  Filt F(5);
  Verdict v = add(F, 3.0, 2.0);
  EXPECT_EQ(v.acc, 1);
  EXPECT_EQ(v.pos, 1);
  EXPECT_EQ(v.code, "  ");
  EXPECT_EQ(F.pairs(), (Pairs{{3.0, 2.0}}));
}

TEST(FilterAccept, StartSequenceKeepsUpperBoundLast) {
  // The iteration seeds the filter with (-infty, u) and then the start point.
  Filt F(5);
  add(F, -inf, 100.0);
  Verdict v = add(F, 7.0, 4.0, 1.0);
  EXPECT_EQ(v.acc, 1);
  EXPECT_EQ(v.pos, 1);
  EXPECT_EQ(F.pairs(), (Pairs{{7.0, 4.0}, {-inf, 100.0}}));
  EXPECT_EQ(F.nu(2), 1.0);
  EXPECT_EQ(F.dq(1), 0.0);
}

TEST(FilterAccept, SmallerViolationThanEveryEntryIsAccepted) {
  Filt F(6);
  F.build({{1.0, 1.0}, {0.0, 3.0}}, 100.0);
  Verdict v = add(F, 1.0e9, 0.98);  // below 0.99 * 1.0, f irrelevant
  EXPECT_EQ(v.acc, 1);
  EXPECT_EQ(v.pos, 1);
  EXPECT_EQ(F.pairs(), (Pairs{{1.0e9, 0.98}, {1.0, 1.0}, {0.0, 3.0}, {-inf, 100.0}}));
}

TEST(FilterAccept, UpperBoundRejectsWithCodeUB) {
  Filt F(6);
  F.build({{1.0, 1.0}}, 100.0);
  for (double h : {99.0, 150.0}) {
    Filt G = F;
    Verdict v = add(G, -1.0e9, h);
    EXPECT_EQ(v.acc, 0) << h;
    EXPECT_EQ(v.code, "UB") << h;
    EXPECT_EQ(v.pos, 2) << h;
    EXPECT_EQ(G.pairs(), F.pairs()) << h;
  }
  Verdict v = add(F, -1.0e9, 98.9);
  EXPECT_EQ(v.acc, 1);
}

TEST(FilterAccept, DominanceNeedsTheMarginOnTheEntryBefore) {
  // Entry (f=1, h=1) with predicted reduction dq and penalty nu: a point to
  // its right must improve f by max(0.25*dq, 1e-4*h*nu).
  struct Case {
    double dq, nu, f;
    int acc;
  } cases[] = {
      {0.0, 1.0, 1.0 - 0.5e-4, 0},                        // margin 1e-4 not reached
      {0.0, 1.0, 1.0 - 1.0e-4, 1},                        // margin exactly met
      {0.4, 1.0, 0.95, 0},                                // margin 0.1 from dq
      {0.4, 1.0, 0.9, 1},          {0.0, 1.0e4, 0.5, 0},  // margin 1e-4*1*1e4 = 1
      {0.0, 1.0e4, 0.0, 1},
  };
  for (const Case& c : cases) {
    Filt F(6);
    F.build({{1.0, 1.0}}, 100.0);
    F.set(1, 1.0, 1.0, c.dq, c.nu);
    Verdict v = add(F, c.f, 1.5);
    EXPECT_EQ(v.acc, c.acc) << c.dq << " " << c.nu << " " << c.f;
    EXPECT_EQ(v.code, "  ");
  }
}

TEST(FilterAccept, OnlyUpperBoundEntryInsertsBeforeIt) {
  Filt F(4);
  F.build({}, 100.0);
  Verdict v = add(F, 5.0, 10.0);
  EXPECT_EQ(v.acc, 1);
  EXPECT_EQ(v.pos, 1);
  EXPECT_EQ(F.pairs(), (Pairs{{5.0, 10.0}, {-inf, 100.0}}));
}

TEST(FilterPlacement, EqualViolationReplacesTheEntryBefore) {
  Filt F(6);
  F.build({{5.0, 1.0}, {3.0, 2.0}}, 100.0);
  Verdict v = add(F, 4.0, 1.0);
  EXPECT_EQ(v.acc, 1);
  EXPECT_EQ(v.pos, 1);
  EXPECT_EQ(F.pairs(), (Pairs{{4.0, 1.0}, {3.0, 2.0}, {-inf, 100.0}}));
}

TEST(FilterPlacement, ReplacementRemovesTheDominatedRunBehindIt) {
  Filt F(6);
  F.build({{5.0, 1.0}, {3.0, 2.0}, {2.8, 3.0}, {1.0, 4.0}}, 100.0);
  Verdict v = add(F, 2.5, 1.5);
  EXPECT_EQ(v.acc, 1);
  EXPECT_EQ(v.pos, 2);
  // (3,2) is replaced, (2.8,3) is dominated and removed, (1,4) stays.
  EXPECT_EQ(F.pairs(), (Pairs{{5.0, 1.0}, {2.5, 1.5}, {1.0, 4.0}, {-inf, 100.0}}));
}

TEST(FilterPlacement, FullFilterKeepsLengthAndUpperBoundLast) {
  struct Case {
    double f, h;
    Pairs expect;
  } cases[] = {
      {4.0, 1.2, {{5.0, 1.0}, {4.0, 1.2}, {3.0, 2.0}, {-inf, 100.0}}},
      // Inserted right before the upper-bound entry, at position maxf.
      {1.5, 5.0, {{5.0, 1.0}, {3.0, 2.0}, {1.5, 5.0}, {-inf, 100.0}}},
  };
  for (const Case& c : cases) {
    Filt F(4);
    F.build({{5.0, 1.0}, {3.0, 2.0}, {2.0, 3.0}}, 100.0);
    Verdict v = add(F, c.f, c.h);
    EXPECT_EQ(v.acc, 1);
    EXPECT_EQ(F.nf, 4);
    EXPECT_EQ(F.pairs(), c.expect) << c.f;
    EXPECT_EQ(F.f(v.pos), c.f);
    EXPECT_EQ(F.nu(4), 1.0);
  }
}

TEST(FilterPlacement, RandomSequencesKeepTheInvariants) {
  // Whatever arrives, the filter keeps the upper-bound entry last, holds
  // each accepted point where it says, and keeps h ordered within the 1%
  // band that the acceptance test leaves.
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> uf(-10.0, 10.0), uh(0.0, 120.0);
  for (int maxf : {2, 3, 5, 20}) {
    Filt F(maxf);
    add(F, -inf, 100.0);
    for (int t = 0; t < 400; ++t) {
      double f = uf(gen), h = (t % 7 == 0) ? 0.0 : uh(gen);
      Verdict v = add(F, f, h);
      ASSERT_LE(F.nf, maxf);
      ASSERT_EQ(F.f(F.nf), -inf);
      ASSERT_EQ(F.h(F.nf), 100.0);
      if (v.acc == 1) {
        ASSERT_EQ(F.f(v.pos), f);
        ASSERT_EQ(F.h(v.pos), h);
      } else {
        ASSERT_TRUE(v.code == "UB" || v.code == "  ");
        ASSERT_EQ(v.code == "UB", h >= 99.0);
      }
      for (int i = 2; i <= F.nf; ++i) ASSERT_GE(F.h(i), 0.99 * F.h(i - 1)) << maxf << " " << t;
    }
  }
}

TEST(FilterSuffRedn, TableOfCases) {
  struct Case {
    double f, h, fi, hi, dqi, nui, hj;
    int both, acc;
  } cases[] = {
      {0.0, 5.0, 1.0, 1.0, 0.0, 1.0, 1.0, 0, 1},  // f test alone
      {0.0, 5.0, 1.0, 1.0, 0.0, 1.0, 1.0, 1, 0},  // both: h test fails
      {2.0, 0.5, 1.0, 1.0, 0.0, 1.0, 1.0, 0, 1},  // h test alone
      {0.0, 0.5, 1.0, 1.0, 0.0, 1.0, 1.0, 1, 1},  // both pass
      {0.0, 0.0, 1.0, 0.0, 0.0, 1.0, 0.0, 0, 0},  // h = hj = 0: never
      {0.0, 0.0, 1.0, 0.0, 0.0, 1.0, 0.0, 1, 0},
      {0.0, 0.0, 1.0, 0.0, 0.0, 1.0, 1.0, 0, 1},  // h = 0 < 0.99*hj
      {0.9, 5.0, 1.0, 1.0, 0.4, 1.0, 1.0, 0, 1},  // margin 0.1 from dq
      {0.91, 5.0, 1.0, 1.0, 0.4, 1.0, 1.0, 0, 0},
  };
  for (const Case& c : cases) {
    int acc = -1;
    suff_redn(c.f, c.h, c.fi, c.hi, c.dqi, c.nui, c.hj, acc, c.both);
    EXPECT_EQ(acc, c.acc) << c.f << " " << c.h << " " << c.hj << " both=" << c.both;
  }
}

TEST(FilterShift, ShiftRightMovesKValuesOnePlace) {
  std::vector<double> v = {1, 2, 3, 4};
  shift_right(RealView(v.data(), 4), 3);
  EXPECT_EQ(v, (std::vector<double>{1, 1, 2, 3}));
}

TEST(FilterPhase, WrongPhaseStopsTheProcess) {
  // A fresh process for the child, so that what earlier tests left behind
  // cannot change its exit status (the leak checker of sanitizer builds).
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Filt F(4);
  int pos = 0, acc = 0;
  char code[3] = "  ";
  EXPECT_EXIT(add_to_filter(1.0, 1.0, 1.0, F.nf, F.maxf, F.view(), pos, acc, code, 100.0, 3, 6, 0),
              testing::ExitedWithCode(0), "");
  EXPECT_EXIT(check_accept(1.0, 1.0, F.nf, F.maxf, pos, F.view(), 0, 6, 0, acc, code),
              testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------- unblocking

struct Unblocked {
  int ok, pos;
  double u;
  std::string code;
};

Unblocked unblock(Filt& F, double f, double h, const char* code_in, double u = 100.0,
                  int nout = 6) {
  int pos = -1, ok = -1;
  char code[3] = {code_in[0], code_in[1], '\0'};
  unblock_filter(f, h, 1.0, F.nf, F.maxf, F.view(), pos, ok, u, 2, nout, 0, code);
  return {ok, pos, u, code};
}

TEST(FilterUnblock, UpperBoundEntryIsNeverRemoved) {
  Filt F(6);
  F.build({{1.0, 0.5}}, 100.0);
  Pairs before = F.pairs();
  Unblocked r = unblock(F, 5.0, 99.5, "  ");
  EXPECT_EQ(r.ok, 0);
  EXPECT_EQ(r.code, "UB");
  EXPECT_EQ(r.u, 100.0);
  EXPECT_EQ(F.pairs(), before);
}

TEST(FilterUnblock, BlockingEntriesGoAndTheBoundDrops) {
  Filt F(6);
  F.build({{1.0, 0.5}, {0.5, 2.0}, {0.2, 3.0}}, 100.0);
  // (2, 1.5) is blocked by (1, 0.5) only: worse f, more violation.
  Unblocked r = unblock(F, 2.0, 1.5, "  ");
  EXPECT_EQ(r.ok, 1);
  EXPECT_EQ(r.u, 10.0);  // max(u/10, h)
  EXPECT_EQ(r.pos, 1);
  EXPECT_EQ(F.pairs(), (Pairs{{2.0, 1.5}, {0.5, 2.0}, {0.2, 3.0}, {-inf, 10.0}}));
}

TEST(FilterUnblock, FeasibleEntriesBlockEachOtherEvenWithBetterF) {
  Filt F(6);
  F.build({{1.0, 0.0}}, 100.0);
  Unblocked r = unblock(F, 0.5, 0.0, "  ");
  EXPECT_EQ(r.ok, 1);
  EXPECT_EQ(F.pairs(), (Pairs{{0.5, 0.0}, {-inf, 10.0}}));
}

TEST(FilterUnblock, SeveralBlockersAreAllRemoved) {
  Filt F(8);
  F.build({{1.0, 0.5}, {0.9, 0.7}, {-5.0, 2.0}, {0.5, 8.0}}, 100.0);
  Unblocked r = unblock(F, 3.0, 9.0, "  ");
  EXPECT_EQ(r.ok, 1);
  EXPECT_EQ(r.u, 10.0);
  EXPECT_EQ(r.pos, 1);
  EXPECT_EQ(F.pairs(), (Pairs{{3.0, 9.0}, {-inf, 10.0}}));
}

TEST(FilterUnblock, PointOnTheLoweredBoundBecomesTheBound) {
  Filt F(6);
  F.build({{1.0, 5.0}, {0.5, 20.0}}, 100.0);
  Unblocked r = unblock(F, 3.0, 50.0, "  ");
  EXPECT_EQ(r.ok, 1);
  EXPECT_EQ(r.u, 50.0);
  EXPECT_EQ(F.pairs(), (Pairs{{-inf, 50.0}}));
}

TEST(FilterUnblock, CornerCodesPlaceThePointAtTheEnds) {
  // (0.5, 0.6) is not blocked by (1, 0.5) (better f) nor by (0.2, 3)
  // (less violation); the caller's code says which corner blocked it.
  {
    Filt F(6);
    F.build({{1.0, 0.5}, {0.2, 3.0}}, 100.0);
    Unblocked r = unblock(F, 0.5, 0.6, "NW");
    EXPECT_EQ(r.ok, 1);
    EXPECT_EQ(r.pos, 1);
    // Placed at position 1, where its better f replaces the first entry.
    EXPECT_EQ(F.pairs(), (Pairs{{0.5, 0.6}, {0.2, 3.0}, {-inf, 100.0}}));
  }
  {
    Filt F(6);
    F.build({{1.0, 0.5}, {0.2, 3.0}}, 100.0);
    Unblocked r = unblock(F, 0.5, 0.6, "SE");
    EXPECT_EQ(r.ok, 1);
    EXPECT_EQ(r.pos, 3);
    EXPECT_EQ(F.nf, 4);
    EXPECT_EQ(F.f(3), 0.5);
    EXPECT_EQ(F.f(4), -inf);
  }
}

TEST(FilterUnblock, OtherCodesWarnWhateverThePrintLevel) {
  char path[] = "/tmp/tess_unblock_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  ASSERT_TRUE(attach(31, path));
  Filt F(6);
  F.build({{1.0, 0.5}, {0.2, 3.0}}, 100.0);
  Pairs before = F.pairs();
  Unblocked r = unblock(F, 0.5, 0.6, "  ", 100.0, 31);
  detach(31);
  EXPECT_EQ(r.ok, 1);
  EXPECT_EQ(F.pairs(), before);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  std::remove(path);
  EXPECT_NE(text.str().find("***  WARNING: NOT NW or SE  ***"), std::string::npos) << text.str();
}

// ---------------------------------------------------------------- admitting

TEST(FilterAdmit, ThePairOfTheCurrentPointEntersAndOnlyItsBlockersGo) {
  // Restoration after a new split: the current point measures (25210, 0)
  // now, and the entry (22277.9, 0) made under another split rejects it,
  // so that every step near the point was rejected too.
  struct Case {
    Pairs entries;
    double f, h;
    Pairs after;  // regular entries and the upper bound after the call
    int pos;
  };
  const Case cases[] = {
      {{{22277.9, 0.0}, {19882.4, 61.7}, {9797.3, 15412.7}}, 25210.0, 0.0,
       {{25210.0, 0.0}, {19882.4, 61.7}, {9797.3, 15412.7}, {-inf, 17085.3}}, 1},
      // Nothing blocks: the pair is added where it belongs.
      {{{3.0, 1.0}, {1.0, 4.0}}, 2.0, 2.0, {{3.0, 1.0}, {2.0, 2.0}, {1.0, 4.0}, {-inf, 17085.3}},
       2},
      // Beyond the upper bound nothing changes.
      {{{3.0, 1.0}}, 0.5, 17000.0, {{3.0, 1.0}, {-inf, 17085.3}}, 0},
  };
  for (const Case& c : cases) {
    Filt F(8);
    F.build(c.entries, 17085.3);
    int pos = -1;
    admit_entry(c.f, c.h, 10.0, F.nf, F.maxf, F.view(), pos, 1, 6, 0);
    EXPECT_EQ(F.pairs(), c.after) << c.f << " " << c.h;
    EXPECT_EQ(pos, c.pos) << c.f << " " << c.h;
    if (pos == 0) continue;
    // A step that lowers hJ by a tenth from there is acceptable again.
    int acc = 0, at = 0;
    char code[3] = "  ";
    check_accept(0.9 * c.f, c.h, F.nf, F.maxf, at, F.view(), 1, 6, 0, acc, code);
    EXPECT_EQ(acc, 1) << c.f << " " << c.h;
  }
}

TEST(FilterUpperBound, LoweringDropsTheEntriesBeyondTheNewBound) {
  struct Case {
    double u;
    Pairs after;
  };
  const Case cases[] = {
      {20.0, {{5.0, 1.0}, {3.0, 10.0}, {-inf, 20.0}}},
      {10.0, {{5.0, 1.0}, {-inf, 10.0}}},  // an entry on the new bound goes too
      {0.5, {{-inf, 0.5}}},
      {100.0, {{5.0, 1.0}, {3.0, 10.0}, {1.0, 50.0}, {-inf, 100.0}}},  // never raised
      {200.0, {{5.0, 1.0}, {3.0, 10.0}, {1.0, 50.0}, {-inf, 100.0}}},
  };
  for (const Case& c : cases) {
    Filt F(6);
    F.build({{5.0, 1.0}, {3.0, 10.0}, {1.0, 50.0}}, 100.0);
    lower_upper_bound(c.u, F.nf, F.maxf, F.view(), 2, 6, 0);
    EXPECT_EQ(F.pairs(), c.after) << c.u;
    // Whatever is left, a point at the bound is rejected by it.
    const Verdict v = add(F, -1e30, c.u < 100.0 ? c.u : 100.0);
    EXPECT_EQ(v.code, "UB") << c.u;
  }
}

}  // namespace
}  // namespace tess
