"""What a Pyomo user meets when a solve does not simply succeed: the
termination condition, the solver message and whether values come back,
for each result a small model reaches; and the options, given through
Pyomo or through the environment."""

import io
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pyomo_client import TESSARIN, TerminationCondition, main, pe, solve, solver  # noqa: E402
from pyomo.common.errors import ApplicationError  # noqa: E402
from pyomo.common.log import LoggingIntercept  # noqa: E402

TC = TerminationCondition


def one_var(start=0.0, bounds=(None, None)):
    m = pe.ConcreteModel()
    m.x = pe.Var(initialize=start, bounds=bounds)
    return m


def plain():
    m = one_var()
    m.o = pe.Objective(expr=(m.x - 1) ** 2)
    return m


def circle_below_zero():
    # x^2 <= -1 holds nowhere; the violation is least at x = 0.
    m = one_var(start=1.0)
    m.o = pe.Objective(expr=m.x)
    m.c = pe.Constraint(expr=m.x**2 <= -1)
    return m


def crossing_rows():
    m = one_var(start=1.0)
    m.y = pe.Var(initialize=1.0)
    m.o = pe.Objective(expr=m.x**2)
    m.lo = pe.Constraint(expr=m.x + m.y >= 3)
    m.hi = pe.Constraint(expr=m.x + m.y <= 1)
    return m


def linear_descent():
    m = one_var()
    m.o = pe.Objective(expr=m.x)
    return m


def descent_beside_a_curved_row():
    # x^2 = 2 holds at x = sqrt(2) whatever y is, and y falls freely.
    m = one_var(start=1.0)
    m.y = pe.Var(initialize=1.0)
    m.o = pe.Objective(expr=m.y)
    m.c = pe.Constraint(expr=m.x**2 == 2)
    return m


def steep_slope():
    # Every QP in the trust region runs below fmin, down to a radius < eps;
    # with no constraint the point is feasible.
    m = one_var()
    m.o = pe.Objective(expr=1e30 * m.x)
    return m


def rosenbrock():
    m = one_var(start=-1.2)
    m.y = pe.Var(initialize=1.0)
    m.o = pe.Objective(expr=100 * (m.y - m.x**2) ** 2 + (1 - m.x) ** 2)
    return m


def log_objective():
    m = one_var(start=-1.0)
    m.o = pe.Objective(expr=pe.log(m.x))
    return m


def log_constraint():
    m = one_var(start=-1.0)
    m.o = pe.Objective(expr=m.x**2)
    m.c = pe.Constraint(expr=pe.log(m.x) <= 1)
    return m


def defined_only_at_the_start():
    m = one_var(start=1.0, bounds=(-10, 10))
    m.o = pe.Objective(expr=m.x)
    m.c = pe.Constraint(expr=pe.log(1 - 1e20 * (m.x - 1) ** 2) >= -1)
    return m


class ResultCodes(unittest.TestCase):
    # model, options, condition, solve_result_num, message, values loaded
    CASES = [
        (plain, {}, TC.optimal, 0, "Optimal solution found", True),
        (circle_below_zero, {}, TC.infeasible, 201, "Nonlinear constraints locally infeasible",
         True),
        (crossing_rows, {}, TC.infeasible, 200, "Linear constraints are infeasible", True),
        (linear_descent, {}, TC.unbounded, 300, "Unbounded NLP detected (f(x)<=fmin)", False),
        (descent_beside_a_curved_row, {}, TC.unbounded, 300,
         "Unbounded NLP detected (f(x)<=fmin)", False),
        (steep_slope, {}, TC.optimal, 101, "Termination with rho < eps", True),
        (rosenbrock, {"maxiter": 3}, TC.maxIterations, 400, "Termination with iter > maxiter",
         True),
        (defined_only_at_the_start, {}, TC.internalSolverError, 505,
         "IEEE error could not be resolved", False),
        (rosenbrock, {"mxws": 150, "maxf": 10, "mlp": 10}, TC.internalSolverError, 501,
         "Not enough *real* workspace", False),
        (rosenbrock, {"mxlws": 100}, TC.internalSolverError, 502,
         "Not enough *integer* workspace", False),
        (log_objective, {}, TC.internalSolverError, 503,
         "Cannot evaluate objective at starting point", False),
        (log_constraint, {}, TC.internalSolverError, 504,
         "Cannot evaluate constraint(s) at starting point", False),
    ]

    def test_each_result_reaches_pyomo_in_its_band(self):
        for build, options, condition, number, message, values in self.CASES:
            with self.subTest(build.__name__, **options):
                m = build()
                s = solve(m, solver(**options), load_solutions=False)
                self.assertEqual(s.condition, condition, s.message)
                self.assertEqual(s.result_num, number)
                self.assertIn("AMPL interface to Tessarin: 20040408; : " + message, s.message)
                self.assertEqual(len(s.results.solution), 1 if values else 0)

    def test_returned_values_load_into_the_model(self):
        # The point of least violation, and the iterate of the limit, which
        # has left the start and gone downhill.
        m = circle_below_zero()
        s = solve(m, load_solutions=False)
        m.solutions.load_from(s.results)
        self.assertLess(abs(m.x.value), 1e-4)
        m = rosenbrock()
        start = pe.value(m.o)
        s = solve(m, solver(maxiter=3))
        self.assertNotEqual((m.x.value, m.y.value), (-1.2, 1.0))
        self.assertLess(pe.value(m.o), start)

    def test_no_values_leave_the_start_point_as_it_was(self):
        m = log_constraint()
        s = solve(m, load_solutions=False)
        self.assertEqual(len(s.results.solution), 0)
        self.assertEqual(m.x.value, -1.0)


class Availability(unittest.TestCase):
    def test_pyomo_finds_the_solver_available(self):
        # Pyomo asks the binary for its version with -v and accepts the
        # library's ASL(...) tag when there is no version number.
        opt = solver()
        self.assertTrue(opt.available(exception_flag=False))
        self.assertIsNotNone(opt.version())

    def test_on_the_search_path_no_executable_needs_naming(self):
        saved = os.environ["PATH"]
        os.environ["PATH"] = os.path.dirname(TESSARIN) + os.pathsep + saved
        try:
            m = plain()
            s = solve(m, pe.SolverFactory("asl:tessarin"))
        finally:
            os.environ["PATH"] = saved
        self.assertEqual(s.condition, TC.optimal, s.message)
        self.assertAlmostEqual(m.x.value, 1.0, places=6)


class Options(unittest.TestCase):
    def setUp(self):
        self.saved = os.environ.pop("mpec_options", None)

    def tearDown(self):
        os.environ.pop("mpec_options", None)
        if self.saved is not None:
            os.environ["mpec_options"] = self.saved

    def iterations(self, **options):
        s = solve(rosenbrock(), solver(**options), load_solutions=False)
        self.assertEqual(s.condition, TC.maxIterations, s.message)
        return s.message

    def test_options_from_pyomo_and_from_the_environment(self):
        self.assertIn("; 3 iterations (", self.iterations(maxiter=3))
        os.environ["mpec_options"] = "maxiter=2 iprint=0"
        self.assertIn("; 2 iterations (", self.iterations())
        # The command line, where Pyomo puts its options, wins.
        self.assertIn("; 5 iterations (", self.iterations(maxiter=5))

    def test_a_wrong_option_is_reported_and_nothing_is_solved(self):
        for options, report in (({"nosuch": 1}, 'Unknown keyword "nosuch"'),
                                ({"eps": -1}, "Bad value -1 for eps")):
            with self.subTest(**options):
                m = plain()
                log = io.StringIO()
                with LoggingIntercept(log), self.assertRaises(ApplicationError):
                    solve(m, solver(**options))
                self.assertIn(report, log.getvalue())
                self.assertEqual(m.x.value, 0.0)


if __name__ == "__main__":
    main()
