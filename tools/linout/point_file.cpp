// Reading linout's point files: bounded in size and line count, every value checked.
#include "point_file.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "platform/safe_file.h"
#include "tools/cli.h"
#include "tools/number_text.h"

namespace linout {

namespace {

// Parses the point file line by line into a PointFile, stopping at the first line that breaks a
// rule. Each line is cut at its comment sign, split into words and handled by its first word. The
// circuit line must come before the others, because its port count fixes how many values, noise
// words and terminations they may have. The limits here bound what one file can make the program
// store.
constexpr size_t kMaxLines = 100000;
// Tied to the layout in linout_main.cpp: with the list at word 100, 10000 frequencies end at
// 10099, below the result block at 20000.
constexpr size_t kMaxPoints = 10000;
constexpr size_t kMaxLineLength = 4096;
constexpr size_t kMaxGdCodes = 16;
constexpr size_t kMaxRequests = 8;

bool number(const std::string &text, double &value) { return tools::ParseNumber(text, value); }

bool integer(const std::string &text, int32_t &value) { return tools::ParseWhole(text, 1e6, value); }

} // namespace

// out must be freshly constructed, since n == 0 stands for a circuit line not yet seen and nothing
// is reset here. After a false return it may be partly filled.
bool ReadPointFile(const std::string &path, PointFile &out, std::string &error) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    const char *reason = tools::CannotOpenReason(path);
    error = "cannot open " + path + ": " + (reason != nullptr ? reason : "it is not a regular file");
    return false;
  }
  std::istringstream in = platform::BoundedInputStream(path);
  if (!in) {
    error = "cannot open " + path + ": it cannot be read (at most " +
            std::to_string(platform::kInputFileLimit) + " bytes)";
    return false;
  }
  std::string line;
  size_t lineNo = 0;
  // Returns false so that callers can write return fail(...). lineNo is captured by reference, so
  // the message names the line being read.
  auto fail = [&](const std::string &reason) {
    error = path + ":" + std::to_string(lineNo) + ": " + reason;
    return false;
  };
  while (std::getline(in, line)) {
    // Blank and comment lines count too, which keeps the reported numbers equal to those in an
    // editor.
    if (++lineNo > kMaxLines)
      return fail("too many lines");
    if (line.size() > kMaxLineLength)
      return fail("line longer than " + std::to_string(kMaxLineLength) + " characters");
    if (const size_t hash = line.find('#'); hash != std::string::npos)
      line.resize(hash);
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string s; words >> s;)
      w.push_back(s);
    if (w.empty())
      continue;
    const std::string &key = w[0];
    const size_t args = w.size() - 1;
    if (key == "circuit") {
      if (args != 2)
        return fail("circuit takes a name and a port count");
      if (!integer(w[2], out.n) || out.n < 1 || out.n > 4)
        return fail("port count outside 1..4");
      out.name = w[1].substr(0, 64);
      continue;
    }
    if (out.n == 0)
      return fail("'" + key + "' before the circuit line");
    const size_t nn = static_cast<size_t>(out.n * out.n);
    if (key == "form") {
      if (args != 1 || !integer(w[1], out.form))
        return fail("form takes one integer");
    } else if (key == "term") {
      int32_t i = 0;
      double re = 0.0, im = 0.0;
      if (args != 3 || !integer(w[1], i) || !number(w[2], re) || !number(w[3], im))
        return fail("term takes a port number and two values");
      if (i < 1 || i > out.n)
        return fail("port outside 1.." + std::to_string(out.n));
      // Ports count from 1 in the file and from 0 in the array. A port without a term line keeps
      // the 50 ohm default.
      out.terms[static_cast<size_t>(i - 1)] = {static_cast<float>(re), static_cast<float>(im)};
    } else if (key == "gd") {
      if (args < 1 || args > kMaxGdCodes)
        return fail("gd takes 1 to 16 element codes");
      // A later gd line replaces the earlier codes instead of adding to them.
      out.gd.clear();
      for (size_t i = 1; i <= args; ++i) {
        int32_t c = 0;
        if (!integer(w[i], c))
          return fail("element code '" + w[i] + "' is not an integer");
        out.gd.push_back(c);
      }
    } else if (key == "pairs") {
      // 0 is refused because it is the default that means no pairs line was given.
      if (args != 1 || !integer(w[1], out.pairs) || (out.pairs != 1 && out.pairs != -1))
        return fail("pairs takes 1 or -1");
    } else if (key == "request") {
      Request r;
      if (args != 2 || !integer(w[1], r.kind) || !integer(w[2], r.code))
        return fail("request takes a display kind and an output code");
      if (out.requests.size() >= kMaxRequests)
        return fail("more than 8 requests");
      out.requests.push_back(r);
    } else if (key == "point") {
      if (out.points.size() >= kMaxPoints)
        return fail("more than 10000 points");
      Point p;
      const size_t values = 2 * nn;
      // Without the word noise this stays at the end of the line. For two ports a plain point has
      // 10 words, so noiseAt is 10 and 8 values are given; with noise it has 15, leaving 15 - 10 -
      // 1 = 4 noise values.
      size_t noiseAt = w.size();
      for (size_t i = 1; i < w.size(); ++i)
        if (w[i] == "noise")
          noiseAt = i;
      // For a line holding only the keyword, or with noise right after it, noiseAt is 1 and this
      // unsigned difference wraps; the noiseAt < 2 test below rejects both.
      const size_t given = noiseAt - 2;
      if (noiseAt < 2 || given != values)
        return fail("point takes a frequency and " + std::to_string(values) + " values");
      double v = 0.0;
      if (!number(w[1], v))
        return fail("frequency '" + w[1] + "' is not a number");
      p.frequency = static_cast<float>(v);
      for (size_t i = 2; i < noiseAt; ++i) {
        if (!number(w[i], v))
          return fail("value '" + w[i] + "' is not a number");
        p.values.push_back(static_cast<float>(v));
      }
      if (noiseAt < w.size()) {
        if (w.size() - noiseAt - 1 != nn)
          return fail("noise takes " + std::to_string(nn) + " values");
        for (size_t i = noiseAt + 1; i < w.size(); ++i) {
          if (!number(w[i], v))
            return fail("noise value '" + w[i] + "' is not a number");
          p.noise.push_back(static_cast<float>(v));
        }
        // One point with noise switches it on for the whole file; StorePoint writes zeros for
        // points that have none.
        out.noise = true;
      }
      out.points.push_back(std::move(p));
    } else {
      return fail("unknown keyword '" + key + "'");
    }
  }
  if (out.n == 0)
    return fail("no circuit line");
  return true;
}

} // namespace linout
