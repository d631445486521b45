// The check of a stub before the library reads it, and of what the library
// made of it: a corrupt stub is refused with the line of the fault, every
// stub of the corpus passes, in text and in binary form.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "common/corpus_stubs.h"
#include "driver/driver.h"
#include "driver/library_read.h"
#include "driver/tessarin_run.h"

extern "C" {
#include "asl.h"
}

namespace tess::testing {
namespace {

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The check of a copy of exactly the bytes given, so that a read past
// their end is one past the allocation (found by the sanitizer build), with
// the infinity infty in force.
StubFault check(const std::string& bytes, double infty = 1e20) {
  const std::unique_ptr<char[]> copy(new char[bytes.size()]);
  std::memcpy(copy.get(), bytes.data(), bytes.size());
  StubFault fault;
  check_stub(copy.get(), static_cast<long>(bytes.size()), infty, fault);
  return fault;
}

// The text with its line `line` (counted from 1) replaced by `with` (which
// may hold several lines, or none: "" drops the line).
std::string edit(const std::string& text, int line, const std::string& with) {
  std::istringstream in(text);
  std::string out;
  int k = 0;
  for (std::string l; std::getline(in, l);)
    if (++k != line)
      out += l + "\n";
    else if (!with.empty())
      out += with + "\n";
  return out;
}

// max_binding.nl: 2 variables, 1 linear constraint (C0 at line 11), an
// objective (O0, lines 13-28), x (29-31), r (32-33), b (34-36), k (37-38),
// J0 (39-41), G0 (42-44).
const fs::path fixture = data_dir() / "max_binding.nl";

TEST(StubCheck, FixtureAndItsDeepestAcceptedExpressionPass) {
  const std::string text = read_file(fixture);
  EXPECT_EQ(check(text).line, 0) << check(text).what;
  std::string chain;
  for (int k = 0; k < max_expression_depth; ++k) chain += "o16\n";
  const StubFault f = check(edit(text, 12, chain + "n0"));
  EXPECT_EQ(f.line, 0) << f.what;
}

// One corrupt line at a time: the fault is named at its line.  Each case
// is checked as it is and with blank lines behind the stub: the check takes
// the common lines by quick reads that look some way ahead, and with room
// behind every line each corrupt one meets them first, which must leave it
// to the reads that name its fault.
TEST(StubCheck, CorruptLinesAreNamedByLine) {
  const std::string text = read_file(fixture);
  std::string too_deep;
  for (int k = 0; k <= max_expression_depth; ++k) too_deep += "o16\n";
  struct Case {
    int line;
    std::string with;
    long at;
    const char* what;
  };
  const Case cases[] = {
      {1, "g12 1 1 0", 1, "12 header options; at most 9"},
      {2, " 2 -1 1 0 0", 2, "a header count is negative (-1)"},
      {2, " 2 2147483647 1 0 0", 2, "2147483647 constraints cannot be held by a file of"},
      {2, " 99999999999 1 1 0 0", 2, "a number beyond the range of an integer"},
      {2, " 0 1 1 0 0", 2, "the problem has no variables"},
      {3, " 2 1", 3, "2 nonlinear constraints exceed the 1 constraints"},
      {5, " 3 2 0", 5, "3 nonlinear variables exceed the 2 variables"},
      {8, " 3 2", 8, "3 Jacobian nonzeros exceed the 2 variable-constraint pairs"},
      {10, " 0 0 0 0 99999", 10, "99999 defined variables cannot be held"},
      // One complementarity condition announced, none in the bounds.
      {3, " 0 1 1 0", 32, "0 complementarity conditions, the header announces 1"},
      {11, "C1", 11, "constraint 1 is out of range (0..0)"},
      {11, "", 11, "'n' is not a segment letter"},
      {12, "n0\nC0\nn0", 13, "a second segment for constraint 0"},
      {13, "O0 2", 13, "objective sense 2 is neither 0 nor 1"},
      {14, "o7", 14, "o7 is not an operator"},
      {14, "o57", 14, "o57 is an operator the library cannot evaluate"},
      {14, "o54\n-3", 15, "operator o54 with -3 operands"},
      {14, "o54\n0", 15, "operator o54 with 0 operands"},
      {12, too_deep + "n0", 12 + max_expression_depth, "an expression nested deeper than"},
      {19, "v2", 19, "variable 2 is neither a variable nor a defined variable given before"},
      {19, "x0", 19, "'x' does not start an expression item"},
      {19, "v12345678901", 19, "a number beyond the range of an integer"},
      {29, "x3", 29, "3 primal start values for 2 items"},
      // A duplicated line shifts the rest: the next record is no segment.
      {30, "0 0\n0 0", 32, "'1' is not a segment letter"},
      {33, "7 1", 33, "'7' is not a bound type"},
      {35, "5 0 1", 35, "a complementarity bound on a variable"},
      {35, "0 -1 nan", 35, "a bound that is not a number"},
      {35, "2 1e999", 35, "a lower bound at or above infty (1e+20)"},
      {35, "4 1e20", 35, "a lower bound at or above infty (1e+20)"},
      {33, "0 -inf -2.5e21", 33, "an upper bound at or below -infty (-1e+20)"},
      {20, "nnan", 20, "a constant that is not a number"},
      {37, "k2", 37, "2 column counts for 2 variables"},
      {38, "3", 38, "column count 3 is not between 0 and 2"},
      {39, "J0 3", 39, "3 Jacobian entries in one row"},
      {40, "-1 1", 40, "variable -1 is out of range (0..1)"},
      {40, "5 1", 40, "variable 5 is out of range (0..1)"},
      {41, "0 1", 41, "variable 0 appears twice among the Jacobian entries"},
      {38, "2", 41, "more entries in Jacobian column 1 than its column count"},
      {40, "0 nan", 40, "a coefficient that is not a finite number"},
      {40, "0 -1.5.2", 40, "a number is missing or malformed"},
      {42, "G1 2", 42, "objective 1 is out of range (0..0)"},
      {44, "1 0\nG0 1\n0 1", 45, "a second segment for gradient of objective 0"},
      {44, "1 0\nF0 0 1 f", 45, "function 0 is out of range"},
      {44, "1 0\nS4 1 scale\n5 1.5", 46, "suffix item 5 is out of range (0..1)"},
  };
  for (const Case& c : cases) {
    for (const std::string& behind : {std::string(), std::string(100, '\n')}) {
      const StubFault f = check(edit(text, c.line, c.with) + behind);
      EXPECT_EQ(f.line, c.at) << c.what << ": " << f.what;
      EXPECT_FALSE(f.byte);
      EXPECT_NE(std::string(f.what).find(c.what), std::string::npos) << f.what;
    }
  }
}

// A bound lies beyond infinity by the infty in force.
TEST(StubCheck, BoundsAreJudgedAgainstTheInfinityInForce) {
  const std::string text = edit(read_file(fixture), 35, "2 50");
  EXPECT_EQ(check(text).line, 0) << check(text).what;
  const StubFault f = check(text, 10.0);
  EXPECT_EQ(f.line, 35);
  EXPECT_STREQ(f.what, "a lower bound at or above infty (10)");
}

// Cut at every byte: a stub cut inside a line is refused at a line of the
// file (the fixture's numbers have one digit, so no cut leaves a shorter
// number); only the whole stub without its last line end passes, since
// every other cut leaves a segment or an announced count incomplete.  No
// cut reads past the end.
TEST(StubCheck, EveryPrefixEndsCleanly) {
  const std::string text = read_file(fixture);
  const long lines = static_cast<long>(std::count(text.begin(), text.end(), '\n'));
  for (size_t len = 1; len < text.size(); ++len) {
    const StubFault f = check(text.substr(0, len));
    EXPECT_EQ(f.line != 0, len != text.size() - 1) << len;
    EXPECT_TRUE(f.line >= 0 && f.line <= lines + 1) << len << ": " << f.what;
  }
  const StubFault f = check("");
  EXPECT_EQ(f.line, 1);
  EXPECT_STREQ(f.what, "the file is empty");
}

TEST(StubCheck, MissingExpressionSegmentsAreRefused) {
  // Without its C or O segment the library leaves the body unset and the
  // first evaluation dereferences it.
  const std::string text = read_file(fixture);
  std::string no_con = edit(edit(text, 12, ""), 11, "");
  StubFault f = check(no_con);
  EXPECT_EQ(f.line, 42);
  EXPECT_STREQ(f.what, "the file ends without the expression of constraint 0");
  std::string no_obj = text;
  for (int k = 28; k >= 13; --k) no_obj = edit(no_obj, k, "");
  f = check(no_obj);
  EXPECT_STREQ(f.what, "the file ends without the expression of objective 0");
}

TEST(StubCheck, ArrayLengthsBeyondAnIntAreFound) {
  struct Case {
    long n, m, ncc, nnz;
    bool fits;
  };
  for (const Case& c : {Case{2, 0, 0, 2, true}, Case{2, 2147483647, 0, 0, false},
                        Case{100000, 100000, 1000, 3000000, true},
                        Case{10, 10, 200000000, 20, false}, Case{1, 1, 0, 2147483647, false}})
    EXPECT_EQ(largest_array(c.n, c.m, c.ncc, c.nnz) <= INT_MAX, c.fits) << c.m << " " << c.ncc;
}

// A stub read by the library with the driver's reader, for the checks of
// what the library made of it.
class LibraryStub {
 public:
  explicit LibraryStub(const fs::path& nl) {
    saved_ = cur_ASL;
    asl_ = ASL_alloc(ASL_read_pfgh);
    FILE* f = jac0dim_ASL(asl_, nl.c_str(), static_cast<ftnlen>(nl.string().size()));
    pfgh_read_ASL(asl_, f, ASL_findgroups);
  }
  ~LibraryStub() {
    ASL_free(&asl_);
    cur_ASL = saved_;
  }
  LibraryStub(const LibraryStub&) = delete;
  LibraryStub& operator=(const LibraryStub&) = delete;
  ASL* asl() { return asl_; }

 private:
  ASL* asl_ = nullptr;
  ASL* saved_ = nullptr;
};

TEST(StubCheck, StructureOfTheLibrarysJacobianIsChecked) {
  struct Case {
    int first, second;
    const char* what;
  };
  for (const Case& c :
       {Case{-1, 1, "names a variable outside 1..n (0)"}, Case{0, 0, "names a variable twice (1)"},
        Case{0, 2, "names a variable outside 1..n (3)"}}) {
    LibraryStub stub(fixture);
    ASSERT_EQ(check_structure(stub.asl(), "max_binding"), 0);
    cgrad* cg = stub.asl()->i.Cgrad_[0];
    ASSERT_TRUE(cg != nullptr && cg->next != nullptr);
    cg->varno = c.first;
    cg->next->varno = c.second;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(check_structure(stub.asl(), "max_binding"), 1);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(std::string("max_binding.nl: the Jacobian row of constraint 1 ") + c.what),
              std::string::npos)
        << err;
  }
  LibraryStub stub(fixture);
  stub.asl()->i.Ograd_[0]->varno = 7;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(check_structure(stub.asl(), "max_binding"), 1);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                "the gradient of objective 1 names a variable outside 1..n (8)"),
            std::string::npos);
}

TEST(StubCheck, HessianStructureFaultsNameTheColumn) {
  // Three columns; the good triangle holds (1,1), (1,2), (2,2), (3,3).
  struct Case {
    std::vector<int> starts, rows;
    int fault;
  };
  for (const Case& c :
       {Case{{1, 2, 4, 5}, {1, 1, 2, 3}, 0}, Case{{1, 2, 4, 5}, {1, 2, 2, 3}, 2},  // a row twice
        Case{{1, 2, 4, 5}, {1, 2, 1, 3}, 2},                                       // rows falling
        Case{{1, 2, 4, 5}, {1, 1, 3, 3}, 2},   // below the diagonal
        Case{{1, 2, 4, 5}, {1, 1, 2, 0}, 3},   // row 0
        Case{{1, 2, 1, 5}, {1, 1, 2, 3}, 2},   // starts falling
        Case{{1, 2, 4, 6}, {1, 1, 2, 3}, 1}})  // not spanning nnz
    EXPECT_EQ(hessian_fault(c.starts.data(), c.rows.data(), 3, 4), c.fault);
}

// Corrupt corpus stubs that ended in a crash of ours: an int overflow of
// the array lengths (jensmp with a constraint count of 2147483647), a
// factorization start-up that never ended (lakes with a Jacobian column
// index of -1), and three found by fuzzing: two that wrote before the
// start of the restoration QP's step, cresc4 with a constraint's lower
// bound of 2.2e23 (a digit string grown inside the number) and haldmads with
// an upper bound of "-0.49658530E7914095", which reads as -inf; and the
// binary form of bt1 with a power turned into o55, integer division, whose
// evaluation in the library jumps to address 55.
TEST(StubCheck, CorruptStubsThatCrashedAreRefusedWithoutASolve) {
  struct Case {
    const char* stub;
    const char* message;
  };
  for (const Case& c :
       {Case{"jensmp_many_rows",
             "jensmp_many_rows.nl line 2: 2147483647 constraints cannot be "
             "held by a file of 989 bytes"},
        Case{"lakes_column_minus_one",
             "lakes_column_minus_one.nl line 1129: variable -1 is out of range (0..89)"},
        Case{"fuzz_lower_bound_beyond_infty",
             "fuzz_lower_bound_beyond_infty.nl line 344: a lower bound at or above infty (1e+20)"},
        Case{"fuzz_upper_bound_minus_inf",
             "fuzz_upper_bound_minus_inf.nl line 812: an upper bound at or below -infty (-1e+20)"},
        Case{"fuzz_binary_unevaluated_operator",
             "fuzz_binary_unevaluated_operator.nl byte 613: o55 is an operator the library "
             "cannot evaluate"}}) {
    ScratchDir dir;
    const std::string stub = dir.add_stub(data_dir() / (std::string(c.stub) + ".nl"));
    const RunResult r = run_tessarin(dir, stub + " -AMPL");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("objective function"), std::string::npos) << r.output;
    EXPECT_FALSE(dir.has(stub + ".sol"));
  }
}

// Stubs that pass the check and reached faults of the solver, which now end
// as defined results with a solution file.  csfi1 with the range of a
// nonlinear row reversed ([200, 2]), found by fuzzing: the restoration's
// feasibility LP returned without an active set and the phase stepped on
// from it, writing before the start of the step; it now ends with the QP
// solver's unexpected result.  The binary form of degenlpb with
// coefficients from 1e-70 to 1e175: a steepest-edge weight underflows to
// zero and reads as a basis member, one more than the list has places for;
// it ends as an internal inconsistency does, with the message on standard
// output and the abandoned row in the solution file.  The fresh
// factorization that meets it is that of the iteration's first QP after a
// linear-feasibility LP (initlin=0); the QP of initlin=1 hands its factors
// on, and the iteration never factorizes afresh; there its steps vanish at
// a point that violates the rows by 0.03, which is no optimum.  haldmads with one
// constant of a nonlinear row set to 1e308 (a mutant of the mutation test):
// after a restoration the SQP method put back a remembered active set that
// a later QP had left, and the mode-4 warm start then solved with factors
// of another basis, reading outside them; the list put back is now
// factorized afresh and the solve ends on its evaluation errors.
TEST(StubCheck, SolverFaultsBehindCheckedStubsEndAsDefinedResults) {
  struct Case {
    const char* stub;
    const char* options;
    const char* output;
    const char* result;  // the solve message's result
  };
  for (const Case& c :
       {Case{"fuzz_nonlinear_range_reversed", "", "Lumora objective function", solinfo[8].msg},
        Case{"fuzz_binary_weight_underflow", " initlin=0",
             "malfunction in start_up: more members than places", solinfo[abandoned_row].msg},
        Case{"fuzz_binary_weight_underflow", "", "constraint violation = 0.0294961",
             solinfo[stalled_row].msg},
        Case{"fuzz_binary_huge_vertical_steps", "", "Lumora objective function",
             solinfo[2].msg},
        Case{"haldmads_constant_1e308", "", "Lumora objective function", solinfo[7].msg}}) {
    ScratchDir dir;
    const std::string stub = dir.add_stub(data_dir() / (std::string(c.stub) + ".nl"));
    const RunResult r = run_tessarin(dir, stub + " -AMPL" + c.options, "timeout 120");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find(c.output), std::string::npos) << r.output;
    ASSERT_TRUE(dir.has(stub + ".sol")) << c.stub;
    const std::string message = read_solved_stub(dir, stub).message;
    EXPECT_NE(message.find(c.result), std::string::npos) << c.stub;
    // An abandoned solve tells AMPL why.
    if (c.result == solinfo[abandoned_row].msg) {
      EXPECT_NE(message.find(c.output), std::string::npos) << message;
    }
  }
}

// The binary form of a stub, written by the library's own writer into dir;
// returns its stub name.
std::string write_binary(const ScratchDir& dir, const fs::path& nl) {
  const std::string out = "bin_" + nl.stem().string();
  const RunResult r =
      run_program(dir, "nl_binary", "'" + (nl.parent_path() / nl.stem()).string() + "' " + out);
  EXPECT_EQ(r.status, 0) << r.output;
  return out;
}

TEST(StubCheck, BinaryStubFaultsAreNamedByByte) {
  ScratchDir dir;
  const std::string bin = read_file(dir.path / (write_binary(dir, fixture) + ".nl"));
  ASSERT_EQ(bin[0], 'b');
  EXPECT_EQ(check(bin).line, 0) << check(bin).what;
  StubFault f = check(bin.substr(0, bin.size() - 3));
  EXPECT_TRUE(f.byte);
  EXPECT_STREQ(f.what, "the file ends inside a number");
  // The first segment starts after the ten header lines.
  size_t body = 0;
  for (int k = 0; k < 10; ++k) body = bin.find('\n', body) + 1;
  std::string bad = bin;
  bad[body] = 'Q';
  f = check(bad);
  EXPECT_TRUE(f.byte);
  EXPECT_EQ(f.line, static_cast<long>(body));
  EXPECT_STREQ(f.what, "'Q' is not a segment letter");
  // Arithmetic of another byte order, which the check cannot read.
  std::string other = edit(bin.substr(0, body), 6, " 0 0 2 1") + bin.substr(body);
  f = check(other);
  EXPECT_EQ(f.line, 6);
  EXPECT_FALSE(f.byte);
}

// Every corpus stub passes the check, and so does its binary form.
class CorpusStubCheck : public ::testing::TestWithParam<std::string> {};

TEST_P(CorpusStubCheck, TextAndBinaryFormsPass) {
  if (GetParam().empty()) GTEST_SKIP() << "corpus not present";
  const fs::path nl = corpus_dir() / (GetParam() + ".nl");
  StubFault f = check(read_file(nl));
  EXPECT_EQ(f.line, 0) << f.what;
  ScratchDir dir;
  f = check(read_file(dir.path / (write_binary(dir, nl) + ".nl")));
  EXPECT_EQ(f.line, 0) << f.what;
}

std::vector<std::string> corpus_stubs() {
  std::vector<std::string> all;
  for (const char* kind : {"nlp", "mpec"})
    for (const std::string& s : stub_names(corpus_dir() / kind, ""))
      if (!s.empty()) all.push_back(std::string(kind) + "/" + s);
  if (all.empty()) all.push_back("");
  return all;
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusStubCheck, ::testing::ValuesIn(corpus_stubs()),
                         stub_test_name);

// A binary stub solves to the very same result as its text form: the
// library reads the same numbers from both.
TEST(StubCheck, BinaryStubsSolveAsTheirTextForms) {
  // Scale suffixes, restoration, and complementarity pairs (which the
  // binary writer puts back itself) among them.
  std::vector<fs::path> stubs = {data_dir() / "max_binding.nl", data_dir() / "scaled3.nl",
                                 data_dir() / "restoration_discs.nl",
                                 data_dir() / "mpec_nonlin.nl"};
  for (const char* name : {"nlp/hs065", "nlp/lakes", "nlp/hs100", "mpec/bard1", "mpec/ex9.1.2"})
    if (fs::exists(corpus_dir() / (std::string(name) + ".nl")))
      stubs.push_back(corpus_dir() / (std::string(name) + ".nl"));
  for (const fs::path& nl : stubs) {
    ScratchDir dir;
    const std::string bin = write_binary(dir, nl);
    const std::string stub = dir.add_stub(nl);
    const RunResult rt = run_tessarin(dir, stub + " -AMPL"), rb = run_tessarin(dir, bin + " -AMPL");
    ASSERT_EQ(rt.status, 0) << rt.output;
    ASSERT_EQ(rb.status, 0) << rb.output;
    // AMPL gets a binary solution file for a binary stub.
    const StubData text = read_solved_stub(dir, stub), binary = read_solved_stub(dir, bin);
    ASSERT_FALSE(text.message.empty()) << nl;
    EXPECT_EQ(binary.message, text.message) << nl;
    EXPECT_FALSE(text.x.empty()) << nl;
    EXPECT_EQ(binary.x, text.x) << nl;
    EXPECT_EQ(binary.y, text.y) << nl;
  }
}

}  // namespace
}  // namespace tess::testing
