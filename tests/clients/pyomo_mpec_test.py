"""Complementarity models written with pyomo.mpec, which Pyomo turns into
.nl complementarity rows through its mpec.nl transformation, solved by
tessarin: the point against values worked out by hand, and every pair
checked for both sides holding with one of them tight."""

import itertools
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pyomo_client import Kkt, TerminationCondition, main, pe, solve, solver  # noqa: E402
from pyomo.mpec import Complementarity, complements  # noqa: E402


def bard1():
    """The bilevel problem bard1 with the lower level replaced by its KKT
    conditions.  The lower level min_y (y - 1)^2 + ... sits at y = 0 with
    3x - y - 3 = 0 tight (multiplier 3.5): x = 1, f = 16 + 1."""
    m = pe.ConcreteModel()
    m.x = pe.Var(bounds=(0, None), initialize=0.0)
    m.y = pe.Var(bounds=(0, None), initialize=0.0)
    m.l = pe.Var([1, 2, 3], bounds=(0, None), initialize=0.0)
    m.o = pe.Objective(expr=(m.x - 5) ** 2 + (2 * m.y + 1) ** 2)
    m.kkt = pe.Constraint(expr=2 * (m.y - 1) - 1.5 * m.x + m.l[1] - 0.5 * m.l[2] + m.l[3] == 0)
    m.c1 = Complementarity(expr=complements(3 * m.x - m.y - 3 >= 0, m.l[1] >= 0))
    m.c2 = Complementarity(expr=complements(-m.x + 0.5 * m.y + 4 >= 0, m.l[2] >= 0))
    m.c3 = Complementarity(expr=complements(-m.x - m.y + 7 >= 0, m.l[3] >= 0))
    return m, {"x": 1, "y": 0, "l[1]": 3.5, "l[2]": 0, "l[3]": 0}, 17.0


def boxed(a, b):
    """0 <= x complements x - y >= 0 with x also bounded above by 1: the
    complementarity variable carries both bounds into the stub.  Minimizing
    (x - a)^2 + (y - b)^2: on x > 0 the pair forces y = x <= 1, on x = 0 it
    leaves y <= 0."""
    m = pe.ConcreteModel()
    m.x = pe.Var(bounds=(0, 1), initialize=0.5)
    m.y = pe.Var(bounds=(0, 3), initialize=0.0)
    m.o = pe.Objective(expr=(m.x - a) ** 2 + (m.y - b) ** 2)
    m.c = Complementarity(expr=complements(m.x >= 0, m.x - m.y >= 0))
    return m


def boxed_at_the_upper_bound():
    # y = x is best at x = 1 (both 1 short of (2, 3)).
    return boxed(2, 3), {"x": 1, "y": 1}, 5.0


def boxed_inside():
    # y = x is best at x = 0.4, inside the box.
    return boxed(0.3, 0.5), {"x": 0.4, "y": 0.4}, 0.02


def fixed_partners():
    """Both complementarity variables are fixed at 0 by their bounds, so
    the solver drops both pairs and solves what is left: x >= 0.5 and
    z <= 1 as plain rows."""
    m = pe.ConcreteModel()
    m.x = pe.Var(initialize=0.0)
    m.z = pe.Var(initialize=0.0)
    m.y = pe.Var([1, 2], bounds=(0, 0), initialize=0.0)
    # y appears in the objective so that Pyomo writes a column for it.
    m.o = pe.Objective(expr=m.x**2 + (m.z - 2) ** 2 + m.y[1] + m.y[2])
    m.c1 = Complementarity(expr=complements(m.y[1] >= 0, m.x - 0.5 >= 0))
    m.c2 = Complementarity(expr=complements(m.y[2] >= 0, 1 - m.z >= 0))
    return m, {"x": 0.5, "z": 1.0}, 1.25


def pair_slacks(m):
    """For each pair, the slacks of its two sides (>= 0 when they hold)."""
    pairs = []
    for c in m.component_data_objects(Complementarity, active=True):
        sides = []
        for arg in c._args:
            lhs, rhs = arg.args
            sides.append(pe.value(rhs) - pe.value(lhs))
        pairs.append((c.name, sides))
    return pairs


class MpecModels(unittest.TestCase):
    CASES = [bard1, boxed_at_the_upper_bound, boxed_inside, fixed_partners]

    FORMS = range(1, 10)  # every form of the complementarity rows but the refused one

    def test_solutions_meet_the_hand_values_and_complementarity(self):
        for build, form in itertools.product(self.CASES, self.FORMS):
            with self.subTest(build.__name__, compl_frm=form):
                m, point, objective = build()
                s = solve(m, solver(compl_frm=form))
                self.assertEqual(s.condition, TerminationCondition.optimal, s.message)
                self.assertIn("Optimal solution found", s.message)
                for name, want in point.items():
                    var = m.find_component(name)
                    self.assertAlmostEqual(var.value, want, places=6, msg=name)
                self.assertAlmostEqual(pe.value(m.o), objective, places=6)
                for name, (s1, s2) in pair_slacks(m):
                    self.assertGreaterEqual(min(s1, s2), -1e-8, name)
                    self.assertLess(abs(min(s1, s2)), 1e-8, name)

    def test_the_multipliers_make_the_lagrangian_stationary(self):
        # The solver's rows for the pairs are folded back onto the model's
        # rows and variables; what Pyomo loads must still balance the
        # objective gradient, whatever form the rows took.  (Signs are free
        # at complementarity rows.)
        for build, form in itertools.product(self.CASES, self.FORMS):
            with self.subTest(build.__name__, compl_frm=form):
                m, _, _ = build()
                m.dual = pe.Suffix(direction=pe.Suffix.IMPORT)
                m.rc = pe.Suffix(direction=pe.Suffix.IMPORT)
                solve(m, solver(compl_frm=form))
                self.assertLess(Kkt(m).stationarity(), 1e-6)

    def test_the_complementarity_summary_or_the_dropped_pairs(self):
        m, _, _ = bard1()
        log = solve(m).log
        self.assertIn("Tessarin objective function   = 17", log)
        self.assertIn("complementarity      = 0", log)
        m, _, _ = fixed_partners()
        log = solve(m).log
        self.assertIn("2 redundant compl. constraints detected", log)
        self.assertIn("Lumora objective function   = 1.25", log)

    def test_dropped_pairs_leave_a_plain_nlp_with_its_multipliers(self):
        # The rows of the dropped pairs are ordinary rows; their duals and
        # the reduced costs of the fixed partners satisfy the conditions
        # of that NLP.
        m, _, _ = fixed_partners()
        m.dual = pe.Suffix(direction=pe.Suffix.IMPORT)
        m.rc = pe.Suffix(direction=pe.Suffix.IMPORT)
        solve(m)
        kkt = Kkt(m)
        self.assertEqual((len(kkt.vars), len(kkt.cons)), (6, 4))
        self.assertLess(kkt.stationarity(), 1e-6)
        self.assertEqual(kkt.sign_errors(), [])


if __name__ == "__main__":
    main()
