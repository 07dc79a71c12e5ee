// The engine's initialisation binds every seam through which a lower floor calls a higher one: each
// table engine_bindings.cpp lists, every entry of it.
#include "engine/api/engine_init.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/seams/seams.h"
#include "engine/devices/dev_families.h"
#include "engine/hb/control/run_entry.h"
#include "engine/hb/solver/hb_point_sink.h"
#include "engine/hb/solver/hb_report_sink.h"
#include "engine/hb/solver/hb_setup_sink.h"
#include "engine/linear/solve/analysis_point.h"
#include "engine/linear/solve/solve.h"
#include "engine/tune/ckt_edit.h"
#include "engine/tune/tuning.h"
#include "linephys/coupled_line_admittance.h"
#include "linephys/driver/line_driver.h"

namespace qjeng {
namespace {

// The seams of the frame's binding that are not bound, by name.
std::vector<std::string> UnboundTables() {
  std::vector<std::string> unbound;
  for (std::string_view seam : UnboundSeams())
    unbound.emplace_back(seam);
  const PointOps &point = pointOps();
  const linephys::CoupledLineTargets &line = linephys::coupledLineTargets();
  const std::pair<const char *, bool> tables[] = {
      {"tuning runs", tuneAnalysis() != nullptr && editSpectrumPlan() != nullptr},
      {"analysis point operations", point.setUpCircuit && point.setTones && point.prepareRunArrays &&
                                        point.reduceBlockPorts && point.addBiasTermination &&
                                        point.addBiasTerminationNoise && point.shortProbeNodes},
      {"command loop", nlRunSteps().cmdLoop != nullptr},
      {"solver report sink", productionHbReportSink() != nullptr},
      {"solver set-up sink", productionHbSetupSink() != nullptr},
      {"solver point sink", productionHbPointSink() != nullptr},
      {"line models' matrix", !line.matrix.data.empty() && line.matrix.ld > 0 &&
                                  linephys::kezOneMode() == linephys::KezOneMode::kEngine},
      {"pivot-pair log", line.pairs.count != nullptr && line.pairs.capacity > 0 &&
                             !line.pairs.first.empty() && !line.pairs.second.empty() &&
                             !line.pairs.nodeMap.empty()},
      {"device family rows", DeviceFamilies().size() == static_cast<size_t>(kBuiltinFamilies) &&
                                 DeviceFamily(kBuiltinFamilies) != nullptr},
  };
  for (const auto &[name, bound] : tables)
    if (!bound)
      unbound.emplace_back(name);
  return unbound;
}

TEST(EngineInit, BindsEverySeam) {
  InitEngine();
  const std::vector<std::string> unbound = UnboundTables();
  EXPECT_TRUE(unbound.empty()) << unbound.front();
  // The walk of the loaded circuit answers: the host's stop poll says go on without a host.
  EXPECT_EQ(productionWalk().PollAbort(), 0);
}

} // namespace
} // namespace qjeng
