// A fake instrument library for the tests: five canned points of a two-port whose S12 and S21
// differ (element (r, c) of point i is 10r + c + i/100, -(10r + c)), at 1 to 5 GHz. The point
// count it reports can be set through FAKE_VNA_POINTS ("-1": no data); FAKE_VNA_FAIL makes the read
// fail.
#include <cstdlib>

namespace {
int points() {
  const char *text = std::getenv("FAKE_VNA_POINTS");
  return text != nullptr ? std::atoi(text) : 5;
}
} // namespace

extern "C" {

__attribute__((visibility("default"))) int GetVNANop(void) { return points(); }

__attribute__((visibility("default"))) int GetVNAData(int n, int ports, float *frequencies, float *real,
                                                      float *imaginary) {
  if (std::getenv("FAKE_VNA_FAIL") != nullptr || n < 1 || ports < 1)
    return -1;
  for (int i = 0; i < n; ++i)
    frequencies[i] = 1e9f * static_cast<float>(i + 1);
  for (int r = 1; r <= ports; ++r)
    for (int c = 1; c <= ports; ++c)
      for (int i = 0; i < n; ++i) {
        const int at = ((r - 1) * ports + (c - 1)) * n + i;
        real[at] = static_cast<float>(10 * r + c) + static_cast<float>(i) / 100.0f;
        imaginary[at] = -static_cast<float>(10 * r + c);
      }
  return 0;
}
}
