# A Pyomo model solved with Tessarin: the nearest point to (2, 1) within a
# budget x + y <= 2 and a disc, with the budget's multiplier read back (the
# change of the cost per unit of budget).
# Run from the repository root:  python3 examples/pyomo_budget.py [TESSARIN]
import sys

import pyomo.environ as pe

m = pe.ConcreteModel()
m.x = pe.Var(bounds=(0, None), initialize=0.0)
m.y = pe.Var(bounds=(0, None), initialize=0.0)
m.cost = pe.Objective(expr=(m.x - 2) ** 2 + (m.y - 1) ** 2)
m.budget = pe.Constraint(expr=m.x + m.y <= 2)
m.disc = pe.Constraint(expr=m.x**2 + m.y**2 <= 4)
m.dual = pe.Suffix(direction=pe.Suffix.IMPORT)

tessarin = sys.argv[1] if len(sys.argv) > 1 else "build/tessarin"
opt = pe.SolverFactory("asl:tessarin", executable=tessarin)
opt.options["eps"] = 1e-8
results = opt.solve(m)

print("termination:", results.solver.termination_condition)
print("x = %.6f, y = %.6f, cost = %.6f" % (m.x.value, m.y.value, pe.value(m.cost)))
print("dual of budget = %.6f" % m.dual[m.budget])
