"""NLP models built in Pyomo and solved by tessarin: the point, the
objective and the multipliers that Pyomo loads, checked against values
worked out by hand and against the first-order conditions of the model."""

import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pyomo_client import Kkt, TerminationCondition, main, pe, solve, solver, work_path  # noqa: E402,E501

import unittest  # noqa: E402


def with_multiplier_suffixes(m):
    m.dual = pe.Suffix(direction=pe.Suffix.IMPORT)
    m.rc = pe.Suffix(direction=pe.Suffix.IMPORT)
    return m


def every_kind_of_row():
    """An equality, a nonlinear inequality, a range and bounds, all active
    but one row at the optimum.  The objective is built backwards: at
    x* = (1, 2, 0, 1) with multipliers 1 (equality), -1 (x y <= 2), -0.5
    (upper end of the range) and 2 (z >= 0), 0.5 ||x - t||^2 is stationary
    for t = x* - grad, where grad = (-0.5, -0.5, 3.5, 1)."""
    m = pe.ConcreteModel()
    m.x = pe.Var(bounds=(0, 5), initialize=1.5)
    m.y = pe.Var(initialize=1.5)
    m.z = pe.Var(bounds=(0, None), initialize=0.5)
    m.w = pe.Var(initialize=0.5)
    t = [(m.x, 1.5), (m.y, 2.5), (m.z, -3.5), (m.w, 0.0)]
    m.o = pe.Objective(expr=0.5 * sum((v - c) ** 2 for v, c in t))
    m.eq = pe.Constraint(expr=m.x + m.y + m.z + m.w == 4)
    m.prod = pe.Constraint(expr=m.x * m.y <= 2)
    m.range = pe.Constraint(expr=pe.inequality(-1, m.y - m.x - m.z, 1))
    m.loose = pe.Constraint(expr=m.x + m.z >= -10)
    return m, {"x": 1, "y": 2, "z": 0, "w": 1}, 0.5 * (0.25 + 0.25 + 12.25 + 1)


def maximization():
    """max x + y on the disc x^2 + y^2 <= 2 with x <= 0.8: the answer sits
    on the circle at x = 0.8."""
    m = pe.ConcreteModel()
    m.x = pe.Var(bounds=(None, 0.8), initialize=0.0)
    m.y = pe.Var(initialize=0.0)
    m.o = pe.Objective(expr=m.x + m.y, sense=pe.maximize)
    m.disc = pe.Constraint(expr=m.x**2 + m.y**2 <= 2)
    y = math.sqrt(2 - 0.64)
    return m, {"x": 0.8, "y": y}, 0.8 + y


def fixed_variable():
    """x fixed at 2: y + z >= 4 is left, and the nearest point to (2, 1) on
    it is (2.5, 1.5)."""
    m = pe.ConcreteModel()
    m.x = pe.Var(initialize=2.0)
    m.x.fix()
    m.y = pe.Var(initialize=0.0)
    m.z = pe.Var(initialize=0.0)
    m.o = pe.Objective(expr=(m.y - m.x) ** 2 + (m.z - 1) ** 2)
    m.c = pe.Constraint(expr=m.y + m.z >= m.x + 2)
    return m, {"x": 2, "y": 2.5, "z": 1.5}, 0.5


def shared_expression():
    """One named expression r2 = x^2 + y^2 in the objective and two rows,
    which Pyomo writes as a defined variable: the nearest point to (2, 1)
    of the unit disc, (2, 1)/sqrt(5)."""
    m = pe.ConcreteModel()
    m.x = pe.Var(initialize=0.5)
    m.y = pe.Var(initialize=0.0)
    m.r2 = pe.Expression(expr=m.x**2 + m.y**2)
    m.o = pe.Objective(expr=(m.x - 2) ** 2 + (m.y - 1) ** 2 + 0.1 * m.r2)
    m.disc = pe.Constraint(expr=m.r2 <= 1)
    m.shifted = pe.Constraint(expr=m.r2 + m.x >= -1)
    s5 = math.sqrt(5)
    return m, {"x": 2 / s5, "y": 1 / s5}, (s5 - 1) ** 2 + 0.1


def integer_variables():
    """Integer and binary variables, solved as continuous ones."""
    m = pe.ConcreteModel()
    m.x = pe.Var(within=pe.Integers, bounds=(0, 10), initialize=1)
    m.y = pe.Var(within=pe.Binary, initialize=0)
    m.o = pe.Objective(expr=(m.x - 2.5) ** 2 + (m.y - 0.3) ** 2)
    return m, {"x": 2.5, "y": 0.3}, 0.0


class NlpModels(unittest.TestCase):
    CASES = [every_kind_of_row, maximization, fixed_variable, shared_expression,
             integer_variables]

    def test_solutions_meet_the_hand_values_and_the_optimality_conditions(self):
        for build in self.CASES:
            with self.subTest(build.__name__):
                m, point, objective = build()
                s = solve(with_multiplier_suffixes(m))
                self.assertEqual(s.condition, TerminationCondition.optimal, s.message)
                self.assertEqual(s.result_num, 0)
                self.assertIn("Optimal solution found", s.message)
                for name, want in point.items():
                    self.assertAlmostEqual(m.component(name).value, want, places=6, msg=name)
                self.assertAlmostEqual(pe.value(m.o), objective, places=6)
                kkt = Kkt(m)
                self.assertLessEqual(kkt.violation(), 1e-6)  # the solver's eps
                self.assertLess(kkt.stationarity(), 1e-6)
                self.assertEqual(kkt.sign_errors(), [])

    def test_integrality_is_dropped_with_the_message(self):
        m, _, _ = integer_variables()
        s = solve(m)
        self.assertIn("Ignoring integrality of 2 variables.", s.log)

    def test_the_fixed_variable_keeps_its_value(self):
        m, _, _ = fixed_variable()
        solve(m)
        self.assertTrue(m.x.fixed)
        self.assertEqual(m.x.value, 2.0)

    def test_the_shared_expression_reaches_the_solver_as_a_defined_variable(self):
        m, _, _ = shared_expression()
        stub = work_path("shared.nl")
        m.write(stub, format="nl")
        with open(stub) as f:
            segments = [line.split()[0] for line in f if line[:1] == "V"]
        os.remove(stub)
        self.assertEqual(len(segments), 1)

    def test_a_larger_convex_model_meets_its_optimality_conditions(self):
        # 30 variables in [-1, 1] pulled to 2 sin(i), ten linear rows over
        # blocks of three and a ball: convex, so the conditions alone prove
        # the optimum, and with many rows and columns that Pyomo reorders
        # (nonlinear ones first) every multiplier must come back to its own.
        m = pe.ConcreteModel()
        m.i = pe.RangeSet(0, 29)
        m.x = pe.Var(m.i, bounds=(-1, 1), initialize=0.0)
        m.o = pe.Objective(expr=sum((m.x[i] - 2 * math.sin(i)) ** 2 for i in m.i))
        m.block = pe.Constraint(pe.RangeSet(0, 9), rule=lambda m, k: sum(
            m.x[j] for j in range(3 * k, 3 * k + 3)) <= 0.5 * (-1) ** k)
        m.ball = pe.Constraint(expr=sum(m.x[i] ** 2 for i in m.i) <= 8)
        s = solve(with_multiplier_suffixes(m))
        self.assertEqual(s.condition, TerminationCondition.optimal, s.message)
        kkt = Kkt(m)
        self.assertLessEqual(kkt.violation(), 1e-6)
        self.assertLess(kkt.stationarity(), 1e-6)
        self.assertEqual(kkt.sign_errors(), [])
        active = [c for c in kkt.cons if abs(m.dual.get(c, 0.0)) > 1e-6]
        self.assertGreater(len(active), 3)

    def test_a_model_without_objective_is_solved_without_complaint(self):
        # A feasibility model: the point where the diagonal meets the unit
        # circle, with zero multipliers.
        m = pe.ConcreteModel()
        m.x = pe.Var(initialize=1.0)
        m.y = pe.Var(initialize=0.5)
        m.circle = pe.Constraint(expr=m.x**2 + m.y**2 == 1)
        m.diagonal = pe.Constraint(expr=m.x == m.y)
        s = solve(with_multiplier_suffixes(m))
        self.assertEqual(s.condition, TerminationCondition.optimal, s.message)
        self.assertNotIn("Bad objno", s.log)
        self.assertAlmostEqual(m.x.value, 0.5**0.5, places=6)
        self.assertAlmostEqual(m.y.value, 0.5**0.5, places=6)
        kkt = Kkt(m)
        self.assertLessEqual(kkt.violation(), 1e-6)
        self.assertLess(kkt.stationarity(), 1e-6)

    def test_duals_follow_the_rows_through_pyomos_reordering(self):
        # Pyomo writes nonlinear rows before linear ones; the duals must
        # come back to the rows they belong to.  Without rc the bound
        # multiplier of z stays out of the sum, so stationarity must fail
        # exactly in z.
        m, _, _ = every_kind_of_row()
        solve(with_multiplier_suffixes(m))
        self.assertAlmostEqual(m.dual[m.eq], 1.0, places=6)
        self.assertAlmostEqual(m.dual[m.prod], -1.0, places=6)
        self.assertAlmostEqual(m.dual[m.range], -0.5, places=6)
        self.assertAlmostEqual(m.dual.get(m.loose, 0.0), 0.0, places=8)
        self.assertAlmostEqual(m.rc[m.z], 2.0, places=6)
        self.assertGreater(Kkt(m).stationarity(with_rc=False), 0.1)


class ScaleSuffix(unittest.TestCase):
    # Scale factors on variables, on rows, or both, as an EXPORT suffix
    # named scale: the solver reports which it received, and the answer
    # and multipliers come back in the model's units.
    CASES = [
        ("var", "USER PROVIDED VARIABLE SCALING"),
        ("con", "USER PROVIDED CONSTRAINT SCALING"),
        ("both", "USER PROVIDED VARIABLE & CONSTRAINT SCALING"),
    ]

    def test_scale_factors_reach_the_solver_and_the_answer_is_unscaled(self):
        for on, report in self.CASES:
            with self.subTest(on):
                m, point, objective = every_kind_of_row()
                m.scale = pe.Suffix(direction=pe.Suffix.EXPORT)
                if on in ("var", "both"):
                    m.scale.update([(m.x, 4.0), (m.y, 0.5), (m.z, 8.0), (m.w, 3.0)])
                if on in ("con", "both"):
                    m.scale.update([(m.eq, 2.0), (m.prod, 0.25), (m.range, 16.0), (m.loose, 3.0)])
                s = solve(with_multiplier_suffixes(m), solver(iprint=1))
                self.assertIn(report + "\n", s.log)
                self.assertEqual(s.condition, TerminationCondition.optimal, s.message)
                for name, want in point.items():
                    self.assertAlmostEqual(m.component(name).value, want, places=6, msg=name)
                self.assertAlmostEqual(pe.value(m.o), objective, places=6)
                kkt = Kkt(m)
                self.assertLess(kkt.stationarity(), 1e-6)
                self.assertEqual(kkt.sign_errors(), [])

    def test_without_the_suffix_nothing_is_scaled(self):
        m, _, _ = every_kind_of_row()
        self.assertIn("NO SCALING", solve(m, solver(iprint=1)).log)


if __name__ == "__main__":
    main()
