// A double for each seam of the ground floor and for the family rows the device table hands down:
// a recording stand-in is bound in place of the frame's binding, one caller of a lower floor (or
// room) runs once, and the stand-in must have seen the call. The other seams have their doubles
// beside their callers (engine_bindings.cpp lists them).
#include <gtest/gtest.h>

#include <array>
#include <complex>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "common/msg/error_report.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/options/control_options.h"
#include "engine/core/seams/devices.h"
#include "engine/core/seams/hb_devices.h"
#include "engine/core/seams/optim.h"
#include "engine/core/seams/report.h"
#include "engine/core/seams/results.h"
#include "engine/core/seams/seams.h"
#include "engine/core/services/clr_nxt.h"
#include "engine/devices/dc/dc_sweep.h"
#include "engine/devices/dev_families.h"
#include "engine/devices/prst_derived.h"
#include "engine/hb/minimise/newton.h"
#include "engine/hb/solver/hb_report_sink.h"
#include "engine/input/elements/element_types.h"

namespace qjeng {
namespace {

std::vector<std::string> &Calls() {
  static std::vector<std::string> calls;
  return calls;
}
void Record(const std::string &call) { Calls().push_back(call); }

// Every table a case may rebind, taken back after the case.
struct SavedTables {
  DevicesSeam devices = devicesSeam();
  HbDeviceSeam hbDevices = hbDeviceSeam();
  OptimSeam optim = optimSeam();
  ReportSeam report = reportSeam();
  ResultsSeam results = resultsSeam();
  std::span<const DevFamilySpec> rows = DeviceFamilies();
  ~SavedTables() {
    devicesSeam() = devices;
    hbDeviceSeam() = hbDevices;
    optimSeam() = optim;
    reportSeam() = report;
    resultsSeam() = results;
    SetDeviceFamilyRows(rows);
  }
};

struct SeamCase {
  const char *table;
  std::function<void()> bind; // puts the recording stand-in in place
  std::function<void()> run;  // runs the caller once
  std::vector<std::string> expected;
};

std::vector<SeamCase> Cases() {
  return {
      {"devices",
       [] {
         devicesSeam().userModelVoltageCount = [](int32_t i) {
           Record("userModelVoltageCount " + std::to_string(i));
           return 0;
         };
         devicesSeam().userModelVoltageNames = [](int32_t i, std::span<int32_t>) {
           Record("userModelVoltageNames " + std::to_string(i));
         };
       },
       [] { SetUdmFamVolts(2); }, // the circuit-file input names a user model's voltages
       {"userModelVoltageCount 2", "userModelVoltageNames 2"}},
      {"harmonic-balance devices",
       [] {
         hbDeviceSeam().writeIntegerRecord = [](int32_t unit, int32_t label, int32_t count,
                                                std::span<const int32_t> values, int32_t &status) {
           Record("writeIntegerRecord " + std::to_string(unit) + " " + std::to_string(label) + " " +
                  std::to_string(count) + " " + std::to_string(values.size()));
           status = 0;
         };
       },
       [] { // the DC characteristics write their state block's header
         int32_t status = -1;
         const std::array<int32_t, 2> counts{5, 6};
         WriteStateBlockHeader(7, 3, 2, counts, status);
       },
       {"writeIntegerRecord 7 3 2 2"}},
      {"optimisation",
       [] {
         optimSeam().putStatisticalSample = [](int32_t k, int32_t &status) {
           Record("putStatisticalSample " + std::to_string(k));
           status = 0;
         };
       },
       [] { // the reset before a run puts a statistical sample back to the nominal values
         const common::CommandStack stack = common::commandStack();
         const float sample = statOpt().lastSample(), step = statOpt().lastStep();
         statOpt().lastSample() = 1.0f;
         statOpt().lastStep() = 0.0f;
         ClrNxt();
         statOpt().lastSample() = sample;
         statOpt().lastStep() = step;
         common::commandStack() = stack;
       },
       {"putStatisticalSample 0"}},
      {"report",
       [] {
         reportSeam().reportStateVariables = [](int32_t mode, int32_t &status) {
           Record("reportStateVariables " + std::to_string(mode));
           status = 0;
         };
       },
       [] { // the Newton minimiser prints its state table at the state-table verbosity
         const int32_t printState = hbState().printState;
         hbState().printState = 1;
         ctrlStoreValue(kOptVerbose, kStateTableLevel);
         PrintStateTable();
         ctrlClearValues();
         hbState().printState = printState;
       },
       {"reportStateVariables 0"}},
      {"results",
       [] {
         resultsSeam().printPortAdmittances = [](std::string_view name, int32_t number) {
           Record("printPortAdmittances " + std::string(name) + " " + std::to_string(number));
         };
       },
       [] { // the solver's report sink prints the device port matrices
         productionHbReportSink()->PrtPortY("amp", 2);
       },
       {"printPortAdmittances amp 2"}},
      {"device family rows",
       [] {
         static std::array<DevFamilySpec, 2> rows{};
         rows[0].family = 1;
         rows[0].network.form = NetworkForm::kRefused;
         rows[1].family = 2;
         rows[1].network.form = NetworkForm::kFet;
         SetDeviceFamilyRows(rows);
       },
       [] { // the parasitic networks of the base room read the rows by number
         Record(std::string("refused ") + (NetworkRefused(1) ? "1" : "-") + (NetworkRefused(2) ? "2" : "-"));
         Record(std::string("fet ") + (HasFetNetwork(1) ? "1" : "-") + (HasFetNetwork(2) ? "2" : "-") +
                (HasFetNetwork(3) ? "3" : "-"));
       },
       {"refused 1-", "fet -2-"}},
  };
}

TEST(SeamDoubles, EachCallerGoesThroughItsSeam) {
  for (const SeamCase &c : Cases()) {
    SavedTables saved;
    Calls().clear();
    c.bind();
    c.run();
    EXPECT_EQ(Calls(), c.expected) << c.table;
  }
  // Bound back: the rows and seams of the engine again.
  EXPECT_EQ(DeviceFamilies().size(), static_cast<size_t>(kBuiltinFamilies));
  EXPECT_TRUE(UnboundSeams().empty());
}

} // namespace
} // namespace qjeng
