// The profile file: slots of the rows of L in one real array, kept as a
// doubly linked list in file order, with next-fit allocation, growth room and
// compaction as the last resort.
#include <cmath>

#include "common/records.h"
#include "sparse/sparse.h"

namespace tess {
namespace {

// Links an unlinked row into the list after slot s.
void link_after(int row, int s, IntView rprev, IntView rnext) {
  rprev(row) = s;
  rnext(row) = rnext(s);
  if (rnext(s) != 0) rprev(rnext(s)) = row;
  rnext(s) = row;
}

void move_entries(RealView prof, int from, int to, int len) {
  if (from == to || len == 0) return;
  if (to < from) {
    for (int t = 1; t <= len; ++t) prof(to + t) = prof(from + t);
  } else {
    for (int t = len; t >= 1; --t) prof(to + t) = prof(from + t);
  }
}

}  // namespace

// Gives row a slot of at least len entries: next fit from rover with 10
// entries of growth room, then without, then after compacting the file.
// On exit poff(row) is the new offset and oldoff the offset of the row's
// old data (moved only by a compaction); ifail = 7 when nothing fits.
void newslot(int row, int len, int& rover, int& first, IntView plen, IntView poff,
             IntView rprev, IntView rnext, RealView prof, int mxprof, int& oldoff, int& ifail) {
  ifail = 0;
  oldoff = poff(row);
  if (rover == 0) {
    if (len > mxprof) {
      list(noutc.nout, "insufficient space available for profile");
      list(noutc.nout, "VORN: increase mxws by ", len - mxprof);
      ifail = 7;
      return;
    }
    poff(row) = 0;
    rprev(row) = 0;
    rnext(row) = 0;
    first = row;
    rover = row;
    return;
  }
  const bool had = linked(row, first, rprev);
  // Place the row at offset off in the gap after slot s (s = 0: before first).
  auto place = [&](int s, int off) {
    const bool beside = had && (s == 0 ? row == first : (s == row || s == rprev(row)));
    if (!beside) {
      if (had) erase(row, rover, first, rprev, rnext);
      if (s == 0) {
        rprev(row) = 0;
        rnext(row) = first;
        rprev(first) = row;
        first = row;
      } else {
        link_after(row, s, rprev, rnext);
      }
    }
    poff(row) = off;
    rover = row;
  };
  for (int slack : {10, 0}) {
    int s = rover;
    do {
      const int end = poff(s) + plen(s);
      if (room_end(s, poff, rnext, mxprof) - end >= len + slack) {
        place(s, end + slack);
        return;
      }
      s = rnext(s);
      if (s == 0) {
        if (poff(first) >= len) {
          place(0, 0);
          return;
        }
        s = first;
      }
    } while (s != rover);
  }
  // Compact: slide every slot down to the end of the one before it.
  int used = 0, last = 0;
  for (int s = first; s != 0; s = rnext(s)) {
    move_entries(prof, poff(s), used, plen(s));
    poff(s) = used;
    used += plen(s);
    last = s;
  }
  if (had) oldoff = poff(row);
  if (len > mxprof - used) {
    list(noutc.nout, "insufficient space available for profile");
    list(noutc.nout, "mxws,qrow,len_", mxprof, used, len);
    list(noutc.nout, "VORN: increase mxws by ", len + used - mxprof);
    ifail = 7;
    return;
  }
  place(last, used);
}

// Unlinks the row's slot; an emptied list has first = rover = 0.
void erase(int row, int& rover, int& first, IntView rprev, IntView rnext) {
  const int pr = rprev(row), nx = rnext(row);
  if (pr != 0) {
    rnext(pr) = nx;
  } else {
    first = nx;
  }
  if (nx != 0) rprev(nx) = pr;
  if (first == 0) {
    rover = 0;
  } else if (rover == row) {
    rover = first;
  }
  rprev(row) = 0;
  rnext(row) = 0;
}

// Drops the first entry of the profile (len entries at offset off) and any
// negligible entries after it.
void trim(int row, int& len, int& off, IntView poff, CRealView prof) {
  do {
    ++off;
    --len;
  } while (len > 0 && std::fabs(prof(off + 1)) <= epsc.tol);
  if (len > 0) poff(row) = off;
}

RealView profile_of(const ProfileFile& pf, int row) {
  if (pf.plen(row) == 0) return RealView();
  return pf.prof.sub(pf.poff(row) + 1, pf.plen(row));
}

void release_slot(const ProfileFile& pf, int row) {
  if (linked(row, factorc.first, pf.rprev))
    erase(row, factorc.rover, factorc.first, pf.rprev, pf.rnext);
  pf.plen(row) = 0;
}

void grow_back(const ProfileFile& pf, int row, int len, int& ifail) {
  ifail = 0;
  const int old = pf.plen(row);
  if (fits_back(pf, row, len)) {
    pf.plen(row) = len;
    return;
  }
  int oldoff = 0;
  newslot(row, len, factorc.rover, factorc.first, pf.plen, pf.poff, pf.rprev, pf.rnext, pf.prof,
          pf.mxprof, oldoff, ifail);
  if (ifail != 0) return;
  if (old > 0) move_entries(pf.prof, oldoff, pf.poff(row), old);
  pf.plen(row) = len;
}

void grow_front(const ProfileFile& pf, int row, int extra, int& ifail) {
  ifail = 0;
  const int old = pf.plen(row);
  if (linked(row, factorc.first, pf.rprev)) {
    const int pr = pf.rprev(row);
    const int before = pr != 0 ? pf.poff(pr) + pf.plen(pr) : 0;
    if (pf.poff(row) - before >= extra) {
      pf.poff(row) -= extra;
      pf.plen(row) = old + extra;
      return;
    }
  }
  int oldoff = 0;
  newslot(row, old + extra, factorc.rover, factorc.first, pf.plen, pf.poff, pf.rprev, pf.rnext,
          pf.prof, pf.mxprof, oldoff, ifail);
  if (ifail != 0) return;
  if (old > 0) move_entries(pf.prof, oldoff, pf.poff(row) + extra, old);
  pf.plen(row) = old + extra;
}

void remove_entry(const ProfileFile& pf, int row, int t) {
  int len = pf.plen(row);
  if (t == 1) {
    int off = pf.poff(row);
    trim(row, len, off, pf.poff, pf.prof);
    pf.plen(row) = len;
    if (len == 0) release_slot(pf, row);
    return;
  }
  const int off = pf.poff(row);
  for (int u = t; u < len; ++u) pf.prof(off + u) = pf.prof(off + u + 1);
  pf.plen(row) = len - 1;
}

void add_profile(const ProfileFile& pf, int rho, double mu, int sigma, bool trim_front,
                 int& ifail) {
  ifail = 0;
  const int ls = pf.plen(sigma);
  if (mu == 0.0 || ls == 0) return;
  const int lr = pf.plen(rho);
  if (ls > lr) {
    grow_front(pf, rho, ls - lr, ifail);
    if (ifail != 0) return;
    const int off = pf.poff(rho);
    for (int t = 1; t <= ls - lr; ++t) pf.prof(off + t) = 0.0;
  }
  const int len = pf.plen(rho);
  const int roff = pf.poff(rho) + len - ls, soff = pf.poff(sigma);
  for (int t = 1; t <= ls; ++t) pf.prof(roff + t) += mu * pf.prof(soff + t);
  if (trim_front && ls <= lr && std::fabs(pf.prof(pf.poff(rho) + 1)) <= epsc.tol) remove_entry(pf, rho, 1);
}

void swap_slots(const ProfileFile& pf, int a, int b) {
  const bool la = linked(a, factorc.first, pf.rprev), lb = linked(b, factorc.first, pf.rprev);
  auto ren = [&](int x) { return x == a ? b : (x == b ? a : x); };
  const int pa = ren(pf.rprev(a)), na = ren(pf.rnext(a));
  const int pb = ren(pf.rprev(b)), nb = ren(pf.rnext(b));
  pf.rprev(b) = pa;
  pf.rnext(b) = na;
  pf.rprev(a) = pb;
  pf.rnext(a) = nb;
  factorc.first = ren(factorc.first);
  factorc.rover = ren(factorc.rover);
  auto fix = [&](int x) {
    if (pf.rprev(x) != 0) pf.rnext(pf.rprev(x)) = x;
    if (pf.rnext(x) != 0) pf.rprev(pf.rnext(x)) = x;
  };
  if (la) fix(b);
  if (lb) fix(a);
  iexch(pf.poff(a), pf.poff(b));
  iexch(pf.plen(a), pf.plen(b));
}

}  // namespace tess
