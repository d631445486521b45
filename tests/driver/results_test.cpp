// The result table and the solve message.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "driver/driver.h"

namespace tess {
namespace {

TEST(SolveMessage, CarriesBannerResultAndCounts) {
  // The counts differ from one another so that a swapped pair would show in the text: entry 1
  // gives the iterations, 2 those for feasibility, and 3 to 6 the objective, constraint, gradient
  // and Hessian evaluations.
  int is[14] = {0, 12, 3, 14, 15, 13, 11};
  char buf[1024];
  Evals ev;
  solve_message(buf, sizeof buf, 0, CIntView(is, 14), 0, ev);
  EXPECT_STREQ(buf,
               "AMPL interface to Tessarin: 20040408\n: Optimal solution found\n"
               "12 iterations (3 for feasibility)\n"
               "Evals: obj = 14, constr = 15, grad = 13, Hes = 11");
  // The solve time already includes the evaluations, so the expected total is 3 + 4 = 7; the four
  // evaluation times, 4.25 together, are not added again.
  ev.t_func = 0.5;
  ev.t_constr = 0.25;
  ev.t_grad = 1.5;
  ev.t_hes = 2;
  ev.t_ampl = 3;
  ev.t_solve = 4;
  solve_message(buf, sizeof buf, 6, CIntView(is, 14), 1, ev);
  const std::string msg = buf;
  EXPECT_NE(msg.find(": Termination with iter > maxiter\n"), std::string::npos);
  EXPECT_EQ(msg.substr(msg.find("\nCPU seconds:")),
            "\nCPU seconds:\n\tfunc:\t0.5\n\tconstr:\t0.25\n\tgrad:\t1.5\n\tHes:\t2\n\tAMPL:\t3"
            "\n\tsolve:\t4 (evals + algorithm)\n\n\ttotal:\t7 (AMPL + evals + algorithm)\n");
  // A short buffer cuts the text instead of overrunning it.
  char small[20];
  // The result is the number of characters kept, 20 less one for the terminating null.
  EXPECT_EQ(solve_message(small, sizeof small, 0, CIntView(is, 14), 1, ev), 19);
  EXPECT_EQ(std::string(small), std::string(driver_banner).substr(0, 19));
}

TEST(SolveMessage, StartFailuresGetTheDriverRows) {
  struct Case { int ifail, obj_at, con_at, want; };
  for (Case c : {Case{7, 1, 0, 11}, Case{7, 2, 1, 11}, Case{7, 3, 2, 12}, Case{7, 0, 1, 12},
                 Case{7, 3, 3, 7}, Case{7, 0, 0, 7}, Case{6, 1, 1, 6}, Case{0, 1, 0, 0}}) {
    Evals ev;
    ev.obj_err_at = c.obj_at;
    ev.con_err_at = c.con_at;
    EXPECT_EQ(start_failure(c.ifail, ev), c.want) << c.ifail << " " << c.obj_at << " " << c.con_at;
  }
  for (int i = 0; i < n_solinfo; ++i)
    EXPECT_EQ(solinfo[i].values, i < 11 || i == 13 || i == stalled_row) << i;
}

TEST(SolveMessage, ResultNumbersLieInTheBandsAmplReads) {
  // The band is what AMPL and Pyomo act on: 0-99 solved, 100-199 solved
  // with a doubt, 200-299 infeasible, 300-399 unbounded, 400-499 a limit,
  // 500-599 failure.  Only a collapsed radius depends on the violation.
  struct Row { int feasible, violated; };
  const Row rows[n_solinfo] = {{0, 0},     {300, 300}, {200, 200}, {201, 201}, {100, 100},
                               {101, 202}, {400, 400}, {505, 505}, {506, 506}, {501, 501},
                               {502, 502}, {503, 503}, {504, 504}, {401, 401}, {507, 507},
                               {203, 203}};
  const double eps = 1e-6;
  for (int i = 0; i < n_solinfo; ++i) {
    EXPECT_EQ(result_num(i, 0.0, eps), rows[i].feasible) << i;
    EXPECT_EQ(result_num(i, eps, eps), rows[i].feasible) << i;
    EXPECT_EQ(result_num(i, 2 * eps, eps), rows[i].violated) << i;
  }
  // A violation that could not be measured is no feasible point.
  EXPECT_EQ(result_num(5, std::nan(""), eps), 202);
}

// ifail 0 is an optimum only at a feasible point: at an infeasible one the
// solve stopped because its step vanished, and AMPL must not read it as
// solved.
TEST(SolveMessage, ZeroStepAtAnInfeasiblePointIsNoOptimum) {
  const double eps = 1e-6;
  struct Case { int ifail; double violation; int row; };
  for (Case c : {Case{0, 0.0, 0}, Case{0, eps, 0}, Case{0, 2 * eps, stalled_row},
                 Case{0, std::nan(""), stalled_row}, Case{5, 1.0, 5}, Case{3, 1.0, 3},
                 Case{6, 1.0, 6}}) {
    EXPECT_EQ(final_row(c.ifail, c.violation, eps), c.row) << c.ifail << " " << c.violation;
  }
  EXPECT_EQ(result_num(stalled_row, 1.0, eps) / 100, 2);
}

}  // namespace
}  // namespace tess
