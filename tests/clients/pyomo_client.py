"""Pyomo as a user runs it, against the built tessarin.

Each test program imports this module first: it unpacks the Pyomo package
of ../shared/clients once per build tree, puts it on the import path and
gives the helpers the tests share: a solver pointed at the binary, the
solver's log, and the optimality conditions of a model computed from the
values Pyomo loaded into it.

Usage of a test program: python3 PROGRAM TESSARIN_BINARY SCRATCH_DIR.
Exit status 77 (skipped) when ../shared is absent.
"""

import fcntl
import os
import sys
import tarfile
import tempfile
import unittest

SKIPPED = 77
SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SHARED_DIR = os.path.join(os.path.dirname(SOURCE_DIR), "shared")
PACKAGE = os.path.join(SHARED_DIR, "clients", "pyomo.tar.gz")

if len(sys.argv) < 3:
    sys.exit("usage: %s TESSARIN_BINARY SCRATCH_DIR" % sys.argv[0])
TESSARIN = os.path.abspath(sys.argv[1])
SCRATCH = os.path.abspath(sys.argv[2])


def _unpack(package, into):
    """Unpacks the package into `into` unless the copy there is current.

    Several test programs start at once under ctest -j; the lock makes the
    first one unpack and the others wait for it.
    """
    os.makedirs(into, exist_ok=True)
    stamp = os.path.join(into, "unpacked-from")
    with open(os.path.join(into, "lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        mark = "%s %d" % (package, os.stat(package).st_mtime_ns)
        if os.path.exists(stamp) and open(stamp).read() == mark:
            return
        with tarfile.open(package) as tar:
            tar.extractall(into)
        with open(stamp, "w") as f:
            f.write(mark)


def _require_debian_modules():
    missing = []
    for module, package in (("ply", "python3-ply"), ("numpy", "python3-numpy")):
        try:
            __import__(module)
        except ImportError:
            missing.append(package)
    if missing:
        sys.exit(
            "Pyomo needs %s: apt-get install -y %s (scripts/dev installs them)"
            % (", ".join(missing), " ".join(missing))
        )


if not os.path.isdir(SHARED_DIR):
    print("../shared is absent: no Pyomo package to test with")
    sys.exit(SKIPPED)
if not os.path.isfile(PACKAGE):
    sys.exit("../shared is present but %s is missing" % PACKAGE)
_require_debian_modules()
PYOMO_PATH = os.path.join(SCRATCH, "package")
_unpack(PACKAGE, PYOMO_PATH)
sys.path.insert(0, PYOMO_PATH)

import pyomo.environ as pe  # noqa: E402
from pyomo.common.tempfiles import TempfileManager  # noqa: E402
from pyomo.core.expr.calculus.derivatives import Modes, differentiate  # noqa: E402
from pyomo.mpec import Complementarity  # noqa: E402
from pyomo.opt import TerminationCondition  # noqa: E402

# Pyomo's stubs, solution and log files land in a directory of this
# program's own, removed at the end.
_work = tempfile.TemporaryDirectory(dir=SCRATCH, prefix="run_")
TempfileManager.tempdir = _work.name


class Solve:
    """One solve: Pyomo's results object and the solver's log."""

    def __init__(self, results, log):
        self.results = results
        self.log = log

    @property
    def condition(self):
        return self.results.solver.termination_condition

    @property
    def message(self):
        """The solve message as Pyomo reports it (lines joined by '; ',
        colons escaped)."""
        return self.results.solver.message.replace("\\x3a", ":")

    @property
    def result_num(self):
        return self.results.solver.id


def solver(**options):
    opt = pe.SolverFactory("asl:tessarin", executable=TESSARIN)
    for key, value in options.items():
        opt.options[key] = value
    return opt


def solve(model, opt=None, **kwargs):
    """Solves the model with tessarin (or with opt), the log kept."""
    opt = opt or solver()
    log = work_path("solver.log")
    if os.path.exists(log):
        os.remove(log)
    results = opt.solve(model, logfile=log, **kwargs)
    with open(log) as f:
        return Solve(results, f.read())


def work_path(name):
    """A path in this program's scratch directory."""
    return os.path.join(_work.name, name)


def gradient(expr, wrt):
    """d expr / d v for each v of wrt at the values Pyomo holds."""
    if isinstance(expr, (int, float)):
        return [0.0] * len(wrt)
    return [float(g) for g in differentiate(expr, wrt_list=wrt, mode=Modes.reverse_numeric)]


class Kkt:
    """The first-order conditions of a model at the point, duals and
    reduced costs that Pyomo loaded into it, in Pyomo's convention: for an
    objective f (in its own sense), grad f = sum_i dual_i grad c_i + rc; a
    multiplier is the change of the optimal objective per unit increase of
    the bound it belongs to, so that for a minimization it is >= 0 at an
    active lower bound and <= 0 at an active upper bound, and the other way
    round for a maximization."""

    def __init__(self, model, active_tol=1e-6):
        self.model = model
        self.tol = active_tol
        # The rows and variables that pyomo.mpec adds live in the pairs' blocks.
        inside = (pe.Block, Complementarity)
        self.vars = [v for v in model.component_data_objects(pe.Var, descend_into=inside)
                     if not v.fixed]
        self.cons = list(model.component_data_objects(pe.Constraint, active=True,
                                                      descend_into=inside))
        self.obj = next(model.component_data_objects(pe.Objective, active=True), None)
        self.sense = 1.0 if self.obj is None or self.obj.sense == pe.minimize else -1.0
        dual = model.component("dual")
        rc = model.component("rc")
        self.dual = [dual.get(c, 0.0) if dual is not None else 0.0 for c in self.cons]
        self.rc = [rc.get(v, 0.0) if rc is not None else 0.0 for v in self.vars]

    def stationarity(self, with_rc=True):
        """Largest |grad f - sum dual_i grad c_i - rc|, relative to the
        largest term, component by component."""
        g = gradient(0.0 if self.obj is None else self.obj.expr, self.vars)
        scale = [abs(x) for x in g]
        for c, y in zip(self.cons, self.dual):
            for j, a in enumerate(gradient(c.body, self.vars)):
                g[j] -= y * a
                scale[j] = max(scale[j], abs(y * a))
        if with_rc:
            for j, r in enumerate(self.rc):
                g[j] -= r
                scale[j] = max(scale[j], abs(r))
        return max((abs(x) / max(1.0, s) for x, s in zip(g, scale)), default=0.0)

    def _side(self, value, lower, upper):
        at_lower = lower is not None and value - lower <= self.tol * max(1.0, abs(lower))
        at_upper = upper is not None and upper - value <= self.tol * max(1.0, abs(upper))
        return at_lower, at_upper

    def sign_errors(self):
        """Multipliers of the wrong sign or on inactive bounds, by name."""
        wrong = []
        items = [(c.name, pe.value(c.body), pe.value(c.lower), pe.value(c.upper), y)
                 for c, y in zip(self.cons, self.dual)]
        items += [(v.name, v.value, v.lb, v.ub, r) for v, r in zip(self.vars, self.rc)]
        for name, value, lower, upper, mult in items:
            at_lower, at_upper = self._side(value, lower, upper)
            signed = self.sense * mult
            tiny = 1e-6 * max(1.0, abs(mult))
            if at_lower and at_upper:
                continue
            if (at_lower and signed < -tiny) or (at_upper and signed > tiny) or (
                    not at_lower and not at_upper and abs(mult) > tiny):
                wrong.append((name, value, lower, upper, mult))
        return wrong

    def violation(self):
        """Largest violation of the constraints and bounds."""
        worst = 0.0
        for c in self.cons:
            body = pe.value(c.body)
            if c.lower is not None:
                worst = max(worst, pe.value(c.lower) - body)
            if c.upper is not None:
                worst = max(worst, body - pe.value(c.upper))
        for v in self.vars:
            if v.lb is not None:
                worst = max(worst, v.lb - v.value)
            if v.ub is not None:
                worst = max(worst, v.value - v.ub)
        return worst


def main():
    """Runs the tests of the calling program."""
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)


__all__ = ["pe", "TerminationCondition", "Kkt", "solve", "solver", "gradient", "work_path",
           "main", "TESSARIN", "SOURCE_DIR", "PYOMO_PATH"]
