// reviz: compiles the parameter definitions of one device model into C table source, a C header
// of parameter indices and a Fortran include file.
#include "tools/cli.h"
#include "vantor/reviz/output_files.h"
#include "vantor/reviz/param_parse.h"
#include "vantor/reviz/param_writer.h"

#include <cstdio>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kFailed = 1;

constexpr const char *kUsageText =
    "usage: reviz [-d DIR] [-t FILE] [-l] DEFFILE MODEL\n"
    "  writes DIR/MODEL.c (or FILE), DIR/incfile/MODEL.h and DIR/incfile/MODEL.i; -l lists the parameters\n";
const tools::CommandLine kCommandLine("reviz", kUsageText);

int usage() { return kCommandLine.Usage(); }

struct Options {
  std::string dir = ".";
  std::string tableFile;
  bool list = false;
  std::string defFile;
  std::string model;
};

bool parseOptions(int argc, char **argv, Options &o) {
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "-d" || arg == "-t") && i + 1 < argc) {
      (arg == "-d" ? o.dir : o.tableFile) = argv[++i];
    } else if (arg == "-l") {
      o.list = true;
    } else if (!arg.empty() && arg[0] == '-') {
      std::cerr << "reviz: unknown option " << arg << "\n";
      return false;
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 2 || o.dir.empty())
    return false;
  o.defFile = positional[0];
  o.model = positional[1];
  // The model name becomes file names, C identifiers and Fortran names.
  static const std::regex identifier("[A-Za-z_][A-Za-z0-9_]*");
  return std::regex_match(o.model, identifier);
}

} // namespace

int main(int argc, char **argv) {
  if (int status = 0; !kCommandLine.Check(argc, argv, status))
    return status;
  Options o;
  if (!parseOptions(argc, argv, o))
    return usage();
  if (!kCommandLine.InputReadable(o.defFile))
    return kFailed;
  vantor::CLineTokenizer tokenizer;
  if (tokenizer.Open(o.defFile.c_str()) == 0) {
    tools::ReportCannotOpen("reviz", o.defFile, "the definitions cannot be read");
    return kFailed;
  }
  reviz::ParamList list;
  reviz::ParseStop stop;
  const int errors = reviz::ParseParameters(tokenizer, 0, list, std::cerr, stop);
  if (stop.stopped)
    return kFailed;
  if (errors > 0) {
    std::cerr << "reviz: " << errors << (errors == 1 ? " error" : " errors") << "; nothing written\n";
    return kFailed;
  }
  if (o.list)
    reviz::ListParameters(list, std::cout);

  reviz::WriterErrors writerErrors;
  std::ostringstream table, header, include;
  reviz::WriteParamData(list, table, o.model, std::cerr, writerErrors);
  reviz::WriteParamDefaults(list, table, o.model, std::cerr, writerErrors);
  reviz::WriteKeywordTables(list, table, o.model);
  reviz::WriteParamHeader(list, header, o.model);
  reviz::WriteParamInclude(list, include, o.model);
  writerErrors.Summarise(std::cerr);
  if (writerErrors.count > 0) {
    std::cerr << "reviz: the tables cannot be written; nothing written\n";
    return kFailed;
  }
  const std::filesystem::path dir = o.dir;
  const std::filesystem::path tableFile =
      o.tableFile.empty() ? dir / (o.model + ".c") : std::filesystem::path(o.tableFile);
  const std::vector<reviz::OutputFile> files = {{tableFile, table.str()},
                                                {dir / "incfile" / (o.model + ".h"), header.str()},
                                                {dir / "incfile" / (o.model + ".i"), include.str()}};
  return reviz::WriteOutputs(files, std::cerr, dir.empty() ? std::filesystem::path(".") : dir) ? 0 : kFailed;
}
