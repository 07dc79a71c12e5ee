// The parts of a small harmonic-balance run, in process: a diode limiter (two antiparallel diodes
// behind the 50-ohm port, 14 harmonics of 1 GHz) run whole through the export, cold (its display
// file removed first, so the DC pre-analysis computes the characteristics and writes the file) and
// warm (the file kept); and the fixed costs such a run pays besides the solve: a linear run that
// solves nothing, a circuit file read whole, the element-type table, the message texts, the restart
// files written as caches or flushed to the disk, and the run's private temporary directory.
// Process start and the loading of libqjeng.so come on top (scripts/bench-linear.sh and a whole
// run of qjeng show them).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/files/private_temp.h"
#include "common/msg/message_files.h"
#include "common/msgkeys.h"
#include "engine/input/elements/element_types.h"
#include "platform/safe_file.h"
#include "qjeng.h"

namespace {

namespace fs = std::filesystem;

// A scratch folder of this process, removed at exit.
class Scratch {
public:
  Scratch() : dir_(fs::temp_directory_path() / ("cold_run_bench_" + std::to_string(::getpid()))) {
    fs::create_directories(dir_);
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  const fs::path &dir() const { return dir_; }

private:
  fs::path dir_;
};

Scratch &scratch() {
  static Scratch s;
  return s;
}

extern "C" void Quiet(MessageList *) {}

// Arg 1: cold (the display file removed before each run); 0: warm.
void BM_LimiterRun(benchmark::State &state) {
  const bool cold = state.range(0) == 1;
  const fs::path ckt = scratch().dir() / "lim.ckt";
  fs::copy_file(fs::path(SOURCE_DIR) / "engine/api/testdata/limiter.ckt", ckt,
                fs::copy_options::overwrite_existing);
  NonlinearEngineOptions options{};
  GetDefaultNonlinearEngineOptions(&options);
  EngineCallbacks cb{};
  ClearEngineCallbacks(&cb);
  cb.messages = Quiet;
  const fs::path dsp = fs::path(ckt).replace_extension("dsp");
  int result = 0;
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      fs::remove(dsp);
      state.ResumeTiming();
    }
    result = NonlinearAnalysis(ckt.c_str(), 5, 0, 0, 0, 0, 0, 0, 0, 0, &options, &cb);
  }
  if (result != 10)
    state.SkipWithError("the run did not converge");
}
BENCHMARK(BM_LimiterRun)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// A linear run of a file that solves nothing (one resistor, one frequency) through the export: the
// resets and the reading every run pays, the line mark map and the element-type table among them.
void BM_EmptyLinearRun(benchmark::State &state) {
  const fs::path ckt = scratch().dir() / "empty.ckt";
  platform::WriteFileAtomically(ckt.string(), "* one resistor\nBLK\n  RES 1 2 R=50\n  one: 2POR 1 2\nEND\n"
                                              "FREQ\n  STEP 1GHZ 2GHZ 1GHZ\nEND\n");
  EngineCallbacks cb{};
  ClearEngineCallbacks(&cb);
  cb.messages = Quiet;
  int result = 0;
  for (auto _ : state)
    result = LinearAnalysis(ckt.c_str(), 0, &cb);
  if (result != 10)
    state.SkipWithError("the run failed");
}
BENCHMARK(BM_EmptyLinearRun)->Unit(benchmark::kMicrosecond);

// A circuit file of 2 kB read whole, as the tools and the message index are.
void BM_BoundedRead(benchmark::State &state) {
  const std::string path = (scratch().dir() / "read.ckt").string();
  platform::WriteFileAtomically(path, std::string(2000, 'x'));
  std::string text;
  bool ok = true;
  for (auto _ : state)
    ok = ok && platform::ReadBoundedFile(path, platform::kInputFileLimit, text) == platform::ReadStatus::kOk;
  if (!ok)
    state.SkipWithError("the read failed");
}
BENCHMARK(BM_BoundedRead)->Unit(benchmark::kMicrosecond);

// The element-type table back to its built-in state: a copy of the table the compiler made, which a
// process starts with (no run fills it).
void BM_ElementTypeTable(benchmark::State &state) {
  for (auto _ : state) {
    qjeng::ResetElementTypes();
    benchmark::DoNotOptimize(qjeng::elementTypes().ParamCount);
  }
}
BENCHMARK(BM_ElementTypeTable)->Unit(benchmark::kMicrosecond);

// The first message text of a process: the search for the message files and the first index.
void BM_FirstMessageText(benchmark::State &state) {
  for (auto _ : state) {
    common::errmsg_reset();
    benchmark::DoNotOptimize(common::errmsg_text(common::msgkey::kFileWriteFailed));
  }
}
BENCHMARK(BM_FirstMessageText)->Unit(benchmark::kMicrosecond);

// A display file's worth of text (about 6 kB) replaced as a cache (Arg 0: the file holds these
// bytes already, as on a rerun; Arg 2: it holds other bytes each time) and flushed to the disk
// first (Arg 1), as every restart file was.
void BM_RestartFileWrite(benchmark::State &state) {
  const std::string path = (scratch().dir() / "write.dsp").string();
  const std::string texts[2] = {std::string(6000, 'x'), std::string(6000, 'y')};
  bool ok = true;
  int turn = 0;
  for (auto _ : state) {
    const std::string &text = texts[state.range(0) == 2 ? turn++ % 2 : 0];
    ok = ok && (state.range(0) == 1 ? platform::ReplaceFileAtomically(path, text)
                                    : platform::ReplaceCacheFileAtomically(path, text));
  }
  if (!ok)
    state.SkipWithError("the write failed");
}
BENCHMARK(BM_RestartFileWrite)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// A run's private directory made and given back at its end: Arg 1 in the user's own folder, where
// an ended run's directory is taken again; Arg 0 where it cannot be kept (a folder open to others),
// so each run makes and removes one, as every run did before.
void BM_PrivateDirectory(benchmark::State &state) {
  const fs::path base = scratch().dir() / (state.range(0) == 1 ? "kept" : "open");
  const fs::path folder = base / ("orvane-u" + std::to_string(::geteuid()));
  fs::create_directories(folder);
  fs::permissions(folder,
                  state.range(0) == 1 ? fs::perms::owner_all : fs::perms::owner_all | fs::perms::others_read);
  bool ok = true;
  for (auto _ : state) {
    const std::string dir = common::MakePrivateDir(base.string());
    ok = ok && !dir.empty();
    common::ReleasePrivateDir(dir);
  }
  if (!ok)
    state.SkipWithError("no directory was made");
}
BENCHMARK(BM_PrivateDirectory)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
