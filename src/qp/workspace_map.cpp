// Workspace map of vorn: where its own arrays sit in ws and lws, behind the
// caller's reservations and in front of the basis factorization.
#include "qp/qp.h"

namespace tess {

// stmap: lay out R, s, G*s, u, v, z, the reduced gradient, the basis
// multipliers and the vectors
// of the iterative face solver behind the first wsc.kk reals of ws, and the
// V-list (with the integers of the face solver's factor) behind the first
// wsc.ll integers of lws.  On exit wsc.kkk and
// wsc.lll are the lengths vorn uses and vornc holds the positions; the
// factorization's parts start right after.
void stmap(int n, int nm, int kmax) {
  const int kk = wsc.kk, ll = wsc.ll;
  wsc.kkk = static_cast<int>(vorn_need(n, nm, kmax));
  wsc.lll = static_cast<int>(vorn_int_need(n, kmax));
  vornc.nr = kk + 1;
  vornc.ns1 = vornc.nr + kmax * (kmax + 1) / 2 - 1;
  vornc.ns = vornc.ns1 + 1;
  vornc.ngs1 = vornc.ns + nm - 1;
  vornc.ngs = vornc.ngs1 + 1;
  vornc.nu = vornc.ngs + n;
  vornc.nv = vornc.nu + kmax;
  vornc.nz = vornc.nv + kmax;
  vornc.nrg = vornc.nz + kmax;
  vornc.npi = vornc.nrg + kmax;
  vornc.ncg = vornc.npi + nm;
  vornc.nwsf = kk + wsc.kkk + 1;
  vornc.nll = ll;
  vornc.nvl = ll + 1;
  vornc.nic = vornc.nvl + static_cast<int>(vlist_need(n, kmax));
  vornc.nlwsf = ll + wsc.lll + 1;
}

}  // namespace tess
