// The writers on small hand-checked fixtures: tables, defaults, keyword tables, header and include.
#include "vantor/reviz/param_writer.h"

#include "vantor/test_files.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

namespace reviz {
namespace {

ParamList parseList(const std::string &lines) {
  vantor::testing::TempDir dir;
  vantor::CLineTokenizer tok;
  ParamList list;
  if (tok.Open(dir.write("def.txt", lines + "end\n").c_str()) == 0)
    return list;
  std::ostringstream messages;
  ParseStop stop;
  EXPECT_EQ(ParseParameters(tok, 0, list, messages, stop), 0) << messages.str();
  return list;
}

std::string realLine(const std::string &keyword, const std::string &value = "1") {
  return keyword + "\treal\tnone\tOPTIONAL\t" + value + "\tON\t(0, INF)\t\"d\"\n";
}

std::vector<std::string> linesOf(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

TEST(RevizWriter, LastRecordWithoutKeyword) {
  const ParamList list = parseList(realLine("vds") + "_pst_\tboolean\tnone\tOPTIONAL\t0\tOFF\t\"flag\"\n");
  std::ostringstream header, include;
  WriteParamHeader(list, header, "FET");
  EXPECT_NE(header.str().find("#define FET_VDS_I\t 0\n"), std::string::npos);
  EXPECT_EQ(header.str().find("N_PARAS"), std::string::npos);
  WriteParamInclude(list, include, "FET");
  EXPECT_NE(include.str().find("      INTEGER FET_VDS\n\n\tParameter (FET_VDS\t= 1)\n"), std::string::npos);
  EXPECT_EQ(include.str().find("N_PAR"), std::string::npos);
}

TEST(RevizWriter, LastRecordWithKeyword) {
  const ParamList list = parseList("_pst_\tboolean\tnone\tOPTIONAL\t0\tOFF\t\"flag\"\n" + realLine("vds"));
  std::ostringstream header, include;
  WriteParamHeader(list, header, "fet");
  EXPECT_NE(header.str().find(" * File: fet.h\n"), std::string::npos);
  EXPECT_NE(header.str().find("#define FET_VDS_I\t 1\n\n#define FET_N_PARAS\t 2\n"), std::string::npos);
  WriteParamInclude(list, include, "fet");
  EXPECT_NE(include.str().find("      INTEGER FET_VDS\n      INTEGER FET_N_PAR\n\n"), std::string::npos);
  EXPECT_NE(include.str().find("\tParameter (FET_VDS\t= 2)\n\n\tParameter (FET_N_PAR\t= 2)\n"),
            std::string::npos);
}

TEST(RevizWriter, DefaultTableLines) {
  std::string lines;
  for (int i = 0; i < 7; ++i)
    lines += realLine("p" + std::to_string(i), std::to_string(i) + ".5");
  const ParamList list = parseList(lines);
  std::ostringstream out, err;
  WriterErrors errors;
  EXPECT_EQ(WriteParamDefaults(list, out, "FET", err, errors), "pParamDefaultFET");
  const auto l = linesOf(out.str());
  ASSERT_EQ(l.size(), 4u);
  EXPECT_EQ(l[0], "double pParamDefaultFET[] = {");
  EXPECT_EQ(
      l[1],
      "            0.5,            1.5,            2.5,            3.5,            4.5,            5.5,");
  EXPECT_EQ(l[2], "            6.5");
  EXPECT_EQ(l[3], "};");
  // Exactly six values end with the line of the sixth.
  const ParamList six = parseList(lines.substr(0, lines.rfind("p6")));
  std::ostringstream sixOut;
  WriteParamDefaults(six, sixOut, "M", err, errors);
  EXPECT_EQ(linesOf(sixOut.str()).size(), 3u);
  EXPECT_EQ(errors.count, 0);
}

TEST(RevizWriter, KeywordTables) {
  const ParamList list =
      parseList(realLine("beta") + realLine("alpha/2x") + realLine("amp") + realLine("_under"));
  std::ostringstream out;
  const std::string names = WriteKeywordTables(list, out, "FET");
  std::string expected = "aKeyFET, bKeyFET, ";
  for (int i = 0; i < 24; ++i)
    expected += "0, ";
  EXPECT_EQ(names, expected);
  EXPECT_EQ(out.str(), "Keywords aKeyFET[] = {\n"
                       "\t{\"alpha\",\t&ParamFET_1,\t1},\n"
                       "\t{\"amp\",\t&ParamFET_2,\t2},\n"
                       "\t{\"\",\t0}\n"
                       "};\n"
                       "Keywords bKeyFET[] = {\n"
                       "\t{\"beta\",\t&ParamFET_0,\t0},\n"
                       "\t{\"\",\t0}\n"
                       "};\n");
}

TEST(RevizWriter, RangeBeforeStruct) {
  const ParamList list = parseList("x\treal\tnone\tOPTIONAL\t1\tON\t[1, 2]\t\"x\"\n"
                                   "i\trealsp\tvoltage\tREQUIRED\t2.5\tOFF\t(0, INF)\tparasitic\t\"i\"\n");
  std::ostringstream out, err;
  WriterErrors errors;
  EXPECT_EQ(WriteParamData(list, out, "FET", err, errors), "pParamDataFET");
  EXPECT_EQ(out.str(), "struct RangeSpec RangeFET_0 = {0, 0, 0, 0, 1, 0, 2};\n"
                       "struct RealParameterData ParamFET_0 = {\n"
                       "eRealParameter, 1, eLinear, eNone, &RangeFET_0, 1\n"
                       "};\n"
                       "struct RangeSpec RangeFET_1 = {0, 1, 1, 0, 0, 1, 0};\n"
                       "struct RealParameterData ParamFET_1 = {\n"
                       "eRealSpecialParameter, 0, eParasitic, eVoltage, &RangeFET_1, 2.5\n"
                       "};\n"
                       "void *pParamDataFET[] = {\n"
                       "&ParamFET_0,\n"
                       "&ParamFET_1\n"
                       "};\n");
  EXPECT_EQ(errors.count, 0);
  vantor::RangeSpec invalid;
  EXPECT_EQ(WriteRangeSpec(invalid, out, "X"), "NULL");
}

TEST(RevizWriter, LongNamesBreakIncludeLines) {
  std::string lines;
  for (int i = 0; i < 30; ++i)
    lines += realLine("parameter_" + std::to_string(i));
  const ParamList list = parseList(lines);
  std::ostringstream include;
  WriteParamInclude(list, include, "LONGMODEL");
  std::vector<std::string> declared, valued;
  const std::regex parameter(R"(\tParameter \((\w+)\t= \d+\))");
  for (const std::string &line : linesOf(include.str())) {
    if (line.rfind("      INTEGER ", 0) == 0) {
      EXPECT_LE(line.size(), 71u) << line;
      std::istringstream names(line.substr(14));
      for (std::string name; std::getline(names, name, ',');)
        declared.push_back(name);
    }
    std::smatch m;
    if (std::regex_match(line, m, parameter))
      valued.push_back(m[1]);
  }
  EXPECT_GT(declared.size(), 30u);
  EXPECT_EQ(declared, valued);
}

TEST(RevizWriter, ErrorsGoToTheErrorStream) {
  ParamList list = parseList("k\tkeylist\tnone\tOPTIONAL\ta\tON\t\"a\tb\"\t\"k\"\n"
                             "c\tboolean\tnone\tOPTIONAL\t1\tON\t\"c\"\n");
  // The parser refuses a default that is none of the keys, and a complex parameter; the writer
  // says so too.
  list.records[0].stringDefault = TextValue(std::string_view("none"));
  list.records[1].type = kComplex;
  std::ostringstream out, err;
  WriterErrors errors;
  WriteParamData(list, out, "M", err, errors);
  EXPECT_EQ(err.str(), "Error writing grammar format: unknown parameter type.\n");
  err.str("");
  WriteParamDefaults(list, out, "M", err, errors);
  EXPECT_EQ(err.str(), "Error writing grammar format: unknown parameter default.\n");
  EXPECT_EQ(errors.count, 2);
}

// Many records the writer cannot write: ten messages of the kind, then one line of how many more.
TEST(RevizWriter, AFloodOfWriterErrorsIsCounted) {
  std::string lines;
  for (int i = 0; i < 50000; ++i)
    lines += "k" + std::to_string(i) + "\tkeylist\tnone\tOPTIONAL\ta\tON\t\"a\"\t\"k\"\n";
  ParamList list = parseList(lines);
  for (ParamRecord &r : list.records)
    r.stringDefault = TextValue(std::string_view("b"));
  std::ostringstream out, err;
  WriterErrors errors;
  WriteParamDefaults(list, out, "M", err, errors);
  errors.Summarise(err);
  EXPECT_EQ(errors.count, 50000);
  std::string want;
  for (int i = 0; i < 10; ++i)
    want += "Error writing grammar format: unknown parameter default.\n";
  want += "Not shown: 49990 more of the message 'Error writing grammar format: unknown parameter default.'\n";
  EXPECT_EQ(err.str(), want);
}

TEST(RevizWriter, StringsAreEscaped) {
  const ParamList list = parseList("m\tmodel\tnone\tOPTIONAL\ta\"b\\c\tON\t\"m\"\n"
                                   "k\tkeylist\tnone\tOPTIONAL\tq\"\tON\tq\"\t\"k\"\n");
  EXPECT_EQ(EscapeCString("a\"b\\c\x01"), "a\\\"b\\\\c\\001");
  std::ostringstream out, err;
  WriterErrors errors;
  WriteParamData(list, out, "M", err, errors);
  EXPECT_NE(out.str().find("eModelParameter, 1, eLinear, \"a\\\"b\\\\c\"};\n"), std::string::npos)
      << out.str();
  EXPECT_NE(out.str().find("char *ppKeyParamM_1[] = {\n\"q\\\"\"\n};\n"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("\"q\\\"\", 1, ppKeyParamM_1};"), std::string::npos) << out.str();
  EXPECT_EQ(errors.count, 0);
}

TEST(RevizWriter, EmptyList) {
  const ParamList list;
  std::ostringstream out, err;
  WriterErrors errors;
  EXPECT_EQ(WriteParamData(list, out, "M", err, errors), "NULL");
  EXPECT_EQ(WriteParamDefaults(list, out, "M", err, errors), "NULL");
  EXPECT_TRUE(out.str().empty());
  ListParameters(list, out);
  EXPECT_EQ(out.str(), "\tNo Parameters\n");
}

TEST(RevizWriter, ListingReadsBack) {
  const std::string text =
      "vds/vd\treal\tvoltage\tREQUIRED\t3\tON\t~(0, INF]\tnonlinear\t\"drain\"\n"
      "mode\tkeylist\tnone\tOPTIONAL\tstatz\tVALUE\t\"curtice\tstatz\"\tlinear\t\"model\"\n";
  const ParamList list = parseList(text);
  std::ostringstream listing;
  ListParameters(list, listing);
  EXPECT_EQ(listing.str(), text);
}

} // namespace
} // namespace reviz
