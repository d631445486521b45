// When updating the factors stops paying: a solve reads every stored
// profile entry and every entry of the general columns, so the entries that
// the updates add since the last factorization are a direct measure of
// what they cost each solve.
#include "sparse/sparse.h"

namespace tess {

long profile_entries(int n, CIntView plen) {
  long total = 0;
  for (int r = 1; r <= n; ++r) total += plen(r);
  return total;
}

void note_fresh_factors(int n, LaView la, CIntView lc, CIntView plen) {
  long size = n;
  for (int i = factorc.nunit + 1; i <= n; ++i) {
    const int col = lc(i) - n;
    size += col_end(la, col) - col_first(la, col);
  }
  factorc.fresh_profile = profile_entries(n, plen);
  factorc.fresh_size = size + factorc.fresh_profile;
}

bool updates_outgrown(int n, CIntView plen) {
  if (n < refactor_growth_min_n) return false;
  const long added = profile_entries(n, plen) - factorc.fresh_profile;
  return static_cast<double>(added) > refactor_growth * static_cast<double>(factorc.fresh_size);
}

}  // namespace tess
