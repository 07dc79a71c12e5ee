// The calculator-table entries of the enclosed and planar media and the reads they share.
#include "kez/lineprog/enclosed_calc.h"

#include <algorithm>

#include "linephys/metals.h"

namespace kez {

std::vector<CalculatorEntry> EnclosedLineCalculatorEntries() {
  return {
      {kSs, kAnalysis, SsAna},      {kSs, kSynthesis, SsSyn},    {kSlot, kAnalysis, SlotAna},
      {kSlot, kSynthesis, SlotSyn}, {kCpw, kAnalysis, CpwAna},   {kCpw, kSynthesis, CpwSyn},
      {kGcpw, kAnalysis, CpwAna},   {kGcpw, kSynthesis, CpwSyn}, {kIsf, kAnalysis, FinAna},
      {kIsf, kSynthesis, FinSyn},   {kUnf, kAnalysis, FinAna},   {kUnf, kSynthesis, FinSyn},
      {kBif, kAnalysis, FinAna},    {kBif, kSynthesis, FinSyn},
  };
}

namespace calc {

Dimension readDimension(DesignHeader &header, int slot, std::string_view name, bool required, int32_t &status,
                        bool &error) {
  Dimension d;
  GetDim(header, slot, name, required, d.value, status, error);
  if (error || status < 0)
    return d;
  d.unit = slotUnit(header, slot);
  d.ok = true;
  return d;
}

bool readDimensions(DesignHeader &header, std::initializer_list<DimensionRead> reads, int32_t &status,
                    bool &error) {
  for (const DimensionRead &r : reads) {
    *r.into = readDimension(header, r.slot, r.name, true, status, error);
    if (!r.into->ok)
      return false;
  }
  return true;
}

bool readSweep(DesignHeader &header, int slot, std::string_view name, float count, Dimension &dim,
               Sweep &sweep, int32_t &status, bool &error) {
  dim = readDimension(header, slot, name, true, status, error);
  if (!dim.ok)
    return false;
  GetSweep(header, slot, static_cast<int>(count), sweep.start, sweep.stop, sweep.step, error);
  return !error && positiveDimension(sweep.start, name);
}

bool readBoxedSheet(DesignHeader &header, Conductors &cnd, Dimension &H, Dimension &HU, Dimension &HL,
                    int32_t &status, bool &error) {
  GetCnd(cnd, error);
  return !error && readDimensions(header, {{1, "h", &H}}, status, error) && positiveDimension(H.value, "h") &&
         readDimensions(header, {{8, "hu", &HU}, {9, "hl", &HL}}, status, error);
}

linephys::McplProblem boxProblem(int K, int N, int problem, int kind, float HL, float H, float HU, float ER,
                                 float tand) {
  linephys::McplProblem p;
  p.K = K;
  p.N = N;
  p.symmetry = 1;
  p.problem = problem;
  p.h = {HL, H, HU, 0.0};
  p.er = {1.0, ER, 1.0, 1.0};
  p.tand = {0.0, tand, 0.0, 0.0};
  p.itmax = 30;
  p.eps = 1e-7;
  p.eta = 0.01;
  p.kind = kind;
  return p;
}

bool runSolver(const linephys::McplProblem &p, linephys::McplResult &out) {
  double f0 = -1.0;
  clearModelError();
  linephys::MCplCall(p, out, f0);
  return !modelFailed();
}

float solverLossDb(double alpha) {
  constexpr float kDbPerNeperInch = 0.0254f * 8.68f;
  return static_cast<float>(alpha) * kDbPerNeperInch * designCommon().inchesPerUnit;
}

bool nextSolverFrequency(double &f, const FreqList &fl) {
  if (!(fl.step > 0.0f) || !(f < fl.stop - 0.1 * fl.step))
    return false;
  const double next = std::min(f + fl.step, static_cast<double>(fl.stop));
  if (!(next > f))
    return false;
  f = next;
  return true;
}

SurfaceResistance roughResistance(const Conductors &cnd, double fG) {
  SurfaceResistance r = layerResistance(cnd, fG);
  if (r.Rs != 0.0 && r.depth != 0.0)
    r.Rs *= linephys::RghFac(cnd.roughM, r.depth);
  return r;
}

void storeFoundDimension(int slot, float metres) {
  DesignCommon &d = designCommon();
  const auto k = static_cast<std::size_t>(slot - 1);
  d.values[k] = metres;
  d.unitWords[k] = d.reportLengthWord;
  if (slot == 2) {
    d.wCount = 1;
    d.wKind = 1;
  } else if (slot == 5) {
    d.sCount = 1;
    d.sKind = 1;
  }
}

} // namespace calc
} // namespace kez
