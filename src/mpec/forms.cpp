// The complementarity functions phi(h, l) of the forms and their partial
// derivatives, shared by the value, gradient and post-processing routines.
#include <algorithm>
#include <cmath>

#include "mpec/mpec.h"

namespace tess {

// Side value of signed index k: x(k) - bl(k) for k > 0, bu(-k) - x(-k) else.
double side_value(int k, Span1<const double> x, Span1<const double> bl,
                  Span1<const double> bu) {
  return k > 0 ? x(k) - bl(k) : bu(-k) - x(-k);
}

namespace {

// Quadratic smoothed min (form 5) in the smoothing region h > l/sigma,
// l > h/sigma: the value and, when dh/dl are given, its partials.
double quadratic_min(double h, double l, double* dh, double* dl) {
  const double sig = cmpec.compl_sig;
  const double t = sig - 1.0;
  const double b = 2.0 - t * t / (sig * sig);
  const double e = (h + l) / b;
  const double f = std::sqrt(e * e - (h * h + l * l) / b);
  const double u = e + f;
  const double phi = std::sqrt(((h - u) * (h - u) + (l - u) * (l - u)) / (t * t));
  if (dh != nullptr) {
    const double uh = 1.0 / b + (2.0 * e / b - 2.0 * h / b) / (2.0 * f);
    const double ul = 1.0 / b + (2.0 * e / b - 2.0 * l / b) / (2.0 * f);
    *dh = (2.0 * (h - u) * (1.0 - uh) - 2.0 * (l - u) * uh) / (2.0 * phi * t * t);
    *dl = (-2.0 * (h - u) * ul + 2.0 * (l - u) * (1.0 - ul)) / (2.0 * phi * t * t);
  }
  return phi;
}

// sqrt(h^2 + l^2) computed as S * sqrt((h/S)^2 + (l/S)^2), S = |h| + |l| > 0.
double fb_radius(double h, double l) {
  const double s = std::fabs(h) + std::fabs(l);
  return s * std::sqrt((h / s) * (h / s) + (l / s) * (l / s));
}

// Partial derivatives dh, dl of phi in form frm at (h, l), before the sign
// factors of the sides are applied.
void partials(int frm, double h, double l, double& dh, double& dl) {
  const double sig = cmpec.compl_sig;
  dh = 0.0;
  dl = 0.0;
  switch (frm) {
    case 3:
      if (h < l) {
        dh = 1.0;
      } else if (h > l) {
        dl = 1.0;
      } else if (h > 0.0) {
        dh = 0.5;
        dl = 0.5;
      }
      return;
    case 4:
    case 5:
      if (h == 0.0 && l == 0.0) return;
      if (h <= l / sig) {
        dh = 1.0;
      } else if (l <= h / sig) {
        dl = 1.0;
      } else if (frm == 4) {
        dh = 1.0 / (sig + 1.0);
        dl = 1.0 / (sig + 1.0);
      } else {
        quadratic_min(h, l, &dh, &dl);
      }
      return;
    case 6:
    case 8: {
      if (std::fabs(h) + std::fabs(l) == 0.0) return;
      const double r = fb_radius(h, l);
      const double d = h + l + r;
      dh = 2.0 * l * l * (l + r) / (r * d * d);
      dl = 2.0 * h * h * (h + r) / (r * d * d);
      if (frm == 8) {
        const double lam = cmpec.compl_lam;
        dh = lam * dh + (1.0 - lam) * l;
        dl = lam * dl + (1.0 - lam) * h;
      }
      return;
    }
    case 7: {
      const double w = std::sqrt((h - l) * (h - l) + h * l / sig);
      if (w == 0.0) return;
      dh = 0.5 * (1.0 - ((h - l) + l / (2.0 * sig)) / w);
      dl = 0.5 * (1.0 + ((h - l) - h / (2.0 * sig)) / w);
      return;
    }
    default:  // products: forms 1, 2 and the product row of form 9
      dh = l;
      dl = h;
      return;
  }
}

}  // namespace

// Row value phi(h, l) of form frm; forms 1, 2, 9 (and any other value) give
// the product h*l.
double mpec_value(int frm, double h, double l) {
  const double sig = cmpec.compl_sig;
  switch (frm) {
    case 3:
      return std::min(h, l);
    case 4:
    case 5:
      if (h == 0.0 && l == 0.0) return 0.0;
      if (h <= l / sig) return h;
      if (l <= h / sig) return l;
      if (frm == 4) return (h + l) / (sig + 1.0);
      return quadratic_min(h, l, nullptr, nullptr);
    case 6:
    case 8: {
      if (std::fabs(h) + std::fabs(l) == 0.0) return 0.0;
      const double fb = 2.0 * h * l / (h + l + fb_radius(h, l));
      if (frm == 6) return fb;
      const double lam = cmpec.compl_lam;
      return lam * fb + (1.0 - lam) * h * l;
    }
    case 7:
      return 0.5 * (h + l - std::sqrt((h - l) * (h - l) + h * l / sig));
    default:
      return h * l;
  }
}

// Jacobian entries of the row of condition (h, l): the partials times the
// sides' sign factors, applied last.
void mpec_entries(int frm, double h, double l, double sh, double sl, double& el,
                  double& er) {
  double dh = 0.0, dl = 0.0;
  partials(frm, h, l, dh, dl);
  el = sh * dh;
  er = sl * dl;
}

}  // namespace tess
