// Numbered channels and the two kinds of record.  Records are written
// straight to their stream through a small sink, so nothing here allocates
// and a long record (a whole vector) is never truncated.
#include "common/records.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tess {

namespace {

// ---------------------------------------------------------------- channels

struct Attached {
  int unit;
  std::FILE* file;
};
constexpr int max_attached = 64;
Attached attached[max_attached];
int nattached = 0;

int find_attached(int unit) {
  for (int i = 0; i < nattached; ++i)
    if (attached[i].unit == unit) return i;
  return -1;
}

// ---------------------------------------------------------------- sinks

// Where the characters of a record go: a stream, or a caller's buffer.
struct Sink {
  std::FILE* file = nullptr;
  char* buf = nullptr;
  int cap = 0;
  int len = 0;
  int col = 0;  // column within the current line
  int skip = 0;  // positions passed over by X, written only if more follows

  void put(const char* s, int n) {
    if (n <= 0) return;
    if (skip > 0 && s[0] != '\n') {
      int k = skip;
      skip = 0;
      blanks(k);
    }
    skip = 0;
    if (file) {
      std::fwrite(s, 1, static_cast<size_t>(n), file);
    } else {
      int room = cap - 1 - len;
      int k = n < room ? n : room;
      if (k > 0) std::memcpy(buf + len, s, static_cast<size_t>(k));
      len += k;
    }
    for (int i = 0; i < n; ++i) col = (s[i] == '\n') ? 0 : col + 1;
  }
  void put(std::string_view s) { put(s.data(), static_cast<int>(s.size())); }
  void blanks(int n) {
    static const char spaces[] = "                                        ";
    while (n > 0) {
      int k = n < 40 ? n : 40;
      put(spaces, k);
      n -= k;
    }
  }
  void stars(int n) {
    for (int i = 0; i < n; ++i) put("*", 1);
  }
  void newline() { put("\n", 1); }
  void pass_over(int n) { skip += n; }
  void finish() {
    if (buf) buf[len] = '\0';
  }
};

// ---------------------------------------------------------------- items

// Walks the items in order, with a view standing for all its elements.
struct Cursor {
  const RecordItem* items;
  int nitems;
  int item = 0;
  int elem = 0;

  void skip_empty_views() {
    while (item < nitems && (items[item].kind == RecordItem::Ints ||
                             items[item].kind == RecordItem::Reals) &&
           elem >= items[item].count) {
      ++item;
      elem = 0;
    }
  }
  bool done() {
    skip_empty_views();
    return item >= nitems;
  }
  // Kind of the next scalar: Int, Real or Text.
  RecordItem::Kind kind() {
    skip_empty_views();
    RecordItem::Kind k = items[item].kind;
    if (k == RecordItem::Ints) return RecordItem::Int;
    if (k == RecordItem::Reals) return RecordItem::Real;
    return k;
  }
  long long int_value() const {
    const RecordItem& it = items[item];
    if (it.kind == RecordItem::Ints) return it.ip[elem];
    if (it.kind == RecordItem::Reals) return static_cast<long long>(it.rp[elem]);
    if (it.kind == RecordItem::Real) return static_cast<long long>(it.r);
    return it.i;
  }
  double real_value() const {
    const RecordItem& it = items[item];
    if (it.kind == RecordItem::Ints) return it.ip[elem];
    if (it.kind == RecordItem::Reals) return it.rp[elem];
    if (it.kind == RecordItem::Int) return static_cast<double>(it.i);
    return it.r;
  }
  std::string_view text() const { return items[item].s; }
  void next() {
    const RecordItem& it = items[item];
    if (it.kind == RecordItem::Ints || it.kind == RecordItem::Reals) {
      if (++elem < it.count) return;
    }
    ++item;
    elem = 0;
  }
};

// ---------------------------------------------------------------- numbers

int format_int(char* out, long long v) {
  return std::snprintf(out, 32, "%lld", v);
}

int format_nonfinite(char* out, double v) {
  if (std::isnan(v)) return std::snprintf(out, 16, "NaN");
  return std::snprintf(out, 16, v < 0 ? "-Infinity" : "Infinity");
}

// General format with nine significant digits and always a decimal point.
int format_list_real(char* out, double v) {
  if (!std::isfinite(v)) return format_nonfinite(out, v);
  char tmp[40];
  std::snprintf(tmp, sizeof tmp, "%.9G", v);
  if (std::strchr(tmp, '.')) return std::snprintf(out, 40, "%s", tmp);
  const char* e = std::strchr(tmp, 'E');
  if (!e) return std::snprintf(out, 40, "%s.", tmp);
  return std::snprintf(out, 40, "%.*s.%s", static_cast<int>(e - tmp), tmp, e);
}

// Right-justify s (length n) in a field of w, or fill it with asterisks.
void put_field(Sink& sink, const char* s, int n, int w) {
  if (n > w) {
    sink.stars(w);
    return;
  }
  sink.blanks(w - n);
  sink.put(s, n);
}

// Iw.m; w = 0 gives the shortest form.
void edit_i(Sink& sink, long long v, int w, int m) {
  char digits[32];
  unsigned long long a = v < 0 ? 0ULL - static_cast<unsigned long long>(v)
                               : static_cast<unsigned long long>(v);
  int nd = std::snprintf(digits, sizeof digits, "%llu", a);
  if (m == 0 && v == 0) nd = 0;  // Iw.0 writes blanks for zero
  char out[48];
  int len = 0;
  if (v < 0) out[len++] = '-';
  for (int i = nd; i < m; ++i) out[len++] = '0';
  std::memcpy(out + len, digits, static_cast<size_t>(nd));
  len += nd;
  put_field(sink, out, len, w == 0 ? len : w);
}

// Fw.d: fixed point, the leading zero dropped when the field is tight.
void edit_f(Sink& sink, double v, int w, int d) {
  if (!std::isfinite(v)) {
    char t[16];
    int n = format_nonfinite(t, v);
    put_field(sink, t, n, w);
    return;
  }
  char t[400];
  int n = std::snprintf(t, sizeof t, d > 0 ? "%.*f" : "%.*f.", d, v);
  if (w > 0 && n > w) {
    char* p = (t[0] == '-') ? t + 1 : t;
    if (p[0] == '0' && p[1] == '.') {
      std::memmove(p, p + 1, std::strlen(p));
      --n;
    }
  }
  put_field(sink, t, n, w == 0 ? n : w);
}

// Ew.d: 0.ddddE+xx, with the exponent letter dropped past two digits.
void edit_e(Sink& sink, double v, int w, int d) {
  if (!std::isfinite(v)) {
    char t[16];
    int n = format_nonfinite(t, v);
    put_field(sink, t, n, w);
    return;
  }
  char mant[64];
  int expo = 0;
  if (v == 0.0) {
    std::memset(mant, '0', static_cast<size_t>(d));
  } else {
    // d significant digits of |v| as d1.d2...E+yy, renormalised to 0.d1d2...
    char t[80];
    std::snprintf(t, sizeof t, "%.*E", d > 0 ? d - 1 : 0, std::fabs(v));
    int k = 0;
    for (const char* p = t; *p && *p != 'E'; ++p)
      if (*p != '.') mant[k++] = *p;
    expo = std::atoi(std::strchr(t, 'E') + 1) + 1;
  }
  char out[96];
  int len = 0;
  if (v < 0 || std::signbit(v)) out[len++] = '-';
  out[len++] = '0';
  out[len++] = '.';
  std::memcpy(out + len, mant, static_cast<size_t>(d));
  len += d;
  int ax = expo < 0 ? -expo : expo;
  if (ax <= 99)
    len += std::snprintf(out + len, 16, "E%c%02d", expo < 0 ? '-' : '+', ax);
  else
    len += std::snprintf(out + len, 16, "%c%03d", expo < 0 ? '-' : '+', ax);
  if (len > w) {  // drop the optional leading zero before giving up
    int z = (out[0] == '-') ? 1 : 0;
    std::memmove(out + z, out + z + 1, static_cast<size_t>(len - z - 1));
    --len;
  }
  put_field(sink, out, len, w);
}

// Gw.d: fixed point with four trailing blanks when the value's decimal
// exponent lies in 0..d, otherwise Ew.d.
void edit_g(Sink& sink, double v, int w, int d) {
  if (!std::isfinite(v)) {
    char t[16];
    int n = format_nonfinite(t, v);
    put_field(sink, t, n, w);
    return;
  }
  if (v == 0.0) {
    edit_f(sink, v, w - 4, d > 0 ? d - 1 : 0);
    sink.blanks(4);
    return;
  }
  char t[80];
  std::snprintf(t, sizeof t, "%.*E", d > 0 ? d - 1 : 0, std::fabs(v));
  int expo = std::atoi(std::strchr(t, 'E') + 1) + 1;
  if (expo >= 0 && expo <= d) {
    edit_f(sink, v, w - 4, d - expo);
    sink.blanks(4);
  } else {
    edit_e(sink, v, w, d);
  }
}

// Write the next item under a list-directed record's rules.
void list_one(Sink& sink, Cursor& cur) {
  char num[48];
  num[0] = ' ';
  int n = 0;
  std::string_view tok;
  switch (cur.kind()) {
    case RecordItem::Int:
      n = 1 + format_int(num + 1, cur.int_value());
      tok = std::string_view(num, static_cast<size_t>(n));
      break;
    case RecordItem::Real:
      n = 1 + format_list_real(num + 1, cur.real_value());
      tok = std::string_view(num, static_cast<size_t>(n));
      break;
    default:
      tok = cur.text();
      break;
  }
  if (sink.col > 1 && sink.col + static_cast<int>(tok.size()) > 80) {
    sink.newline();
    if (tok.empty() || tok[0] != ' ') sink.put(" ", 1);
  }
  sink.put(tok);
  cur.next();
}

void write_list(Sink& sink, const RecordItem* items, int nitems) {
  Cursor cur{items, nitems};
  sink.put(" ", 1);
  while (!cur.done()) list_one(sink, cur);
}

// ---------------------------------------------------------------- formats

// A parsed format: nodes in prefix order; a group's children follow it and
// end before index `end`.
struct FmtNode {
  enum Type { Group, Edit, Literal, Slash, Blank, Colon } type;
  int repeat = 1;
  int end = 0;       // groups: one past the last descendant
  char letter = 0;   // edits: I F E G A D L
  int w = 0, d = 0;
  int m = -1;  // Iw.m: minimum digits; -1 when not given
  bool has_w = false;
  const char* text = nullptr;  // literals: the characters between quotes
  int textlen = 0;
  char quote = 0;
};

constexpr int max_nodes = 160;

struct Format {
  FmtNode node[max_nodes];
  int count = 0;
  bool ok = true;
};

int read_number(const char*& p) {
  int v = 0;
  while (*p >= '0' && *p <= '9') v = 10 * v + (*p++ - '0');
  return v;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Parse the items of a group up to its closing parenthesis.
void parse_group(Format& f, const char*& p) {
  while (*p && f.ok) {
    while (*p == ' ' || *p == ',') ++p;
    if (*p == ')') {
      ++p;
      return;
    }
    if (*p == '\0') break;
    if (f.count >= max_nodes) {
      f.ok = false;
      return;
    }
    int repeat = 1;
    bool counted = false;
    if (is_digit(*p)) {
      repeat = read_number(p);
      counted = true;
    }
    FmtNode& nd = f.node[f.count];
    nd = FmtNode{};
    nd.repeat = repeat;
    char c = *p;
    if (c == '(') {
      ++p;
      nd.type = FmtNode::Group;
      int self = f.count++;
      parse_group(f, p);
      f.node[self].end = f.count;
      continue;
    }
    if (c == '\'' || c == '"') {
      nd.type = FmtNode::Literal;
      nd.quote = c;
      ++p;
      nd.text = p;
      while (*p && !(*p == c && p[1] != c)) p += (*p == c) ? 2 : 1;
      nd.textlen = static_cast<int>(p - nd.text);
      if (*p) ++p;
      ++f.count;
      continue;
    }
    char u = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    ++p;
    if (u == '/') {
      nd.type = FmtNode::Slash;
    } else if (u == ':') {
      nd.type = FmtNode::Colon;
    } else if (u == 'X') {
      nd.type = FmtNode::Blank;
      nd.w = counted ? repeat : 1;
      nd.repeat = 1;
    } else if (u == 'P') {
      continue;  // scale factors do not change what we write
    } else if (u == 'I' || u == 'F' || u == 'E' || u == 'G' || u == 'A' ||
               u == 'D' || u == 'L') {
      nd.type = FmtNode::Edit;
      nd.letter = u == 'D' ? 'E' : u;
      if ((u == 'E' || u == 'G') && (*p == 'S' || *p == 's' || *p == 'N' || *p == 'n'))
        ++p;
      if (is_digit(*p)) {
        nd.w = read_number(p);
        nd.has_w = true;
      }
      if (*p == '.') {
        ++p;
        int v = read_number(p);
        if (u == 'I') nd.m = v; else nd.d = v;
      }
      if ((u == 'E' || u == 'G') && (*p == 'E' || *p == 'e') && is_digit(p[1])) {
        ++p;
        read_number(p);
      }
    } else {
      f.ok = false;
      return;
    }
    ++f.count;
  }
}

bool parse_format(Format& f, const char* text) {
  const char* p = text;
  while (*p == ' ') ++p;
  if (*p != '(') return false;
  ++p;
  FmtNode& top = f.node[f.count++];
  top = FmtNode{};
  top.type = FmtNode::Group;
  parse_group(f, p);
  f.node[0].end = f.count;
  return f.ok;
}

// Write one data item under an edit descriptor.
void edit_item(Sink& sink, const FmtNode& nd, Cursor& cur) {
  RecordItem::Kind k = cur.kind();
  if (k == RecordItem::Text) {
    std::string_view s = cur.text();
    int n = static_cast<int>(s.size());
    if (nd.letter == 'A' && nd.has_w) {
      if (n >= nd.w) {
        sink.put(s.data(), nd.w);
      } else {
        sink.blanks(nd.w - n);
        sink.put(s);
      }
    } else if (nd.has_w && nd.letter != 'A') {
      put_field(sink, s.data(), n, nd.w);
    } else {
      sink.put(s);
    }
  } else {
    switch (nd.letter) {
      case 'I':
        edit_i(sink, cur.int_value(), nd.w, nd.m);
        break;
      case 'F':
        edit_f(sink, cur.real_value(), nd.w, nd.d);
        break;
      case 'E':
        edit_e(sink, cur.real_value(), nd.w, nd.d);
        break;
      case 'G':
        if (k == RecordItem::Int)
          edit_i(sink, cur.int_value(), nd.w, -1);
        else
          edit_g(sink, cur.real_value(), nd.w, nd.d);
        break;
      default: {  // A or L on a number: its list form, in the field if any
        char t[48];
        int n = (k == RecordItem::Int) ? format_int(t, cur.int_value())
                                       : format_list_real(t, cur.real_value());
        if (nd.has_w) put_field(sink, t, n, nd.w); else sink.put(t, n);
      }
    }
  }
  cur.next();
}

// Run nodes [first, end) once.  Returns false when a data descriptor (or a
// colon) is met with no items left: the record ends there.
bool run_nodes(Sink& sink, const Format& f, int first, int end, Cursor& cur,
               int& consumed) {
  for (int i = first; i < end;) {
    const FmtNode& nd = f.node[i];
    switch (nd.type) {
      case FmtNode::Group:
        for (int r = 0; r < nd.repeat; ++r)
          if (!run_nodes(sink, f, i + 1, nd.end, cur, consumed)) return false;
        i = nd.end;
        continue;
      case FmtNode::Edit:
        for (int r = 0; r < nd.repeat; ++r) {
          if (cur.done()) return false;
          edit_item(sink, nd, cur);
          ++consumed;
        }
        break;
      case FmtNode::Literal:
        for (int r = 0; r < nd.repeat; ++r) {
          for (int j = 0; j < nd.textlen; ++j) {
            sink.put(nd.text + j, 1);
            if (nd.text[j] == nd.quote) ++j;  // doubled quote
          }
        }
        break;
      case FmtNode::Slash:
        for (int r = 0; r < nd.repeat; ++r) sink.newline();
        break;
      case FmtNode::Blank:
        sink.pass_over(nd.w);
        break;
      case FmtNode::Colon:
        if (cur.done()) return false;
        break;
    }
    ++i;
  }
  return true;
}

void write_fmt(Sink& sink, const char* format, const RecordItem* items, int nitems) {
  Format f;
  if (!parse_format(f, format)) {
    sink.put("malformed record format ");
    sink.put(format);
    return;
  }
  // Where the format starts again when items remain: the last group at the
  // outer level (with its repeat count), or the whole format.
  int rev = 1, rev_end = f.node[0].end;
  for (int i = 1; i < f.node[0].end; i = (f.node[i].type == FmtNode::Group) ? f.node[i].end : i + 1)
    if (f.node[i].type == FmtNode::Group) {
      rev = i;
      rev_end = f.node[i].end;
    }
  Cursor cur{items, nitems};
  int consumed = 0;
  if (!run_nodes(sink, f, 1, f.node[0].end, cur, consumed)) return;
  while (!cur.done()) {
    int before = consumed;
    sink.newline();
    if (!run_nodes(sink, f, rev, rev_end, cur, consumed)) return;
    if (consumed == before) return;  // a format without data descriptors
  }
}

Sink stream_sink(int unit) {
  Sink s;
  s.file = channel(unit);
  return s;
}

Sink buffer_sink(char* buf, int cap) {
  Sink s;
  s.buf = buf;
  s.cap = cap;
  return s;
}

}  // namespace

bool attach(int unit, const char* path) {
  if (unit == 0 || unit == 6) return false;
  detach(unit);
  if (nattached >= max_attached) return false;
  std::FILE* f = std::fopen(path, "w");
  if (!f) return false;
  attached[nattached++] = Attached{unit, f};
  return true;
}

void detach(int unit) {
  int i = find_attached(unit);
  if (i < 0) return;
  std::fclose(attached[i].file);
  attached[i] = attached[--nattached];
}

std::FILE* channel(int unit) {
  if (unit == 6) return stdout;
  if (unit == 0) return stderr;
  int i = find_attached(unit);
  return i < 0 ? nullptr : attached[i].file;
}

void flush_channels() {
  std::fflush(stdout);
  std::fflush(stderr);
  for (int i = 0; i < nattached; ++i) std::fflush(attached[i].file);
}

int list_text(char* buf, int cap, const RecordItem* items, int nitems) {
  Sink s = buffer_sink(buf, cap);
  write_list(s, items, nitems);
  s.finish();
  return s.len;
}

int fmt_text(char* buf, int cap, const char* format, const RecordItem* items, int nitems) {
  Sink s = buffer_sink(buf, cap);
  write_fmt(s, format, items, nitems);
  s.finish();
  return s.len;
}

void list_items(int unit, const RecordItem* items, int nitems) {
  Sink s = stream_sink(unit);
  if (!s.file) return;
  write_list(s, items, nitems);
  s.newline();
}

void fmt_items(int unit, const char* format, const RecordItem* items, int nitems) {
  Sink s = stream_sink(unit);
  if (!s.file) return;
  write_fmt(s, format, items, nitems);
  s.newline();
}

namespace {
StopHandler stop_handler = nullptr;
}  // namespace

void set_stop_handler(StopHandler handler) { stop_handler = handler; }

void stop_run(const char* message) {
  std::fputs(message, stdout);
  std::fputc('\n', stdout);
  flush_channels();
  if (StopHandler handler = stop_handler) {
    stop_handler = nullptr;
    handler(message);
  }
  std::exit(0);
}

}  // namespace tess
