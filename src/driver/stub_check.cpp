// The check of a stub before the AMPL library reads it.  The library trusts
// the header's counts: it allocates by them before reading the body and
// indexes its arrays by the numbers the body holds, so a count larger than
// the file, an index beyond the header's ranges or a missing expression
// segment makes it write out of bounds or take all memory.  One pass over
// the bytes checks every count and index against the header and against
// the file's size; nothing is evaluated.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "driver/driver.h"

namespace tess {

namespace {

// Native arithmetic code of a binary stub (little-endian IEEE): the only
// one whose numbers the check can read without swapping bytes.
constexpr long native_arith = 1;

// Fewest bytes of one entry in the body (a bound, a Jacobian entry, an
// expression operand...), text and binary: the basis of the size tests.
struct Sizes {
  long bound, term, operand, body, defined, func;
};
constexpr Sizes text_sizes{2, 4, 2, 6, 9, 9};
constexpr Sizes binary_sizes{1, 12, 3, 8, 16, 18};

// Where a real number of the stub lies against a limit L > 0: within
// (-L, L), at or above L, at or below -L, or not a number at all.
enum class Kind { within, above, below, not_a_number };

// A limit with the largest power of ten not above it, which decides most
// plain decimals without converting them.
struct Limit {
  double value;
  long digits;
};
Limit limit_of(double value) {
  return {value, std::isfinite(value) ? static_cast<long>(std::floor(std::log10(value))) : 308};
}
const Limit finite_limit = limit_of(HUGE_VAL);

Kind kind_of(double v, const Limit& limit) {
  if (std::isnan(v)) return Kind::not_a_number;
  if (v >= limit.value) return Kind::above;
  return v <= -limit.value ? Kind::below : Kind::within;
}

// The counts of the ten header lines.
struct Header {
  bool binary = false;
  long n_var = 0, n_con = 0, n_obj = 0, nranges = 0, n_eqn = 0, n_lcon = 0;
  long nlc = 0, nlo = 0, nlincc = 0, nlcc = 0, ndcc = 0, nzlb = 0;
  long nlnc = 0, lnc = 0;
  long nlvc = 0, nlvo = 0, nlvb = 0;
  long nwv = 0, nfunc = 0, arith = 0, flags = 0;
  long nbv = 0, niv = 0, nlvbi = 0, nlvci = 0, nlvoi = 0;
  long nzc = 0, nzo = 0;
  long maxrownamelen = 0, maxcolnamelen = 0;
  long comb = 0, comc = 0, como = 0, comc1 = 0, como1 = 0;
  long ncom() const { return comb + comc + como + comc1 + como1; }
  long n_cc() const { return nlincc + nlcc; }  // linear and nonlinear complementarities
};

// The bytes of a stub with a position: the line (text) or byte offset
// (binary body) of what is being read, and the first fault found (a read
// that fails records it and returns false; later faults are not kept).
class Reader {
 public:
  Reader(const char* data, long size, StubFault& fault) : d_(data), size_(size), fault_(fault) {}

  void enter_binary() { binary_ = true; }
  bool binary() const { return binary_; }
  long size() const { return size_; }
  long remaining() const { return size_ - pos_; }
  bool at_end() const { return pos_ >= size_; }

  // Records the fault at the current place (the start of the item being
  // read in a binary body); returns false.
  bool fail(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list ap;
    va_start(ap, format);
    record(binary_ ? mark_ : line_, format, ap);
    va_end(ap);
    return false;
  }
  // The same for a fault that belongs to an earlier place (a value of here()).
  bool fail_at(long where, const char* format, ...) __attribute__((format(printf, 3, 4))) {
    va_list ap;
    va_start(ap, format);
    record(where, format, ap);
    va_end(ap);
    return false;
  }
  // The place of what comes next: its line, or in a binary body its offset.
  long here() const { return binary_ ? pos_ : line_; }
  // The place of the end of the file: its last line, or its size.
  long last() const {
    if (binary_) return size_;
    return size_ > 0 && d_[size_ - 1] == '\n' ? line_ - 1 : line_;
  }

  // The first byte of a record: a segment letter, a bound type or the kind
  // of an expression item.
  bool letter(char& c, const char* inside) {
    mark_ = pos_;
    if (at_end()) return fail("the file ends inside %s", inside);
    c = d_[pos_++];
    return true;
  }

  // A text bound type stands alone before its numbers.
  bool delimited() {
    if (binary_ || delimiter_follows()) return true;
    return fail("a bound type is followed by '%c'", d_[pos_]);
  }

  // Whether only blank space is left (the end of a text stub).
  bool only_blanks_left() const {
    if (binary_) return at_end();
    for (long k = pos_; k < size_; ++k)
      if (!is_space(d_[k])) return false;
    return true;
  }

  bool integer(long& v) { return binary_ ? fixed(v, 4) : text_integer(v); }
  bool short_integer(long& v) { return binary_ ? fixed(v, 2) : text_integer(v); }

  // A real number; only where it lies against the limit matters to the
  // check (against finite_limit: whether it is a finite number).
  bool real(Kind& kind, const Limit& limit = finite_limit) {
    if (!binary_) return text_real(kind, limit);
    if (remaining() < 8) return fail("the file ends inside a number");
    double v;
    std::memcpy(&v, d_ + pos_, 8);
    pos_ += 8;
    kind = kind_of(v, limit);
    return true;
  }

  // A name or string of a known length: text "len:chars" of a string
  // constant, binary a length then the bytes.
  bool counted_bytes(bool colon) {
    long len = 0;
    if (!integer(len)) return false;
    if (!binary_ && colon && (at_end() || d_[pos_++] != ':'))
      return fail("a string constant lacks the ':' after its length");
    if (len < 0 || len > remaining())
      return fail("a string of %ld bytes does not fit in the file", len);
    for (long k = pos_; k < pos_ + len; ++k)
      if (d_[k] == '\n') ++line_;
    pos_ += len;
    return true;
  }

  // A name that ends the line of a text segment header, or a counted one.
  bool name() {
    if (binary_) return counted_bytes(false);
    skip_blanks();
    if (at_end() || d_[pos_] == '\n' || d_[pos_] == '\r') return fail("a name is missing");
    return true;
  }

  // Whether an integer comes before the end of the text line (optional
  // header fields).
  bool integer_follows() {
    skip_blanks();
    if (at_end()) return false;
    const char c = d_[pos_];
    return (c >= '0' && c <= '9') || c == '-' || c == '+';
  }

  // Quick reads of the commonest text lines, whole and well formed: an
  // integer "<digits>", an expression item "<letter><digits>" or
  // "n<decimal>", a pair "<digits> <decimal>" (a linear term, a start
  // value), with at most nine digits to an integer and decimals of the
  // plain form [-]digits[.digits] (so finite).  The caller walks the lines
  // with a cursor, checks what each holds, and hands the cursor back before
  // the first line that it or a quick read declines: the general reads
  // then take that line and name its faults, as they take the last lines
  // of the file and every line of a binary body.
  struct Cursor {
    const char* p;    // the start of the next line
    const char* end;  // of the file (of the text part: p in a binary body)
    long line;        // the number of the next line
    // Whether the quick reads may look at the next line: each looks at
    // most quick_reach bytes ahead.
    bool room() const { return end - p >= quick_reach; }
    // Passes the line whose newline is at nl.
    void pass(const char* nl) {
      p = nl + 1;
      ++line;
    }
  };
  Cursor quick_begin() const { return {d_ + pos_, binary_ ? d_ + pos_ : d_ + size_, line_}; }
  void quick_end(const Cursor& c) {
    pos_ = c.p - d_;
    line_ = c.line;
  }
  // Each gives the place of the line's newline, or nullptr for a line of
  // another form.
  static const char* integer_line(const char* p, long& v) { return newline(quick_digits(p, v)); }
  static const char* item_line(const char* p, char& kind, long& v) {
    kind = *p;
    return newline(kind == 'n' ? quick_decimal(p + 1) : quick_digits(p + 1, v));
  }
  static const char* pair_line(const char* p, long& i) {
    const char* q = quick_digits(p, i);
    return q != nullptr && *q == ' ' ? newline(quick_decimal(q + 1)) : nullptr;
  }

  // The end of a text record: what follows on the line is a comment.
  void end_record() {
    if (binary_) return;
    if (pos_ < size_ && d_[pos_] == '\n') {
      ++pos_;
      ++line_;
      return;
    }
    const void* nl = std::memchr(d_ + pos_, '\n', static_cast<size_t>(size_ - pos_));
    if (nl == nullptr) {
      pos_ = size_;
      return;
    }
    pos_ = static_cast<const char*>(nl) - d_ + 1;
    ++line_;
  }

 private:
  void record(long where, const char* format, va_list ap) {
    if (fault_.line != 0) return;
    fault_.line = where;
    fault_.byte = binary_;
    std::vsnprintf(fault_.what, sizeof fault_.what, format, ap);
  }
  void skip_blanks() {
    while (pos_ < size_ && (d_[pos_] == ' ' || d_[pos_] == '\t')) ++pos_;
  }
  static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
  static bool ends_token(char c) { return is_space(c) || c == '#'; }
  bool delimiter_follows() const { return at_end() || ends_token(d_[pos_]) || d_[pos_] == ':'; }
  bool fixed(long& v, int bytes) {
    if (remaining() < bytes) return fail("the file ends inside a number");
    if (bytes == 4) {
      int32_t i;
      std::memcpy(&i, d_ + pos_, 4);
      v = i;
    } else {
      int16_t s;
      std::memcpy(&s, d_ + pos_, 2);
      v = s;
    }
    pos_ += bytes;
    return true;
  }
  static bool is_digit(char c) { return c >= '0' && c <= '9'; }
  // The quick reads look this far ahead without a test of the length.
  static constexpr long quick_reach = 64;
  static const char* newline(const char* p) { return p != nullptr && *p == '\n' ? p : nullptr; }
  // The end of an integer of one to nine digits at p (so within an int)
  // and its value v, or nullptr.
  static const char* quick_digits(const char* p, long& v) {
    const char* first = p;
    long value = 0;
    for (; is_digit(*p) && p - first < 9; ++p) value = value * 10 + (*p - '0');
    v = value;
    return p == first ? nullptr : p;
  }
  // The end of a decimal [-]digits[.digits] at p, with at most nine digits
  // before the point and 40 after it, or nullptr.
  static const char* quick_decimal(const char* p) {
    if (*p == '-') ++p;
    const char* first = p;
    while (is_digit(*p) && p - first < 9) ++p;
    if (p == first) return nullptr;
    if (*p != '.') return p;
    first = ++p;
    while (is_digit(*p) && p - first < 40) ++p;
    return p;
  }
  bool text_integer(long& v) {
    if (pos_ >= size_ || !is_digit(d_[pos_])) skip_blanks();
    long k = pos_;
    const bool neg = k < size_ && d_[k] == '-';
    if (k < size_ && (d_[k] == '-' || d_[k] == '+')) ++k;
    long value = 0;
    const long first = k;
    for (; k < size_ && is_digit(d_[k]) && k - first < 10; ++k) value = value * 10 + (d_[k] - '0');
    if (k == first) return fail("an integer is missing");
    if ((k < size_ && is_digit(d_[k])) || value > INT_MAX)
      return fail("a number beyond the range of an integer");
    pos_ = k;
    if (!delimiter_follows()) return fail("an integer is followed by '%c'", d_[pos_]);
    v = neg ? -value : value;
    return true;
  }
  // Most numbers of a text stub are plain decimals whose kind shows in their
  // digits; strtod, several times slower than the whole walk, decides the
  // rest (nan, inf, hexadecimal, huge exponents).
  bool text_real(Kind& kind, const Limit& limit) {
    if (pos_ >= size_ || !is_digit(d_[pos_])) skip_blanks();
    long magnitude = 0;
    const long plain = plain_decimal(d_ + pos_, size_ - pos_, magnitude);
    if (plain > 0 && magnitude <= limit.digits) {
      kind = Kind::within;
      pos_ += plain;
      return true;
    }
    long len = 0;
    while (pos_ + len < size_ && len < 72 && !ends_token(d_[pos_ + len])) ++len;
    char buf[73];
    std::memcpy(buf, d_ + pos_, static_cast<size_t>(len));
    buf[len] = '\0';
    char* end = nullptr;
    const double v = std::strtod(buf, &end);
    if (len == 0 || end != buf + len) return fail("a number is missing or malformed");
    kind = kind_of(v, limit);
    pos_ += len;
    return true;
  }
  // The length of the plain decimal that starts the token at t (n bytes
  // left): [sign] digits [. digits] [e [sign] digits], at least one mantissa
  // digit, a magnitude far from overflow; 0 for any other token.  Its value
  // lies below 10^magnitude.
  static long plain_decimal(const char* t, long n, long& magnitude) {
    long k = 0, before_point = 0, digits = 0;
    if (k < n && (t[k] == '-' || t[k] == '+')) ++k;
    for (; k < n && is_digit(t[k]); ++k) ++before_point;
    digits = before_point;
    if (k < n && t[k] == '.')
      for (++k; k < n && is_digit(t[k]); ++k) ++digits;
    if (digits == 0) return 0;
    long exponent = 0;
    if (k < n && (t[k] == 'e' || t[k] == 'E')) {
      ++k;
      const bool neg = k < n && t[k] == '-';
      if (k < n && (t[k] == '-' || t[k] == '+')) ++k;
      const long first = k;
      for (; k < n && is_digit(t[k]) && k - first < 6; ++k) exponent = exponent * 10 + (t[k] - '0');
      if (k == first) return 0;
      if (neg) exponent = -exponent;
    }
    if (k < n && !ends_token(t[k])) return 0;
    magnitude = before_point + exponent;
    return magnitude < 300 ? k : 0;
  }

  const char* d_;
  long size_, pos_ = 0, mark_ = 0, line_ = 1;
  bool binary_ = false;
  StubFault& fault_;
};

// Reads the integers of one header line into `fields`: the first
// `required` must be there, the others are read when present; the rest of
// the line is a comment.
bool header_line(Reader& in, int required, std::initializer_list<long*> fields) {
  int k = 0;
  for (long* f : fields) {
    if (k >= required && !in.integer_follows()) break;
    if (!in.integer(*f)) return false;
    if (*f < 0) return in.fail("a header count is negative (%ld)", *f);
    ++k;
  }
  in.end_record();
  return true;
}

// The ten header lines, text in both formats.
bool read_header(Reader& in, Header& h) {
  char kind = 0;
  if (!in.letter(kind, "the header")) return false;
  if (kind != 'g' && kind != 'b')
    return in.fail("not a stub: it starts with neither 'g' (text) nor 'b' (binary)");
  h.binary = kind == 'b';
  long nopt = 0, option = 0;
  if (!in.integer(nopt)) return false;
  if (nopt < 0 || nopt > 9) return in.fail("%ld header options; at most 9 are possible", nopt);
  for (long k = 0; k < nopt; ++k)
    if (!in.integer(option)) return false;
  in.end_record();
  return header_line(in, 5, {&h.n_var, &h.n_con, &h.n_obj, &h.nranges, &h.n_eqn, &h.n_lcon}) &&
         header_line(in, 2, {&h.nlc, &h.nlo, &h.nlincc, &h.nlcc, &h.ndcc, &h.nzlb}) &&
         header_line(in, 2, {&h.nlnc, &h.lnc}) && header_line(in, 3, {&h.nlvc, &h.nlvo, &h.nlvb}) &&
         header_line(in, 3, {&h.nwv, &h.nfunc, &h.arith, &h.flags}) &&
         header_line(in, 5, {&h.nbv, &h.niv, &h.nlvbi, &h.nlvci, &h.nlvoi}) &&
         header_line(in, 2, {&h.nzc, &h.nzo}) &&
         header_line(in, 2, {&h.maxrownamelen, &h.maxcolnamelen}) &&
         header_line(in, 5, {&h.comb, &h.comc, &h.como, &h.comc1, &h.como1});
}

// A count of entries that each take at least `bytes` bytes of the file.
bool fits(Reader& in, long line, long count, long bytes, const char* what) {
  if (count <= in.size() / bytes) return true;
  return in.fail_at(line, "%ld %s cannot be held by a file of %ld bytes", count, what, in.size());
}

bool within(Reader& in, long line, long part, const char* what, long whole, const char* of) {
  if (part <= whole) return true;
  return in.fail_at(line, "%ld %s exceed the %ld %s", part, what, whole, of);
}

// The header's counts against the file's size and against each other.
bool check_header(Reader& in, const Header& h) {
  const Sizes& z = h.binary ? binary_sizes : text_sizes;
  if (h.n_var == 0) return in.fail_at(2, "the problem has no variables");
  if (h.binary && h.arith != 0 && h.arith != native_arith)
    return in.fail_at(6, "binary stub of arithmetic kind %ld, not this machine's (%ld)", h.arith,
                      native_arith);
  return fits(in, 2, h.n_var, z.bound, "variables") &&
         fits(in, 2, h.n_con, z.body, "constraints") &&
         fits(in, 2, h.n_obj, z.body, "objectives") &&
         fits(in, 2, h.n_lcon, z.body, "logical constraints") &&
         within(in, 2, h.nranges + h.n_eqn, "ranges and equations", h.n_con, "constraints") &&
         within(in, 3, h.nlc, "nonlinear constraints", h.n_con, "constraints") &&
         within(in, 3, h.nlo, "nonlinear objectives", h.n_obj, "objectives") &&
         within(in, 3, h.n_cc(), "complementarity conditions", h.n_con, "constraints") &&
         within(in, 3, h.ndcc, "double-sided complementarities", h.n_cc(),
                "complementarity conditions") &&
         within(in, 3, h.nzlb, "complemented variables with a zero bound", h.n_cc(),
                "complementarity conditions") &&
         within(in, 4, h.nlc + h.nlnc + h.lnc, "nonlinear and network constraints", h.n_con,
                "constraints") &&
         within(in, 5, std::max(h.nlvc, h.nlvo), "nonlinear variables", h.n_var, "variables") &&
         within(in, 5, h.nlvb, "variables nonlinear in both", std::min(h.nlvc, h.nlvo),
                "nonlinear variables of the smaller kind") &&
         within(in, 6, h.nwv, "network variables", h.n_var, "variables") &&
         fits(in, 6, h.nfunc, z.func, "imported functions") &&
         within(in, 7, h.nbv + h.niv + h.nlvbi + h.nlvci + h.nlvoi, "discrete variables", h.n_var,
                "variables") &&
         within(in, 7, h.nlvbi, "discrete variables nonlinear in both", h.nlvb,
                "variables nonlinear in both") &&
         within(in, 7, h.nlvci, "discrete variables nonlinear in constraints", h.nlvc,
                "variables nonlinear in constraints") &&
         within(in, 7, h.nlvoi, "discrete variables nonlinear in objectives", h.nlvo,
                "variables nonlinear in objectives") &&
         within(in, 8, h.nzc, "Jacobian nonzeros", h.n_var * h.n_con,
                "variable-constraint pairs") &&
         within(in, 8, h.nzo, "gradient nonzeros", h.n_var * h.n_obj, "variable-objective pairs") &&
         fits(in, 8, h.nzc, z.term, "Jacobian nonzeros") &&
         fits(in, 8, h.nzo, z.term, "gradient nonzeros") &&
         fits(in, 10, h.ncom(), z.defined, "defined variables");
}

// Operand counts of the operators, by the number after 'o': 1, 2 or 3;
// nary when a count follows, piecewise for a piecewise-linear term (a
// count of slopes, then breakpoints and slopes, then its argument); 0 for
// a number that is no operator; unevaluated for the four the library reads
// but cannot evaluate (integer division, precision, round, trunc: their
// evaluation jumps to an address made of the operator's number).
constexpr int nary = -1, piecewise = -2, unevaluated = -3;
constexpr int n_operators = 79;
constexpr int u = unevaluated;
// clang-format off
constexpr int arity[n_operators] = {
    2, 2, 2, 2, 2, 2, 2, 0, 0, 0,                // 0: + - * / mod ^ less
    0, nary, nary, 1, 1, 1, 1, 0, 0, 0,          // 10: min max floor ceil abs neg
    2, 2, 2, 2, 2, 0, 0, 0, 2, 2,                // 20: or and < <= = >= >
    2, 0, 0, 0, 1, 3, 0, 1, 1, 1,                // 30: != not if tanh tan sqrt
    1, 1, 1, 1, 1, 1, 1, 1, 2, 1,                // 40: sinh sin log10 log exp cosh cos ... atan
    1, 1, 1, 1, nary, u, u, u, u, nary,          // 50: asinh asin acosh acos sum ... count
    nary, nary, 2, 2, piecewise, 3, 2, 2, 2, 2,  // 60: numberof numberofs atleast atmost plterm ifs
    nary, nary, 3, 2, nary, nary, 2, 1, 2};      // 70: and or implies iff alldiff somesame ^c ^2 c^
// clang-format on

// Marks of the indices seen once: a second segment for the same index is
// a fault.
class Once {
 public:
  explicit Once(long n) : seen_(static_cast<size_t>(n), 0) {}
  bool first(long i) {
    if (seen_[static_cast<size_t>(i)]) return false;
    seen_[static_cast<size_t>(i)] = 1;
    return true;
  }
  // The first index never seen, or -1.
  long missing() const {
    for (size_t i = 0; i < seen_.size(); ++i)
      if (!seen_[i]) return static_cast<long>(i);
    return -1;
  }
  bool seen(long i) const { return seen_[static_cast<size_t>(i)] != 0; }

 private:
  std::vector<unsigned char> seen_;
};

// Printable form of a byte for a message.
const char* shown(char c, char (&buf)[8]) {
  const auto u = static_cast<unsigned char>(c);
  if (u > 32 && u < 127)
    std::snprintf(buf, sizeof buf, "'%c'", c);
  else
    std::snprintf(buf, sizeof buf, "0x%02x", u);
  return buf;
}

// One pass over the segments after the header.
class BodyWalk {
 public:
  BodyWalk(Reader& in, const Header& h, double infty)
      : in_(in),
        h_(h),
        infty_(limit_of(infty)),
        cons_(h.n_con),
        objs_(h.n_obj),
        lcons_(h.n_lcon),
        defined_(h.ncom()),
        defined_done_(h.ncom()),
        funcs_(h.nfunc),
        jrows_(h.n_con),
        grads_(h.n_obj),
        col_room_(static_cast<size_t>(h.n_var), 0),
        stamp_(static_cast<size_t>(h.n_var), 0) {}

  bool run() {
    while (!in_.only_blanks_left()) {
      char c = 0;
      if (!in_.letter(c, "a segment") || !segment(c)) return false;
    }
    return complete();
  }

 private:
  bool segment(char letter) {
    switch (letter) {
      case 'F': return function();
      case 'S': return suffix();
      case 'V': return defined_variable();
      case 'C': return body(cons_, h_.n_con, "constraint");
      case 'L': return body(lcons_, h_.n_lcon, "logical constraint");
      case 'O': return objective();
      case 'd': return start_values(h_.n_con, "dual");
      case 'x': return start_values(h_.n_var, "primal");
      case 'r': return bounds(have_r_, h_.n_con, true);
      case 'b': return bounds(have_b_, h_.n_var, false);
      case 'k': return column_counts();
      case 'J': return jacobian_row();
      case 'G': return gradient();
      default: {
        char buf[8];
        return in_.fail("%s is not a segment letter", shown(letter, buf));
      }
    }
  }

  // An index of a segment header within [0, n).
  bool index(long& i, long n, const char* what) {
    if (!in_.integer(i)) return false;
    if (i < 0 || i >= n) return in_.fail("%s %ld is out of range (0..%ld)", what, i, n - 1);
    return true;
  }

  bool once(Once& seen, long i, const char* what) {
    if (seen.first(i)) return true;
    return in_.fail("a second segment for %s %ld", what, i);
  }

  bool function() {
    long i = 0, type = 0, nargs = 0;
    if (!index(i, h_.nfunc, "function") || !once(funcs_, i, "function")) return false;
    if (!in_.integer(type) || !in_.integer(nargs)) return false;
    if (type != 0 && type != 1) return in_.fail("function type %ld is neither 0 nor 1", type);
    if (!in_.name()) return false;
    in_.end_record();
    return true;
  }

  bool suffix() {
    long kind = 0, n = 0;
    if (!in_.integer(kind) || !in_.integer(n)) return false;
    if (kind < 0 || kind > 7) return in_.fail("suffix kind %ld is not one of 0..7", kind);
    const long range[4] = {h_.n_var, h_.n_con, h_.n_obj, 1};
    const long items = range[kind & 3];
    if (n < 0 || n > items) return in_.fail("%ld suffix values for %ld items", n, items);
    if (!in_.name()) return false;
    in_.end_record();
    const bool real = (kind & 4) != 0;
    for (long k = 0; k < n; ++k) {
      long i = 0, iv = 0;
      Kind v = Kind::within;
      if (!index(i, items, "suffix item") || !(real ? in_.real(v) : in_.integer(iv))) return false;
      in_.end_record();
    }
    return true;
  }

  bool defined_variable() {
    long i = 0, nlin = 0, use = 0;
    if (!in_.integer(i)) return false;
    if (i < h_.n_var || i >= h_.n_var + h_.ncom())
      return in_.fail("defined variable %ld is out of range (%ld..%ld)", i, h_.n_var,
                      h_.n_var + h_.ncom() - 1);
    if (!once(defined_, i - h_.n_var, "defined variable")) return false;
    if (!in_.integer(nlin) || !in_.integer(use)) return false;
    in_.end_record();
    if (!terms(nlin, "defined variable's linear terms", nullptr) || !expression()) return false;
    (void)defined_done_.first(i - h_.n_var);
    return true;
  }

  bool body(Once& seen, long n, const char* what) {
    long i = 0;
    if (!index(i, n, what) || !once(seen, i, what)) return false;
    in_.end_record();
    return expression();
  }

  bool objective() {
    long i = 0, sense = 0;
    if (!index(i, h_.n_obj, "objective") || !once(objs_, i, "objective")) return false;
    if (!in_.integer(sense)) return false;
    if (sense != 0 && sense != 1) return in_.fail("objective sense %ld is neither 0 nor 1", sense);
    in_.end_record();
    return expression();
  }

  bool start_values(long n, const char* what) {
    long count = 0;
    if (!in_.integer(count)) return false;
    if (count < 0 || count > n)
      return in_.fail("%ld %s start values for %ld items", count, what, n);
    in_.end_record();
    long k = 0;
    Reader::Cursor c = in_.quick_begin();
    for (; k < count && c.room(); ++k) {
      long i = 0;
      const char* nl = Reader::pair_line(c.p, i);
      if (nl == nullptr || i >= n) break;
      c.pass(nl);
    }
    in_.quick_end(c);
    for (; k < count; ++k) {
      long i = 0;
      Kind v = Kind::within;
      if (!index(i, n, "start value of item") || !in_.real(v)) return false;
      in_.end_record();
    }
    return true;
  }

  // n bound entries; complementarity entries (type 5) only for the
  // constraints, and as many as the header announced.
  bool bounds(bool& had, long n, bool constraints) {
    const long start = in_.binary() ? in_.here() - 1 : in_.here();  // the letter's place
    if (had) return in_.fail("a second bounds segment");
    had = true;
    in_.end_record();
    long ncc = 0;
    for (long k = 0; k < n; ++k) {
      char type = 0;
      // The lower and the upper bound.
      Kind lo = Kind::within, up = Kind::within;
      long flags = 0, var = 0;
      if (!in_.letter(type, "a bounds segment") || !in_.delimited()) return false;
      switch (type) {
        case '0':
          if (!in_.real(lo, infty_) || !in_.real(up, infty_)) return false;
          break;
        case '1':
          if (!in_.real(up, infty_)) return false;
          break;
        case '2':
          if (!in_.real(lo, infty_)) return false;
          break;
        case '4':
          if (!in_.real(lo, infty_)) return false;
          up = lo;
          break;
        case '3': break;
        case '5':
          if (!constraints) return in_.fail("a complementarity bound on a variable");
          if (!in_.integer(flags) || !in_.integer(var)) return false;
          if (var < 1 || var > h_.n_var)
            return in_.fail("complementing variable %ld is out of range (1..%ld)", var, h_.n_var);
          ++ncc;
          break;
        default: {
          char buf[8];
          return in_.fail("%s is not a bound type", shown(type, buf));
        }
      }
      if (lo == Kind::not_a_number || up == Kind::not_a_number)
        return in_.fail("a bound that is not a number");
      // A point beyond infinity: no bound the solver can hold.
      if (lo == Kind::above) return in_.fail("a lower bound at or above infty (%g)", infty_.value);
      if (up == Kind::below)
        return in_.fail("an upper bound at or below -infty (%g)", -infty_.value);
      in_.end_record();
    }
    if (constraints && ncc != h_.n_cc())
      return in_.fail_at(start, "%ld complementarity conditions, the header announces %ld", ncc,
                         h_.n_cc());
    return true;
  }

  // Cumulative Jacobian column counts of the first n - 1 columns: the room
  // each column has for the J entries.
  bool column_counts() {
    long count = 0;
    if (!in_.integer(count)) return false;
    if (have_k_) return in_.fail("a second column-count segment");
    if (count != h_.n_var - 1)
      return in_.fail("%ld column counts for %ld variables", count, h_.n_var);
    in_.end_record();
    long before = 0, j = 0;
    Reader::Cursor c = in_.quick_begin();
    for (; j < count && c.room(); ++j) {
      long end = 0;
      const char* nl = Reader::integer_line(c.p, end);
      if (nl == nullptr || end < before || end > h_.nzc) break;
      col_room_[static_cast<size_t>(j)] = end - before;
      before = end;
      c.pass(nl);
    }
    in_.quick_end(c);
    for (; j < count; ++j) {
      long end = 0;
      if (!in_.integer(end)) return false;
      if (end < before || end > h_.nzc)
        return in_.fail("column count %ld is not between %ld and %ld", end, before, h_.nzc);
      col_room_[static_cast<size_t>(j)] = end - before;
      before = end;
      in_.end_record();
    }
    col_room_[static_cast<size_t>(h_.n_var - 1)] = h_.nzc - before;
    have_k_ = true;
    return true;
  }

  bool jacobian_row() {
    long i = 0, count = 0;
    if (!index(i, h_.n_con, "constraint") || !once(jrows_, i, "Jacobian row of constraint"))
      return false;
    if (!in_.integer(count)) return false;
    if (!have_k_) return in_.fail("a Jacobian row before the column counts (k segment)");
    if (count < 0 || count > h_.n_var) return in_.fail("%ld Jacobian entries in one row", count);
    jac_total_ += count;
    if (jac_total_ > h_.nzc) return in_.fail("more Jacobian entries than the header's %ld", h_.nzc);
    in_.end_record();
    return terms(count, "Jacobian entries", &col_room_);
  }

  bool gradient() {
    long i = 0, count = 0;
    if (!index(i, h_.n_obj, "objective") || !once(grads_, i, "gradient of objective")) return false;
    if (!in_.integer(count)) return false;
    if (count < 0 || count > h_.n_var)
      return in_.fail("%ld gradient entries in one objective", count);
    grad_total_ += count;
    if (grad_total_ > h_.nzo)
      return in_.fail("more gradient entries than the header's %ld", h_.nzo);
    in_.end_record();
    return terms(count, "gradient entries", nullptr);
  }

  // count linear terms "variable coefficient": each variable once, the
  // coefficient a finite number; room (Jacobian columns) takes one per entry.
  bool terms(long count, const char* what, std::vector<long>* room) {
    if (count < 0 || count > h_.n_var) return in_.fail("%ld %s", count, what);
    const long serial = ++serial_, n_var = h_.n_var;
    long* const stamp = stamp_.data();
    long* const rooms = room != nullptr ? room->data() : nullptr;
    long k = 0;
    Reader::Cursor c = in_.quick_begin();
    for (; k < count && c.room(); ++k) {
      long j = 0;
      const char* nl = Reader::pair_line(c.p, j);
      if (nl == nullptr || j >= n_var || stamp[j] == serial || (rooms != nullptr && rooms[j] <= 0))
        break;
      stamp[j] = serial;
      if (rooms != nullptr) --rooms[j];
      c.pass(nl);
    }
    in_.quick_end(c);
    for (; k < count; ++k) {
      long j = 0;
      Kind coef = Kind::within;
      if (!index(j, h_.n_var, "variable") || !in_.real(coef)) return false;
      long& mark = stamp_[static_cast<size_t>(j)];
      if (mark == serial_) return in_.fail("variable %ld appears twice among the %s", j, what);
      mark = serial_;
      if (coef != Kind::within) return in_.fail("a coefficient that is not a finite number");
      if (room != nullptr && --(*room)[static_cast<size_t>(j)] < 0)
        return in_.fail("more entries in Jacobian column %ld than its column count", j);
      in_.end_record();
    }
    return true;
  }

  // One expression in prefix form, walked without recursion: pending holds
  // the operands still to come of each open operator.  The common items
  // (an operator with its count of operands, a variable, a finite constant,
  // each on a line of its own) are taken by the quick reads, the others by
  // item().
  bool expression() {
    long pending[max_expression_depth];
    int depth = 0;
    for (;;) {
      const int done = quick_items(pending, depth);
      if (done >= 0) return done == 1;
      long operands = 0;
      const long at = in_.here();
      if (!item(operands)) return false;
      if (operands > 0) {
        if (depth == max_expression_depth)
          return in_.fail_at(at, "an expression nested deeper than %d levels",
                             max_expression_depth);
        pending[depth++] = operands;
        continue;
      }
      if (operand_done(pending, depth)) return true;
    }
  }

  // The most operands the quick reads take for an n-ary operator: the
  // bytes left behind its two lines (quick_reach less at most 21) hold them
  // all, as the general read of operation() demands.
  static constexpr long quick_operands = 16;

  // The quick reads of expression items: 1 when they complete the
  // expression, -1 when they stop before an item that item() must read.
  int quick_items(long* pending, int& depth) {
    Reader::Cursor c = in_.quick_begin();
    const long n_var = h_.n_var;
    int done = -1;
    while (done < 0 && c.room()) {
      char kind = 0;
      long v = 0;
      const char* nl = Reader::item_line(c.p, kind, v);
      if (nl == nullptr) break;
      if (kind == 'o') {
        const int a = v < n_operators ? arity[v] : 0;
        long operands = a;
        if (a == nary || a == piecewise) {
          long count = 0;
          nl = Reader::integer_line(nl + 1, count);
          operands = a == piecewise ? 2 * count : count;
          if (nl == nullptr || count < 1 || operands > quick_operands) break;
          ++c.line;
        }
        if (operands <= 0 || depth == max_expression_depth) break;
        pending[depth++] = operands;
        c.pass(nl);
        continue;
      }
      if (kind == 'v' ? v >= n_var && !is_variable(v) : kind != 'n') break;
      c.pass(nl);
      if (operand_done(pending, depth)) done = 1;
    }
    in_.quick_end(c);
    return done;
  }

  // One operand of the innermost open operator is complete: the operators
  // it completes close.  Returns whether the whole expression is.
  static bool operand_done(long* pending, int& depth) {
    while (depth > 0 && --pending[depth - 1] == 0) --depth;
    return depth == 0;
  }

  // One item of an expression; operands := how many operands follow it.
  bool item(long& operands) {
    char kind = 0;
    long v = 0;
    Kind x = Kind::within;
    if (!in_.letter(kind, "an expression")) return false;
    bool ok = true;
    switch (kind) {
      case 'o': ok = operation(operands); break;
      case 'n':
        ok = in_.real(x);
        // A constant that is not a number makes its expression NaN at
        // every point.
        if (ok && x == Kind::not_a_number) return in_.fail("a constant that is not a number");
        break;
      case 's': ok = in_.short_integer(v); break;
      case 'l': ok = in_.integer(v); break;
      case 'v': ok = in_.integer(v) && variable(v); break;
      case 'h': ok = in_.counted_bytes(true); break;
      case 'f': ok = call(operands); break;
      default: {
        char buf[8];
        return in_.fail("%s does not start an expression item", shown(kind, buf));
      }
    }
    if (ok) in_.end_record();
    return ok;
  }

  bool operation(long& operands) {
    long op = 0;
    if (!in_.integer(op)) return false;
    const int a = op >= 0 && op < n_operators ? arity[op] : 0;
    if (a == 0) return in_.fail("o%ld is not an operator", op);
    if (a == unevaluated) return in_.fail("o%ld is an operator the library cannot evaluate", op);
    if (a > 0) {
      operands = a;
      return true;
    }
    in_.end_record();
    long count = 0;
    if (!in_.integer(count)) return false;
    operands = a == piecewise ? 2 * count : count;
    if (count < 1 || operands > in_.remaining() / (h_.binary ? binary_sizes : text_sizes).operand)
      return in_.fail("operator o%ld with %ld operands", op, count);
    return true;
  }

  bool call(long& operands) {
    long i = 0;
    if (!index(i, h_.nfunc, "function") || !in_.integer(operands)) return false;
    if (operands < 0 ||
        operands > in_.remaining() / (h_.binary ? binary_sizes : text_sizes).operand)
      return in_.fail("function call with %ld arguments", operands);
    return true;
  }

  // A variable, or a defined variable whose segment came before.
  bool is_variable(long v) const {
    if (v >= 0 && v < h_.n_var) return true;
    return v >= h_.n_var && v < h_.n_var + h_.ncom() && defined_done_.seen(v - h_.n_var);
  }
  bool variable(long v) {
    if (is_variable(v)) return true;
    return in_.fail("variable %ld is neither a variable nor a defined variable given before", v);
  }

  // Every constraint, objective and defined variable has its expression,
  // every variable and constraint its bounds, and the header's nonzeros are
  // all there (the library reads a stub cut at a segment boundary without
  // a complaint).
  bool complete() {
    const long end = in_.last();
    struct Need {
      const Once& seen;
      const char* what;
      long offset;
    };
    for (const Need& n :
         {Need{cons_, "constraint", 0}, Need{objs_, "objective", 0},
          Need{lcons_, "logical constraint", 0}, Need{defined_, "defined variable", h_.n_var}}) {
      const long i = n.seen.missing();
      if (i >= 0)
        return in_.fail_at(end, "the file ends without the expression of %s %ld", n.what,
                           i + n.offset);
    }
    if (!have_b_) return in_.fail_at(end, "the file ends without the variable bounds (b segment)");
    if (h_.n_con > 0 && !have_r_)
      return in_.fail_at(end, "the file ends without the constraint bounds (r segment)");
    if (jac_total_ < h_.nzc)
      return in_.fail_at(end, "the file ends with %ld of the header's %ld Jacobian nonzeros",
                         jac_total_, h_.nzc);
    if (grad_total_ < h_.nzo)
      return in_.fail_at(end, "the file ends with %ld of the header's %ld gradient nonzeros",
                         grad_total_, h_.nzo);
    return true;
  }

  Reader& in_;
  const Header& h_;
  const Limit infty_;  // bounds at or beyond it on the wrong side are refused
  Once cons_, objs_, lcons_, defined_, defined_done_, funcs_, jrows_, grads_;
  std::vector<long> col_room_;  // J entries each column may still take
  std::vector<long> stamp_;     // per variable: the last list of terms that named it
  long serial_ = 0, jac_total_ = 0, grad_total_ = 0;
  bool have_k_ = false, have_r_ = false, have_b_ = false;
};

}  // namespace

int check_stub(const char* data, long size, double infty, StubFault& fault) {
  fault = StubFault{};
  Reader in(data, size, fault);
  Header h;
  if (size == 0) {
    in.fail("the file is empty");
    return 1;
  }
  if (!read_header(in, h) || !check_header(in, h)) return 1;
  if (h.binary) in.enter_binary();
  BodyWalk walk(in, h, infty);
  return walk.run() ? 0 : 1;
}

int check_stub_file(const char* stub, double infty) {
  const size_t len = std::strlen(stub);
  char path[4096];
  const bool has_nl = len >= 3 && std::strcmp(stub + len - 3, ".nl") == 0;
  std::snprintf(path, sizeof path, has_nl ? "%s" : "%s.nl", stub);
  const int fd = ::open(path, O_RDONLY);
  if (fd < 0) return 0;  // the library reports the file it cannot open
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return 0;
  }
  const long size = static_cast<long>(st.st_size);
  void* map = size > 0 ? ::mmap(nullptr, static_cast<size_t>(size), PROT_READ,
                                MAP_PRIVATE | MAP_POPULATE, fd, 0)
                       : nullptr;
  ::close(fd);
  if (map == MAP_FAILED) return 0;
  StubFault fault;
  const int status = check_stub(static_cast<const char*>(map), size, infty, fault);
  if (map != nullptr) ::munmap(map, static_cast<size_t>(size));
  if (status != 0)
    std::fprintf(stderr, "%s %s %ld: %s\n", path, fault.byte ? "byte" : "line", fault.line,
                 fault.what);
  return status;
}

}  // namespace tess
