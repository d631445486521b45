// nl_binary: the binary form of a stub, written by the AMPL library's own
// writer (the form AMPL writes by default).
//
//   nl_binary STUB OUT
//
// Reads STUB.nl (a text stub) and writes OUT.nl, the same problem in
// binary.  Exits with 0 when written, 1 when it cannot be, 2 on a usage
// error.
//
// The library's writer leaves complementarity out: it writes the bound
// entry of a complemented constraint ("5 k i" in the r segment) as a plain
// bound, and in the third header line the number of all complementarities
// where its reader expects the linear ones.  Both are put back from the
// text stub: its third header line is copied, and the r segment of the
// binary output, which the writer puts after the suffix, variable-bound and
// start-value segments, is rewritten.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>

extern "C" {
#include "asl.h"
}

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The complementarity entries (flags, variable) of the text stub's r
// segment by constraint number: the lines of its rows after the line "r".
std::map<int, std::pair<int32_t, int32_t>> complements(const std::string& text, int rows) {
  std::map<int, std::pair<int32_t, int32_t>> found;
  const size_t r = text.find("\nr\n");
  if (r == std::string::npos) return found;
  std::istringstream lines(text.substr(r + 3));
  std::string line;
  for (int i = 0; i < rows && std::getline(lines, line); ++i) {
    int type = 0, flags = 0, var = 0;
    if (std::sscanf(line.c_str(), "%d %d %d", &type, &flags, &var) == 3 && type == 5)
      found[i] = {flags, var};
  }
  return found;
}

// A cursor over the binary output's body.
struct Body {
  const std::string& d;
  size_t pos;
  int32_t integer() {
    int32_t v = 0;
    std::memcpy(&v, d.data() + pos, 4);
    pos += 4;
    return v;
  }
  // One bound entry: the type byte and its numbers (two reals for a range,
  // none for a free row, two integers for a complementarity, else one real).
  void bound() {
    const char type = d[pos++];
    pos += type == '0' ? 16 : type == '3' ? 0 : 8;
  }
};

// Where the n-th line of text (counted from 1) starts, and its length with
// its line end.
std::pair<size_t, size_t> line_span(const std::string& text, int n) {
  size_t start = 0;
  for (int k = 1; k < n; ++k) start = text.find('\n', start) + 1;
  return {start, text.find('\n', start) + 1 - start};
}

// Rewrites the r segment of the binary stub bin with the complementarity
// entries cc; returns false when the segments before r are not as the
// writer lays them out.
bool put_back(std::string& bin, int cols, int rows,
              const std::map<int, std::pair<int32_t, int32_t>>& cc) {
  size_t start = 0;
  for (int k = 0; k < 10; ++k) start = bin.find('\n', start) + 1;
  Body b{bin, start};
  while (b.pos < bin.size() && bin[b.pos] != 'r') {
    const char seg = bin[b.pos++];
    if (seg == 'S') {
      const int32_t kind = b.integer(), n = b.integer(), len = b.integer();
      b.pos += static_cast<size_t>(len) + static_cast<size_t>(n) * ((kind & 4) ? 12 : 8);
    } else if (seg == 'b') {
      for (int j = 0; j < cols; ++j) b.bound();
    } else if (seg == 'x' || seg == 'd') {
      b.pos += static_cast<size_t>(b.integer()) * 12;
    } else {
      return false;
    }
  }
  if (b.pos >= bin.size()) return false;
  std::string out = bin.substr(0, ++b.pos);
  for (int i = 0; i < rows; ++i) {
    const size_t entry = b.pos;
    b.bound();
    const auto it = cc.find(i);
    if (it == cc.end()) {
      out += bin.substr(entry, b.pos - entry);
      continue;
    }
    out += '5';
    out.append(reinterpret_cast<const char*>(&it->second.first), 4);
    out.append(reinterpret_cast<const char*>(&it->second.second), 4);
  }
  bin = out + bin.substr(b.pos);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fputs("usage: nl_binary STUB OUT\n", stderr);
    return 2;
  }
  ASL* asl = ASL_alloc(ASL_read_fg);
  FILE* nl = jac0dim_ASL(asl, argv[1], static_cast<ftnlen>(std::strlen(argv[1])));
  const int cols = asl->i.n_var_, rows = asl->i.n_con_, pairs = asl->i.n_cc_;
  // Suffixes (scale factors among them) are kept for the writer.
  fg_wread_ASL(asl, nl, ASL_keep_all_suffixes);
  const int err = fg_write_ASL(asl, argv[2], nullptr, ASL_write_binary);
  if (err != 0) {
    Fprintf(Stderr, "nl_binary: the library's writer failed (%d)\n", err);
    return 1;
  }
  if (pairs == 0) return 0;
  const std::string out = std::string(argv[2]) + ".nl";
  std::string bin = read_file(out);
  const std::string stub = argv[1];
  const bool has_nl = stub.size() >= 3 && stub.compare(stub.size() - 3, 3, ".nl") == 0;
  const std::string text = read_file(has_nl ? stub : stub + ".nl");
  const auto [at, len] = line_span(bin, 3);
  const auto [from, from_len] = line_span(text, 3);
  bin.replace(at, len, text.substr(from, from_len));
  if (!put_back(bin, cols, rows, complements(text, rows))) {
    Fprintf(Stderr, "nl_binary: the writer's segments are not in the order expected\n");
    return 1;
  }
  std::ofstream(out, std::ios::binary) << bin;
  return 0;
}
