// Workspace lengths: sized to the problem by default, grown when the basis
// factorization outgrows them, and the fixed lengths the tools start from.
#include <algorithm>
#include <climits>
#include <new>
#include <vector>

#include "common/records.h"
#include "driver/driver.h"
#include "qp/qp.h"
#include "sqp/sqp.h"

namespace tess {

namespace {

// The profile file of the basis factorization: room for the row lists of
// the ordering (at most the store's entries) and for the rows of L.  A
// basis has at most min(n, m) general columns, so a small problem gets room
// for a dense L, twice over for the slots that updates move and leave
// behind.  A larger one gets a multiple of its entries, and never less than
// fixed_ws_length, which the fill of most corpus bases of some thousand
// general columns stays within (cut short, a factorization that outgrows
// it makes the warm-started QPs start cold, and changes the path of the
// solve).  A basis that needs more makes the solve go on with a larger
// workspace.
long profile_estimate(int n, int m, long nzj) {
  const long general = std::min(n, m);
  const long lists = nzj + n;
  const long sparse = std::max(40 * lists, static_cast<long>(fixed_ws_length));
  return std::max(2 * lists, std::min(general * (general + 1), sparse));
}

}  // namespace

// problem_workspace: see driver.h.  The reals: the SQP pieces, the
// Hessian's reservation (at least the 6n+m that qpsolve keeps; it holds the
// scale copy, the Hessian values and the reserved p), vorn's own map, the
// factorization's five vectors and its profile file, and the last element
// that the partition leaves unused.  The integers: the SQP pieces, the
// Hessian's structure (at least the 10n+1 that qpsolve keeps), vorn's own
// integers (the V-list and the face solver's incomplete factor),
// and the factorization's index arrays.
void problem_workspace(int n, int m, int p, int kmax, int maxf, int mlp, long nzj, long nzh,
                       long& mxws, long& mxlws) {
  const long nm = static_cast<long>(n) + m;
  const long kk = std::max(6L * n + m, nm + nzh + p);
  const long ll = std::max(10L * n + 1, nzh + n + 3 + p);
  mxws = ws_need(n, m, maxf, mlp) + kk + vorn_need(n, static_cast<int>(nm), kmax) + 5L * n +
         profile_estimate(n, m, nzj) + 1;
  mxlws = lws_need(n, m, mlp) + ll + vorn_int_need(n, kmax) + 8L * n + nm + 1;
}

namespace {

// The storage of the two workspaces, owned by the driver: each replacement
// releases the one before.
std::vector<double> ws_store;
std::vector<int> lws_store;

// Replaces store by len zeroed elements (at least one, so that the view
// has a place); false when the memory is not there (store unchanged).
template <class T>
bool replace_store(std::vector<T>& store, long len, Span1<T>& view) {
  try {
    std::vector<T>(static_cast<size_t>(std::max(len, 1L))).swap(store);
  } catch (const std::bad_alloc&) {
    list(6, "Out of memory for a workspace of", len, " elements");
    return false;
  }
  view = Span1<T>(store.data(), static_cast<int>(len));
  return true;
}

}  // namespace

bool allocate_workspaces(long mxws, long mxlws, Problem& pb) {
  return replace_store(ws_store, mxws, pb.ws) && replace_store(lws_store, mxlws, pb.lws);
}

// enlarge_workspace: see driver.h.  A filter shorter than two entries is the
// one shortage of code 9 that more space does not mend.
bool enlarge_workspace(int ifail, Problem& pb) {
  const bool real = ifail == 9 && !wsfixc.ws && drv.maxf >= 2;
  const bool integer = ifail == 10 && !wsfixc.lws;
  const long len = real ? pb.ws.size() : pb.lws.size();
  if ((!real && !integer) || len >= INT_MAX) return false;
  const long grown = std::min(2 * len, static_cast<long>(INT_MAX));
  if (real ? !replace_store(ws_store, grown, pb.ws) : !replace_store(lws_store, grown, pb.lws))
    return false;
  if (drv.iprint > 0)
    list(drv.nout, "Workspace enlarged: mxws =", pb.ws.size(), " mxlws =", pb.lws.size());
  return true;
}

// sized_workspace: see driver.h.  vorn's own map, quadratic in kmax, comes
// on top of twice the fixed lengths: those carry the pieces of the SQP
// iteration, the Hessian and the basis factorization, and the profile of
// the factorization of the largest corpus bases (n = 10000 and more) needs
// a little more than they leave it.
void sized_workspace(int n, int m, int kmax, long& mxws, long& mxlws) {
  mxws = 2L * fixed_ws_length + vorn_need(n, n + m, kmax);
  mxlws = 2L * fixed_ws_length + vorn_int_need(n, kmax);
}

}  // namespace tess
