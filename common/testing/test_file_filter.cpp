#include "common/testing/test_file_filter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace common::reftest {

namespace {

constexpr std::string_view kFileSwitch = "--orv_test_file=";

// GoogleTest's pattern match: '*' any run of characters, '?' any one.
bool PatternMatches(std::string_view pattern, std::string_view name) {
  size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*')
    ++p;
  return p == pattern.size();
}

bool AnyPatternMatches(std::string_view patterns, std::string_view name) {
  while (true) {
    const size_t colon = patterns.find(':');
    if (PatternMatches(patterns.substr(0, colon), name))
      return true;
    if (colon == std::string_view::npos)
      return false;
    patterns.remove_prefix(colon + 1);
  }
}

// Whether the filter given on the command line (positive patterns, then '-' and negative ones)
// lets the test run.
bool FilterKeeps(std::string_view filter, std::string_view name) {
  const size_t dash = filter.find('-');
  const std::string_view positive = filter.substr(0, dash);
  if (!positive.empty() && !AnyPatternMatches(positive, name))
    return false;
  return dash == std::string_view::npos || !AnyPatternMatches(filter.substr(dash + 1), name);
}

std::string_view FileLeaf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace

bool KeepTestsOfFile(int argc, char **argv) {
  std::string file;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], kFileSwitch.data(), kFileSwitch.size()) == 0)
      file = std::string(argv[i] + kFileSwitch.size()) + ".cpp";
  }
  if (file.empty())
    return true;
  const std::string given = GTEST_FLAG_GET(filter);
  std::string kept;
  bool any = false;
  const ::testing::UnitTest &unit = *::testing::UnitTest::GetInstance();
  for (int s = 0; s < unit.total_test_suite_count(); ++s) {
    const ::testing::TestSuite &suite = *unit.GetTestSuite(s);
    for (int t = 0; t < suite.total_test_count(); ++t) {
      const ::testing::TestInfo &info = *suite.GetTestInfo(t);
      if (FileLeaf(info.file()) != file)
        continue;
      any = true;
      const std::string name = std::string(suite.name()) + "." + info.name();
      if (!FilterKeeps(given, name))
        continue;
      kept += kept.empty() ? name : ":" + name;
    }
  }
  if (!any) {
    std::fprintf(stderr, "%s holds no test of %s\n", argv[0], file.c_str());
    return false;
  }
  // No test of the file passes the given filter: a pattern that names no test keeps none.
  GTEST_FLAG_SET(filter, kept.empty() ? std::string("-*") : kept);
  return true;
}

} // namespace common::reftest
