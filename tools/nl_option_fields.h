// The fields of the nonlinear options record that our programs let the command line set
// ("--opt NAME=VALUE"): an integer or a single-precision field by name.
#pragma once

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "qjeng.h"

namespace tools {

struct OptionField {
  std::string_view name;
  int32_t NonlinearEngineOptions::*whole;
  float NonlinearEngineOptions::*real;
};
inline constexpr OptionField kOptionFields[] = {
    {"dcinit", &NonlinearEngineOptions::dcinit, nullptr},
    {"prevsol", &NonlinearEngineOptions::prevsol, nullptr},
    {"hreset", &NonlinearEngineOptions::hreset, nullptr},
    {"hbtol", nullptr, &NonlinearEngineOptions::hbtol},
    {"maxiter", &NonlinearEngineOptions::maxiter, nullptr},
    {"cfnewt", nullptr, &NonlinearEngineOptions::cfnewt},
    {"verbose", &NonlinearEngineOptions::verbose, nullptr},
    {"itqmin", &NonlinearEngineOptions::itqmin, nullptr},
    {"qnmax", nullptr, &NonlinearEngineOptions::qnmax},
    {"oscfstep", nullptr, &NonlinearEngineOptions::oscfstep},
    {"fswpnum", &NonlinearEngineOptions::fswpnum, nullptr},
};

// Sets the field that "NAME=VALUE" names; false (after saying why, under the program's name) for
// an unknown name or a value that is not a number of the field's kind.
inline bool SetOptionField(std::string_view program, NonlinearEngineOptions &o, const std::string &setting) {
  const size_t eq = setting.find('=');
  const std::string name = setting.substr(0, eq);
  const std::string value = eq == std::string::npos ? std::string() : setting.substr(eq + 1);
  const std::string prog(program);
  for (const OptionField &f : kOptionFields) {
    if (f.name != name)
      continue;
    char *end = nullptr;
    errno = 0;
    if (f.whole != nullptr) {
      const long v = std::strtol(value.c_str(), &end, 10);
      if (!value.empty() && *end == '\0' && errno == 0 && v >= INT32_MIN && v <= INT32_MAX) {
        o.*f.whole = static_cast<int32_t>(v);
        return true;
      }
    } else {
      // A number beyond the field's range goes on as an infinity: the engine refuses every value
      // that is no finite number with one message, whether a circuit file or this line gave it.
      const float v = std::strtof(value.c_str(), &end);
      if (!value.empty() && *end == '\0' && (errno == 0 || std::isinf(v))) {
        o.*f.real = v;
        return true;
      }
    }
    std::fprintf(stderr, "%s: --opt %s: \"%s\" is not a value of this field\n", prog.c_str(), name.c_str(),
                 value.c_str());
    return false;
  }
  std::fprintf(stderr, "%s: --opt %s: the options record has no field \"%s\"\n", prog.c_str(),
               setting.c_str(), name.c_str());
  return false;
}

} // namespace tools
