// The known word nearest to a mistyped one.
#include "common/text/nearest_word.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace common {

namespace {

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

} // namespace

int EditDistance(std::string_view a, std::string_view b) {
  const size_t n = a.size(), m = b.size();
  // Three rows of the table: two back for the swap, one back, and the row being filled.
  std::vector<int> before(m + 1), last(m + 1), row(m + 1);
  for (size_t j = 0; j <= m; ++j)
    last[j] = static_cast<int>(j);
  for (size_t i = 1; i <= n; ++i) {
    row[0] = static_cast<int>(i);
    for (size_t j = 1; j <= m; ++j) {
      const int cost = Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1;
      row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + cost});
      if (i > 1 && j > 1 && Lower(a[i - 1]) == Lower(b[j - 2]) && Lower(a[i - 2]) == Lower(b[j - 1]))
        row[j] = std::min(row[j], before[j - 2] + 1);
    }
    before.swap(last);
    last.swap(row);
  }
  return last[m];
}

std::string NearestWord(std::string_view word, std::span<const std::string_view> known) {
  const int limit = word.size() <= 5 ? 1 : 2;
  std::string_view best;
  int bestDistance = limit + 1;
  for (const std::string_view k : known) {
    const int d = EditDistance(word, k);
    if (d > 0 && d < bestDistance) {
      best = k;
      bestDistance = d;
    }
  }
  return std::string(best);
}

} // namespace common
