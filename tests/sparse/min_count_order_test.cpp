// The minimum-count ordering against a plain reference that rescans the
// whole remaining column list twice per step: the same order of columns and
// rows, the same completion positions, on random sparse patterns with many
// equal counts (ties are decided by the place in the list after the
// finished columns have been moved to the front).  The ordered columns and
// rows may also lie inside longer lists, as for one block of a kept basis:
// entries in rows outside the range do not count and everything outside
// the two ranges stays as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <random>
#include <vector>

#include "sparse/sparse.h"

namespace tess {
namespace {

// The columns at places t..tend of cols are ordered against the rows at
// positions k..klast.
struct Pattern {
  int n, m, t, tend, k, klast;
  std::vector<int> la, cols, lr, li, poff, rlen;
  std::vector<double> prof;
};

// n rows, m columns of 0..3 distinct rows each (some columns at their upper
// bound, i.e. negative in the list); the ranges default to all columns and
// rows.  Counts and row lists cover the entries inside both ranges; li of
// a column outside the places and rlen of a row outside the positions hold
// arbitrary values.
Pattern make_pattern(int n, int m, unsigned seed, int t = 1, int tend = 0, int k = 1,
                     int klast = 0) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> len(0, 3), row(1, n), coin(0, 3);
  Pattern p{n, m, t, tend > 0 ? tend : m, k, klast > 0 ? klast : n, {}, {}, {}, {}, {}, {}, {}};
  auto inside = [&](int j, int r) {
    return j >= p.t && j <= p.tend && r >= p.k && r <= p.klast;
  };
  std::vector<std::vector<int>> rows(m + 1);
  int nnz = 0;
  for (int j = 1; j <= m; ++j) {
    const int l = len(gen);
    while (static_cast<int>(rows[j].size()) < l) {
      const int r = row(gen);
      if (std::find(rows[j].begin(), rows[j].end(), r) == rows[j].end()) rows[j].push_back(r);
    }
    nnz += l;
  }
  // la: entries 1..nnz, then the column starts of columns 0..m+1.
  p.la.assign(nnz + m + 3, 0);
  p.la[0] = nnz + 1;
  int e = 1;
  p.la[p.la[0]] = 1;  // column 0 is empty
  for (int j = 1; j <= m; ++j) {
    p.la[p.la[0] + j] = e;
    for (int r : rows[j]) p.la[e++] = r;
  }
  p.la[p.la[0] + m + 1] = e;
  p.lr.resize(n);
  p.li.assign(n + m, 0);
  for (int r = 1; r <= n; ++r) p.lr[r - 1] = p.li[r - 1] = r;
  p.rlen.assign(n, 0);
  for (int j = 1; j <= m; ++j) {
    p.cols.push_back(coin(gen) == 0 ? -(n + j) : n + j);
    p.li[n + j - 1] = -1000 - j;
    if (j < p.t || j > p.tend) continue;
    p.li[n + j - 1] = 0;
    for (int r : rows[j]) {
      if (!inside(j, r)) continue;
      ++p.li[n + j - 1];
      ++p.rlen[r - 1];
    }
  }
  p.poff.assign(n, 0);
  int off = 0;
  for (int r = 1; r <= n; ++r) {
    p.poff[r - 1] = off;
    off += p.rlen[r - 1];
  }
  p.prof.assign(std::max(off, 1), 0.0);
  std::vector<int> fill(n, 0);
  for (int j = 1; j <= m; ++j)
    for (int r : rows[j])
      if (inside(j, r)) p.prof[p.poff[r - 1] + (fill[r - 1]++)] = n + j;
  // A row outside the range has no list here; its length is left over
  // from elsewhere and must not be read.
  for (int r = 1; r <= n; ++r)
    if (r < p.k || r > p.klast) p.rlen[r - 1] = 1 + r % 5;
  return p;
}

// The ordering as a plain double scan of the remaining list per step.
void reference_order(Pattern& p) {
  const int n = p.n;
  auto li = [&](int i) -> int& { return p.li[i - 1]; };
  auto lr = [&](int i) -> int& { return p.lr[i - 1]; };
  auto col = [&](int j) -> int& { return p.cols[j - 1]; };
  auto first = [&](int j) { return p.la[p.la[0] + j]; };
  int t = p.t, k = p.k;
  const int tend = p.tend, klast = p.klast;
  while (true) {
    int minc = INT_MAX;
    for (int j = t; j <= tend; ++j) {
      const int c = std::abs(col(j));
      if (li(c) == 0) {
        std::swap(col(j), col(t));
        li(c) = k - 1;
        ++t;
      } else {
        minc = std::min(minc, li(c));
      }
    }
    if (t > tend) return;
    int best = 0;
    long best_sum = -1;
    for (int j = t; j <= tend; ++j) {
      const int c = std::abs(col(j));
      if (li(c) != minc) continue;
      long sum = 0;
      for (int e = first(c - n); e < first(c - n + 1); ++e) {
        const int pos = li(p.la[e]);
        if (pos >= k && pos <= klast) sum += p.rlen[p.la[e] - 1];
      }
      if (sum > best_sum) {
        best_sum = sum;
        best = c;
      }
    }
    for (int e = first(best - n); e < first(best - n + 1); ++e) {
      const int r = p.la[e], pos = li(r);
      if (pos < k || pos > klast) continue;
      const int other = lr(k);
      std::swap(lr(pos), lr(k));
      li(r) = k;
      li(other) = pos;
      for (int u = 1; u <= p.rlen[r - 1]; ++u)
        --li(static_cast<int>(p.prof[p.poff[r - 1] + u - 1]));
      ++k;
    }
  }
}

// Both implementations: the list scan, and the chunked one with its
// scratch of counts by place and chunk minima.
TEST(MinCountOrder, MatchesThePlainDoubleScan) {
  // n, m, then the ranges t..tend and k..klast (0: to the end).
  const int sizes[][6] = {{5, 4, 1, 0, 1, 0},         {20, 15, 1, 0, 1, 0},
                          {40, 60, 1, 0, 1, 0},       {100, 80, 1, 0, 1, 0},
                          {300, 250, 1, 0, 1, 0},     {60, 50, 11, 40, 7, 52},
                          {300, 250, 45, 200, 60, 280}, {200, 150, 33, 0, 70, 0}};
  for (const auto& s : sizes) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
      const Pattern start = make_pattern(s[0], s[1], seed, s[2], s[3], s[4], s[5]);
      Pattern want = start;
      reference_order(want);
      for (bool chunked : {false, true}) {
        Pattern got = start;
        const IntView cols(got.cols.data(), got.m), lr(got.lr.data(), got.n),
            li(got.li.data(), got.n + got.m);
        const LaView la(got.la.data(), static_cast<int>(got.la.size()));
        const CIntView poff(got.poff.data(), got.n), rlen(got.rlen.data(), got.n);
        const CRealView prof(got.prof.data(), static_cast<int>(got.prof.size()));
        std::vector<int> cnt(got.m, -7), cmin((got.tend - got.t) / 32 + 1, -7), sum(got.m, -7);
        if (chunked) {
          min_count_order_chunked(cols, got.t, got.tend, got.k, got.klast, la, lr, li, poff,
                                  rlen, prof, IntView(cnt.data(), got.m),
                                  IntView(cmin.data(), static_cast<int>(cmin.size())),
                                  IntView(sum.data(), got.m));
        } else {
          min_count_order(cols, got.t, got.tend, got.k, got.klast, la, lr, li, poff, rlen, prof);
        }
        const char* how = chunked ? " chunked" : " scan";
        ASSERT_EQ(got.cols, want.cols) << s[0] << "x" << s[1] << " seed " << seed << how;
        ASSERT_EQ(got.lr, want.lr) << s[0] << "x" << s[1] << " seed " << seed << how;
        ASSERT_EQ(got.li, want.li) << s[0] << "x" << s[1] << " seed " << seed << how;
      }
    }
  }
}

}  // namespace
}  // namespace tess
