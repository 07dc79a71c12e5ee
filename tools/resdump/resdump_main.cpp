// resdump: what the results reader makes of a harmonic-balance results file (engine objects linked
// statically).
//   resdump FILE.out   the header, the counts by name, the description's names and table shapes,
//                      then per point its number, value, swept values and output values.
//   resdump --loaded PATH  names the results by PATH as the host does and prints the extraction's
//                      working tables: points, running variables, device and port entries, nodes.
// Exit 0 when every point was read to the end of the file, 1 when the reader refused the file
// ("status N" says where), 2 for a command line it does not take.
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "engine/api/engine_init.h"
#include "engine/datamgr/results/extraction_state.h"
#include "engine/datamgr/results/results_load.h"
#include "engine/datamgr/results/results_reader.h"
#include "tools/cli.h"
#include "tools/number_text.h"

namespace {

using qjeng::CountItem;
namespace dm = qjeng::dm;

constexpr const char *kUsageText =
    "usage: resdump FILE.out\n"
    "       resdump --loaded PATH\n"
    "  prints what the results reader reads from a harmonic-balance results file, or\n"
    "  (--loaded) the working tables the results extraction loads for a host's PATH;\n"
    "  exit 1 when it refuses the file\n";

void shape(const char *name, const dm::MatrixPtr &m) {
  std::printf("table %s", name);
  for (int32_t d = 0; d < dm::matrixRank(m.get()); ++d)
    std::printf(" %d", dm::matrixExtent(m.get(), d));
  std::printf("\n");
}

void names(const char *what, const std::vector<std::string> &list) {
  for (size_t i = 0; i < list.size(); ++i)
    std::printf("%s %zu %s\n", what, i + 1, list[i].c_str());
}

int refused(const char *step, int32_t status) {
  std::printf("status %d at %s\n", status, step);
  dm::resultsClose();
  return tools::kExitFailed;
}

void printPoint(const dm::ResultsTables &t) {
  std::printf("point %d value %.9g", t.pointNumber, tools::Printed(t.pointValue));
  const auto *swept = reinterpret_cast<const double *>(t.sweptValues->data.data());
  for (int32_t i = 0; i < t.count(CountItem::sweepCount); ++i)
    std::printf(" %.9g", tools::Printed(swept[i]));
  std::printf("\n");
  const auto *out = reinterpret_cast<const double *>(t.outputValues[0]->data.data());
  for (int32_t k = 0; k < t.count(CountItem::outputCount); ++k)
    std::printf("  output %d %.9g\n", k + 1, tools::Printed(out[k]));
}

// The extraction's working tables of the results a host's path names.
int printLoaded(const std::string &path) {
  dm::setExtractFilename(path);
  if (const int32_t s = dm::loadResults())
    return refused("load", s);
  const dm::WorkTables &w = dm::workTables();
  std::printf("loaded %s\n", dm::resultsPath("out").c_str());
  // A run without a sweep writes its one analysis point more than once (at its start and at its
  // end, told apart by the iteration count); the extraction reads the last record.
  const bool swept = !w.runVars.empty();
  std::printf("points %d\n", swept ? w.pointCount : std::min(w.pointCount, 1));
  if (!swept && w.pointCount > 1)
    std::printf("records %d\n", w.pointCount);
  for (const dm::RunningVariable &v : w.runVars) {
    std::printf("runvar %d %s dimension %d axis %s values", v.index + 1, v.name.c_str(), v.dimension,
                dm::sweptAxisClass(v.index) == 1 ? "log" : "linear");
    for (int32_t k = 0; k < v.distinctCount; ++k)
      std::printf(" %.9g", tools::Printed(dm::distinctValueAt(v.index, k)));
    std::printf("\n");
  }
  for (size_t i = 0; i < w.entries.size(); ++i) {
    const dm::ResultEntry &e = w.entries[i];
    std::printf("entry %zu type %d states %d names %d own %s display %d\n", i + 1, e.type, e.stateCount,
                e.nameCount, e.ownName.empty() ? "-" : e.ownName.c_str(), e.displayFlag);
  }
  for (size_t i = 0; i < w.nodes.size(); ++i)
    std::printf("node %zu kind %d position %d name %s\n", i + 1, w.nodes[i].kind, w.nodes[i].wavePosition,
                w.nodes[i].name.empty() ? "-" : w.nodes[i].name.c_str());
  return tools::kExitOk;
}

} // namespace

int main(int argc, char **argv) {
  qjeng::InitEngine();
  const tools::CommandLine cli("resdump", kUsageText);
  if (argc == 3 && std::string_view(argv[1]) == "--loaded")
    return printLoaded(argv[2]);
  int status = 0;
  if (!cli.Check(argc, argv, status))
    return status;
  if (argc != 2 || std::string_view(argv[1]).starts_with("-"))
    return cli.Usage();
  std::string path = argv[1];
  if (!cli.InputReadable(path))
    return tools::kExitFailed;
  if (!path.ends_with(".out"))
    return cli.UsageError("the results file's name ends in .out: " + path);
  dm::setResultsBase(std::string_view(path).substr(0, path.size() - 4));

  if (const int32_t s = dm::resultsOpen())
    return refused("open", s);
  dm::ResultsTables &t = dm::resultsTables();
  if (const int32_t s = dm::readResultsHead())
    return refused("head", s);
  std::printf("year %d version %.9g\n", t.year, t.version);
  for (int32_t p = 1; p <= qjeng::kCountItems; ++p) {
    if (p == 38)
      std::printf("count %d %s %.9g\n", p, std::string(qjeng::countName(p)).c_str(), t.real38);
    else
      std::printf("count %d %s %d\n", p, std::string(qjeng::countName(p)).c_str(), t.counts[p - 1]);
  }
  if (const int32_t s = dm::allocDescTables())
    return refused("description tables", s);
  if (const int32_t s = dm::readDescription())
    return refused("description", s);
  std::printf("circuit %s\n", t.circuitName.c_str());
  names("subcircuit", t.subCircuitNames);
  names("wave", t.waveNames);
  names("port circuit", t.portCircuitNames);
  shape("outputs", t.outputTable);
  shape("lines", t.lineTable);
  shape("pairs", t.pairTables[0]);
  shape("sweep", t.sweepVarTables[0]);
  if (const int32_t s = dm::allocPointTables())
    return refused("point tables", s);
  shape("groupA", t.groupA.phasors);
  shape("stateGroup", t.stateGroup.phasors);
  int32_t points = 0;
  for (;;) {
    const int32_t s = dm::readResultsPoint();
    if (s == dm::kResultsEnd)
      break;
    if (s != 0)
      return refused(("point " + std::to_string(points + 1)).c_str(), s);
    ++points;
    printPoint(t);
  }
  std::printf("points %d\n", points);
  dm::resultsClose();
  return tools::kExitOk;
}
