// Writing the parameter tables, the header and the include file.
#include "vantor/reviz/param_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace reviz {

void WriterErrors::Say(std::ostream &err, std::string_view message) {
  ++count;
  std::string_view sample = message;
  while (!sample.empty() && sample.back() == '\n')
    sample.remove_suffix(1);
  if (!repeats.HoldBack(static_cast<int64_t>(std::hash<std::string_view>{}(message)), sample))
    err << message;
}

void WriterErrors::Summarise(std::ostream &err) {
  for (const platform::RepeatCounter::HeldBack &h : repeats.Take())
    err << "Not shown: " << h.count << " more of the message '" << h.sample << "'\n";
}

namespace {

constexpr const char *kSeparator = ", ";
constexpr int kDefaultsPerLine = 6;
constexpr int kDefaultWidth = 15;
// A declaration line of the include file takes names while it stays this short.
constexpr std::size_t kIncludeLineLimit = 70;
constexpr const char *kIncludeIndent = "      INTEGER ";

std::string upper(std::string_view s) {
  std::string u(s);
  for (char &c : u)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// Whole numbers up to this size are written with all their digits, as integers.
constexpr double kWholeDigitsLimit = 9007199254740992.0; // 2^53

// text right-aligned in a field of at least width characters.
std::string widthText(const std::string &text, int width) {
  return text.size() >= static_cast<std::size_t>(width)
             ? text
             : std::string(static_cast<std::size_t>(width) - text.size(), ' ') + text;
}

std::string printfInt(int value) {
  char text[32];
  std::snprintf(text, sizeof text, "%*d", kDefaultWidth, value);
  return text;
}

int truncatedDefault(double value) {
  if (!(value > -2147483648.0 && value < 2147483648.0))
    return 0;
  return static_cast<int>(value);
}

std::string recordName(std::string_view model, std::size_t i) {
  return std::string(model) + "_" + std::to_string(i);
}

bool hasKeyword(const ParamRecord &r) { return !r.keywords[0].empty(); }

void writeRangeBound(std::ostream &out, int infinity, const vantor::UnitValue &value) {
  if (infinity != 0)
    out << (infinity < 0 ? "-INF" : "INF");
  else
    out << RealText(value.value);
}

} // namespace

std::string RealText(double value) {
  char text[64];
  if (value == std::trunc(value) && std::fabs(value) <= kWholeDigitsLimit) {
    std::snprintf(text, sizeof text, "%.0f", value);
    return text;
  }
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general);
  return std::string(text, result.ptr);
}

std::string EscapeCString(std::string_view text) {
  std::string out;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u >= 0x7f) {
      char octal[8];
      std::snprintf(octal, sizeof octal, "\\%03o", u);
      out += octal;
    } else {
      out += c;
    }
  }
  return out;
}

std::string WriteRangeSpec(const vantor::RangeSpec &range, std::ostream &out, std::string_view name) {
  if (range.valid == 0)
    return "NULL";
  const std::string rangeName = "Range" + std::string(name);
  out << "struct RangeSpec " << rangeName << " = {" << range.tilde << kSeparator << range.lowerOpen
      << kSeparator << range.upperOpen << kSeparator << range.lowerInfinity << kSeparator
      << RealText(range.lower.value) << kSeparator << range.upperInfinity << kSeparator
      << RealText(range.upper.value) << "};\n";
  return rangeName;
}

std::string WriteParamStruct(const ParamRecord &r, std::ostream &out, std::string_view name,
                             std::ostream &err, WriterErrors &errors) {
  const std::string s = "Param" + std::string(name);
  std::string rangeRef = "NULL";
  if (r.range.valid != 0)
    rangeRef = "&" + WriteRangeSpec(r.range, out, name);
  const std::string head = std::string("struct ") + TypeDataStruct(r.type) + " " + s + " = {\n";
  const std::string common = std::string(TypeEnumName(r.type)) + kSeparator + std::to_string(r.optional) +
                             kSeparator + ClassEnumName(r.usageClass);
  if (r.type == kReal || r.type == kMetal || r.type == kRealSpecial) {
    out << head << common << kSeparator << UnitEnumName(r.unit) << kSeparator << rangeRef << kSeparator
        << RealText(r.defaultValue) << "\n};\n";
  } else if (TakesIntegerDefault(r.type)) {
    out << head << common << kSeparator << rangeRef << kSeparator << truncatedDefault(r.defaultValue)
        << "\n};\n";
  } else if (r.type == kKeylist) {
    out << "char *ppKey" << s << "[] = {\n";
    for (std::size_t k = 0; k < r.keyList.Count(); ++k)
      out << '"' << EscapeCString(r.keyList[k].Text()) << '"' << (k + 1 < r.keyList.Count() ? "," : "")
          << "\n";
    out << "};\n";
    out << head << common << kSeparator << '"' << EscapeCString(r.stringDefault.Text()) << '"' << kSeparator
        << r.keyList.Count() << kSeparator << "ppKey" << s << "};\n";
  } else if (TakesStringDefault(r.type)) {
    out << head << common << kSeparator << '"' << EscapeCString(r.stringDefault.Text()) << "\"};\n";
  } else {
    errors.Say(err, "Error writing grammar format: unknown parameter type.\n");
  }
  return s;
}

std::string WriteParamData(const ParamList &list, std::ostream &out, std::string_view model,
                           std::ostream &err, WriterErrors &errors) {
  if (list.records.empty())
    return "NULL";
  std::vector<std::string> names;
  for (std::size_t i = 0; i < list.records.size(); ++i)
    names.push_back(WriteParamStruct(list.records[i], out, recordName(model, i), err, errors));
  const std::string table = "pParamData" + std::string(model);
  out << "void *" << table << "[] = {\n";
  for (std::size_t i = 0; i < names.size(); ++i)
    out << "&" << names[i] << (i + 1 < names.size() ? "," : "") << "\n";
  out << "};\n";
  out.flush();
  return table;
}

std::string WriteParamDefaults(const ParamList &list, std::ostream &out, std::string_view model,
                               std::ostream &err, WriterErrors &errors) {
  if (list.records.empty())
    return "NULL";
  const std::string table = "pParamDefault" + std::string(model);
  out << "double " << table << "[] = {\n";
  const std::size_t n = list.records.size();
  for (std::size_t i = 0; i < n; ++i) {
    const ParamRecord &r = list.records[i];
    if (TakesIntegerDefault(r.type)) {
      out << printfInt(truncatedDefault(r.defaultValue));
    } else if (r.type == kKeylist) {
      const int position = KeyPosition(r);
      if (position < 0) {
        errors.Say(err, "Error writing grammar format: unknown parameter default.\n");
      }
      out << printfInt(position);
    } else if (TakesStringDefault(r.type)) {
      out << widthText(RealText(0.0), kDefaultWidth);
    } else {
      out << widthText(RealText(r.defaultValue), kDefaultWidth);
    }
    if (i + 1 < n)
      out << ",";
    if ((i + 1) % kDefaultsPerLine == 0 || (i + 1 == n && n % kDefaultsPerLine != 0))
      out << "\n";
  }
  out << "};\n";
  out.flush();
  return table;
}

std::string WriteKeywordTables(const ParamList &list, std::ostream &out, std::string_view model) {
  struct Entry {
    std::string keyword;
    std::string reference;
  };
  std::vector<Entry> entries;
  for (std::size_t i = 0; i < list.records.size(); ++i) {
    const ParamRecord &r = list.records[i];
    if (!hasKeyword(r))
      continue;
    const std::string reference = "Param" + recordName(model, i) + ",\t" + std::to_string(i);
    for (int k = 0; k < r.keywordCount; ++k) {
      const std::string &keyword = r.keywords[static_cast<std::size_t>(k)];
      // Only keywords that begin with a letter have a table; the others would end the walk.
      if (keyword.empty() || keyword[0] < 'a' || keyword[0] > 'z')
        continue;
      entries.push_back({keyword.substr(0, kMaxKeywordLength - 1), reference});
    }
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry &a, const Entry &b) { return a.keyword < b.keyword; });
  std::string names;
  std::size_t cursor = 0;
  for (char c = 'a'; c <= 'z'; ++c) {
    if (cursor >= entries.size() || entries[cursor].keyword[0] != c) {
      names += "0, ";
      continue;
    }
    const std::string table = std::string(1, c) + "Key" + std::string(model);
    out << "Keywords " << table << "[] = {\n";
    for (; cursor < entries.size() && entries[cursor].keyword[0] == c; ++cursor)
      out << "\t{\"" << entries[cursor].keyword << "\",\t&" << entries[cursor].reference << "},\n";
    out << "\t{\"\",\t0}\n};\n";
    names += table + ", ";
  }
  return names;
}

void WriteParamHeader(const ParamList &list, std::ostream &out, std::string_view model) {
  const std::string u = upper(model);
  out << "/*****************************************************************\n"
      << " * File: " << model << ".h\n"
      << " *\n"
      << " * Description: This include file is generated by reviz for\n"
      << " *              " << model << " model.\n"
      << " *****************************************************************/\n\n";
  for (std::size_t i = 0; i < list.records.size(); ++i) {
    const ParamRecord &r = list.records[i];
    if (!hasKeyword(r))
      continue;
    out << "#define " << u << "_" << upper(r.keywords[0]) << "_I\t " << i << "\n";
  }
  if (!list.records.empty() && hasKeyword(list.records.back())) {
    out << "\n#define " << u << "_N_PARAS\t " << list.records.size() << "\n";
  }
}

void WriteParamInclude(const ParamList &list, std::ostream &out, std::string_view model) {
  const std::string u = upper(model);
  out << "C*****************************************************************\n"
      << "C* File: " << model << ".i\n"
      << "C*\n"
      << "C* Description: This include file is generated by reviz for\n"
      << "C*              " << model << " model.\n"
      << "C*****************************************************************\n\n";
  std::string line;
  for (const ParamRecord &r : list.records) {
    if (!hasKeyword(r))
      continue;
    const std::string name = u + "_" + upper(r.keywords[0]);
    if (line.empty()) {
      line = kIncludeIndent + name;
    } else if (line.size() + name.size() <= kIncludeLineLimit) {
      line += "," + name;
    } else {
      out << line << "\n";
      line = kIncludeIndent + name;
    }
  }
  const bool lastNamed = !list.records.empty() && hasKeyword(list.records.back());
  // The pending declaration line is written whether or not the last record has a keyword.
  if (lastNamed)
    out << line << "\n" << kIncludeIndent << u << "_N_PAR\n\n";
  else if (!line.empty())
    out << line << "\n\n";
  for (std::size_t i = 0; i < list.records.size(); ++i) {
    const ParamRecord &r = list.records[i];
    if (hasKeyword(r))
      out << "\tParameter (" << u << "_" << upper(r.keywords[0]) << "\t= " << i + 1 << ")\n";
  }
  if (lastNamed)
    out << "\n\tParameter (" << u << "_N_PAR\t= " << list.records.size() << ")\n";
}

void ListParameters(const ParamList &list, std::ostream &out) {
  if (list.records.empty()) {
    out << "\tNo Parameters\n";
    return;
  }
  static const char *const kVisibility[] = {"ON", "OFF", "VALUE"};
  for (const ParamRecord &r : list.records) {
    if (!hasKeyword(r)) {
      out << kNoKeyword;
    } else {
      for (int k = 0; k < r.keywordCount; ++k)
        out << (k > 0 ? "/" : "") << r.keywords[static_cast<std::size_t>(k)];
    }
    out << '\t' << TypeKeyword(r.type) << '\t' << UnitKeyword(r.unit) << '\t'
        << (r.optional != 0 ? "OPTIONAL" : "REQUIRED") << '\t';
    if (r.type == kKeylist || TakesStringDefault(r.type))
      out << r.stringDefault;
    else
      out << RealText(r.defaultValue);
    out << '\t' << kVisibility[std::clamp(r.visibility, 0, 2)];
    if (r.range.valid != 0) {
      out << '\t' << (r.range.tilde != 0 ? "~" : "") << (r.range.lowerOpen != 0 ? "(" : "[");
      writeRangeBound(out, r.range.lowerInfinity, r.range.lower);
      out << ", ";
      writeRangeBound(out, r.range.upperInfinity, r.range.upper);
      out << (r.range.upperOpen != 0 ? ")" : "]");
    }
    if (r.type == kKeylist) {
      out << "\t\"";
      for (std::size_t k = 0; k < r.keyList.Count(); ++k)
        out << (k > 0 ? "\t" : "") << r.keyList[k];
      out << '"';
    }
    out << '\t' << ClassKeyword(r.usageClass) << "\t\"" << r.description << "\"\n";
  }
}

} // namespace reviz
