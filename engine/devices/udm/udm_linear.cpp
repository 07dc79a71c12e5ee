// Linear user-defined models: the evaluation of one element through its model, the guarded call,
// the substrate and metal values, and the services a library's model uses to read its inputs and
// write its matrices.
#include "engine/devices/udm/udm_linear.h"

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <cxxabi.h>
#include <vector>

#include "common/current_element.h"
#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msg/messages.h"
#include "common/msgkeys.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/devices/udm/udm_registry.h"
#include "engine/devices/udm/udm_services.h"
#include "engine/elements/elm_lib.h"
#include "engine/elements/elm_models.h"
#include "engine/elements/elm_noise.h"
#include "engine/network/element_matrix.h"
#include "engine/network/matconv.h"
#include "linephys/metals.h"
#include "linephys/model_error.h"
#include "linephys/substrate.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

// Runs a registered model function for the current element and collects what it writes through
// callbacks. UdmLinElem selects the model, loads its parameters and, if the model asks for them,
// the substrate and metal buffers, zeroes the matrix entries and then makes the guarded call. The
// model works through the functions of udmServices, which read the registry and the current
// element and write Y and C of the element matrix. The registry's refusal word joins the two
// sides: the setters raise bits in it, and UdmCallCurrentModel clears it before the call and turns
// it into a status afterwards. A selection that succeeded must be closed with UdmEndCall.
constexpr std::string_view kSource = "engine/devices/udm/udm_linear.cpp";
std::string Context(int line) { return common::msg_fmt_context("%s:%d", kSource, line); }

constexpr std::string_view kSubRoutine = "fGetUDMSubValue";
constexpr std::string_view kConvFailed = "--Error in HudmConvertSignalMatrix function.";
// The longest error text of a model that is read (it reaches the message as one argument).
constexpr size_t kModelTextLimit = 16384;
constexpr double kDefaultRef = 50.0;
constexpr int32_t kConvKindFirst = 1;
constexpr int32_t kConvKindLast = 4;
constexpr int32_t kChainKind = 1;
constexpr int32_t kNamedMetalLayers = 3;
constexpr double kAngstromPerUnit = 1e10;

// Bits of the refusal word.
constexpr int32_t kYIndexBit = 1;
// Distinct powers of two let several refusals stand in one word: a bad Y index and a NaN noise
// entry in the same call give 1 + 8 = 9.
constexpr int32_t kYNaNBit = 2;
constexpr int32_t kNIndexBit = 4;
constexpr int32_t kNNaNBit = 8;

// S0 of each substrate kind (kinds 1..8, then 11).
constexpr double kSubstrateCode[] = {3.0, 5.0, 7.0, 6.0, 1.0, 2.0, 8.0, 4.0};
constexpr double kFourLayerCode = 9.0;
constexpr int32_t kFourLayerKind = 11;
constexpr double kNumericMetal = 2.0;
constexpr double kNamedMetal = 1.0;
constexpr double kNotFilled = -1.0;

// Positions and kinds arrive as floating values; adding 0.5 first lets a positive value just below
// a whole number, such as 39999.9999, become 40000 rather than 39999.
int32_t RoundedWord(double v) { return truncWord(v + 0.5); }

// --- services of linear models

double SvcFreq() { return common::currentElement().ElmFreqD; }
float SvcTambient() { return common::currentElement().ElmTemp; }
// The pointer leads into the registry's own vector, so it holds only until that vector is resized
// or replaced. A model without parameters gets null.
double *SvcParams() {
  std::vector<double> &p = udmRegistry().params;
  return p.empty() ? nullptr : p.data();
}

// Stores one entry, with i and j counted from 1. A refusal returns 1 and also sets a bit, so the
// element fails even if the model ignores the result.
int SetEntry(Mat23 &m, int i, int j, double re, double im, int32_t nanBit, int32_t indexBit) {
  UdmRegistry &r = udmRegistry();
  // NaN is tested before the indices, so an entry with both faults raises just the NaN bit.
  // Infinity passes.
  if (std::isnan(re) || std::isnan(im)) {
    r.refusals |= nanBit;
    return 1;
  }
  // A nonlinear model has no admittance or noise entries: refused as for a model of no terminals.
  const UdmModel *model = UdmCurModel();
  const int32_t n = model != nullptr && model->kind == kUdmLinear ? UdmCurNPorts() : 0;
  if (i < 1 || i > n || j < 1 || j > n || n > kMatDim) {
    r.refusals |= indexBit;
    return 1;
  }
  m(i, j) = Cplx(re, im);
  return 0;
}
int SvcSetY(int i, int j, double re, double im) {
  return SetEntry(elementMatrix().Y, i, j, re, im, kYNaNBit, kYIndexBit);
}
int SvcSetN(int i, int j, double re, double im) {
  return SetEntry(elementMatrix().C, i, j, re, im, kNNaNBit, kNIndexBit);
}

// Null tells the model that there are no values: it was registered without a substrate, or the
// buffers are empty because they were not filled.
double *SubstrateBuffer(std::vector<double> &buffer) {
  const UdmModel *m = UdmCurModel();
  if (m == nullptr || m->substrate == 0 || buffer.empty())
    return nullptr;
  return buffer.data();
}
double *SvcSubstrate() { return SubstrateBuffer(udmRegistry().substrate); }
double *SvcMetal() { return SubstrateBuffer(udmRegistry().metal); }

void SvcSendError(const char *text) {
  // The text comes from foreign code, so its length is bounded, and it travels as a message
  // argument: percent signs in it are not read as a format.
  const std::string whole =
      text == nullptr ? std::string() : std::string(text, strnlen(text, kModelTextLimit));
  common::msg_report_key(Context(__LINE__), common::kSevError, mk::kCircuitLineEcho, whole);
  if (const UdmModel *m = UdmCurModel()) {
    const std::string line = common::msg_fmt_context(
        "Error from User Defined Model function when analyse element %s at frequency %gHz.", m->name,
        SvcFreq());
    common::msg_report_key(Context(__LINE__), common::kSevError, mk::kCircuitLineEcho, line);
  }
}

bool Nan(double v) { return std::isnan(v); }

// Checks of the conversion's input: the first fault's key, or 0.
int32_t ConvInputFault(int n, int fromKind, int toKind, const UdmComplex *in, const UdmComplex *out,
                       const UdmComplex *zref) {
  const auto fault = [](int32_t key, auto... args) {
    common::msg_report_key(Context(__LINE__), common::kSevError, key, args...);
    return key;
  };
  if (in == nullptr || out == nullptr)
    return fault(mk::kUdmConvNull);
  // The order is settled before the loops below, because it sets both the stride and the extent of
  // the caller's arrays.
  if (n < 1)
    return fault(mk::kUdmConvOrderLow);
  // The conversion core takes 23 ports at most: every larger order is refused here.
  if (n > kMatDim)
    return fault(mk::kUdmConvOrderHigh, n);
  if (fromKind < kConvKindFirst || fromKind > kConvKindLast)
    return fault(mk::kUdmConvFromKind);
  if (toKind < kConvKindFirst || toKind > kConvKindLast)
    return fault(mk::kUdmConvToKind);
  if ((fromKind == kChainKind || toKind == kChainKind) && n != 2)
    return fault(mk::kUdmConvChainOrder);
  for (int r = 1; r <= n; ++r) {
    for (int c = 1; c <= n; ++c) {
      // Caller matrices are packed by rows with stride n: for n = 3, row 2, column 1 is at index
      // 3.
      const UdmComplex &v = in[(r - 1) * n + (c - 1)];
      if (Nan(v.re))
        return fault(mk::kUdmConvInRe, r, c);
      if (Nan(v.im))
        return fault(mk::kUdmConvInIm, r, c);
    }
    if (zref != nullptr && Nan(zref[r - 1].re))
      return fault(mk::kUdmConvZrefRe, r);
    if (zref != nullptr && Nan(zref[r - 1].im))
      return fault(mk::kUdmConvZrefIm, r);
  }
  return 0;
}

// Works on a private copy and writes out at the very end, so in and out may be the same array and
// a failed conversion leaves out as it was.
int SvcConvert(int n, int fromKind, int toKind, const UdmComplex *in, UdmComplex *out,
               const UdmComplex *zref) {
  if (ConvInputFault(n, fromKind, toKind, in, out, zref) != 0)
    return 1;
  const auto count = static_cast<size_t>(n) * static_cast<size_t>(n);
  if (fromKind == toKind) {
    // Equal kinds need no reference impedances and no conversion; memmove is used because the two
    // arrays may partly overlap.
    if (in != out)
      std::memmove(out, in, count * sizeof(UdmComplex));
    return 0;
  }
  Mat23 w;
  std::vector<Cplx> zr(static_cast<size_t>(n), Cplx(kDefaultRef, 0.0));
  for (int r = 1; r <= n; ++r) {
    for (int c = 1; c <= n; ++c) {
      const UdmComplex &v = in[(r - 1) * n + (c - 1)];
      w(r, c) = Cplx(v.re, v.im);
    }
    if (zref != nullptr)
      zr[static_cast<size_t>(r - 1)] = Cplx(zref[r - 1].re, zref[r - 1].im);
  }
  // The conversion signals failure through the shared error words. They are zeroed so that an
  // older error is not taken for a new one, and put back so that a failure here does not by itself
  // mark the element; the model decides what to do with the returned 1.
  common::ErrorWords &words = common::errorWords();
  const common::ErrorWords saved = words;
  words.ErrFlag = 0;
  words.code = 0;
  // Passed by reference and possibly changed by MatConvN, hence a copy that can be compared with
  // toKind afterwards.
  int32_t kind = toKind;
  MatConvN(fromKind, kind, n, kMatDim, w, zr);
  const int32_t failed = words.ErrFlag;
  words.ErrFlag = saved.ErrFlag;
  words.code = saved.code;
  // A failing member has reported its own key; a port-reduced result is no matrix of the kind asked.
  if (kind != toKind || failed != 0) {
    common::msg_post(common::kSevError, Context(__LINE__), kConvFailed);
    return 1;
  }
  for (int r = 1; r <= n; ++r)
    for (int c = 1; c <= n; ++c)
      out[(r - 1) * n + (c - 1)] = UdmComplex{w(r, c).real(), w(r, c).imag()};
  return 0;
}

} // namespace

const UdmServiceTable &udmServices() {
  // The initializers are matched to the fields by position, so their order must follow the
  // declaration of UdmServiceTable.
  static const UdmServiceTable table{
      SvcFreq,
      SvcTambient,
      SvcParams,
      SvcSetY,
      SvcSetN,
      SvcSubstrate,
      SvcMetal,
      SvcConvert,
      udm_nl::GetNSamplePts,
      udm_nl::NeedDeriv,
      udm_nl::NeedNoise,
      udm_nl::NeedDCIV,
      udm_nl::GetV,
      udm_nl::SetI,
      udm_nl::SetQ,
      udm_nl::SetdIdV,
      udm_nl::SetdQdV,
      udm_nl::SetNLNmat,
      udm_nl::SetKFlicker,
      udm_nl::SetIV1,
      udm_nl::SetIV2,
      udm_nl::SetIV3,
      udm_nl::SetIV4,
      SvcSendError,
  };
  return table;
}

// Copies each function pointer into the variable that lookup finds under the service's name. The
// first name not found ends the work with false, and slots filled before it stay filled.
bool UdmBindServices(const UdmLookup &lookup) {
  const UdmServiceTable &svc = udmServices();
#define UDM_BIND_(name)                                                                                      \
  {                                                                                                          \
    void *slot = lookup(#name);                                                                              \
    if (slot == nullptr)                                                                                     \
      return false;                                                                                          \
    std::memcpy(slot, &svc.name, sizeof svc.name);                                                           \
  }
  UDM_SERVICE_LIST(UDM_BIND_)
#undef UDM_BIND_
  return true;
}

// Folds the outcome into three values: 0 for success, -1 for a null function or a nonzero return,
// 1 for an exception.
int32_t UdmGuardCall(int (*function)(void)) {
  if (function == nullptr)
    return -1;
  std::fenv_t env;
  // Rounding mode and exception flags are saved here and restored on each way out, so a model that
  // changes them cannot alter the host's later arithmetic.
  std::fegetenv(&env);
  int32_t result = 0;
  try {
    result = function() != 0 ? -1 : 0;
  } catch (abi::__forced_unwind &) {
    // This handler must precede the catch-all: thread cancellation is carried out by this
    // unwinding, and swallowing it would abort the process.
    std::fesetenv(&env);
    throw; // a cancelled thread unwinds on
  } catch (...) {
    result = 1;
  }
  std::fesetenv(&env);
  return result;
}

void UdmCallCurrentModel(int32_t &status) {
  UdmRegistry &r = udmRegistry();
  // Bits left by an earlier call would otherwise fail this one.
  r.refusals = 0;
  const UdmModel *m = UdmCurModel();
  if (m == nullptr) {
    status = common::msgkey::kUdmNoneCurrent;
    return;
  }
  const int32_t called = UdmGuardCall(m->function);
  // A failed return or an exception takes precedence over refusals; a model that returns 0 still
  // fails if one of its entries was refused.
  status = called == -1      ? mk::kUdmModelFailed
           : called == 1     ? mk::kUdmModelThrew
           : r.refusals != 0 ? mk::kUdmRefused
                             : 0;
}

void UdmCallModel(int32_t &status) {
  UdmCallCurrentModel(status);
  if (status == common::msgkey::kUdmNoneCurrent)
    return;
  // Read whatever the status is, so a model that returned failure still has its refused entries
  // reported. The messages follow the order of this list, not the order of the calls.
  const int32_t flags = udmRegistry().refusals;
  for (const auto &[bit, key] : {std::pair{kYIndexBit, mk::kUdmYIndex}, std::pair{kYNaNBit, mk::kUdmYNaN},
                                 std::pair{kNIndexBit, mk::kUdmNIndex}, std::pair{kNNaNBit, mk::kUdmNNaN}})
    if ((flags & bit) != 0)
      common::msg_report_key(Context(__LINE__), common::kSevError, key);
}

// Fills slot 0 of both arrays with a form code and the rest with values laid out for that form.
// position moves past the substrate data once that has been read; a later failure can leave the
// arrays partly filled, which UdmSubValues answers by clearing them.
void fGetUDMSubValue(int32_t &kind, int32_t &position, std::span<double> substrate, std::span<double> metal,
                     int32_t &status, std::span<const float> circuitWords) {
  status = 0;
  const auto fail = [&](int32_t key) {
    reportElementError(kSubRoutine, key);
    status = 1;
  };
  // Positions count from 1. The 64-bit argument keeps sums such as ref + 2 from overflowing near
  // the top of the 32-bit range.
  const auto inside = [&](int64_t p) { return p >= 1 && p <= static_cast<int64_t>(circuitWords.size()); };
  const auto word = [&](int64_t p) { return static_cast<double>(circuitWords[static_cast<size_t>(p - 1)]); };
  if (substrate.size() < kUdmSubstrateValues || metal.size() < kUdmMetalValues)
    return fail(mk::kMsMetalPos);
  int32_t p = position;
  int32_t ref = 0;
  double rough = 0.0;
  // Has to exist before the substrate is read, since raised() is asked about that reading.
  const linephys::FlagWatch watch;
  if (kind >= 1 && kind <= 8) {
    std::array<double, 7> f{};
    linephys::GetSub(circuitWords, p, ref, f, rough);
    if (watch.raised()) {
      status = 1;
      return;
    }
    substrate[0] = kSubstrateCode[kind - 1];
    for (size_t i = 0; i < f.size(); ++i)
      substrate[i + 1] = f[i];
  } else if (kind == kFourLayerKind) {
    std::array<double, 4> h{}, e{}, t{};
    linephys::GetSubX(circuitWords, p, ref, h, e, t, rough);
    if (watch.raised()) {
      status = 1;
      return;
    }
    substrate[0] = kFourLayerCode;
    for (size_t i = 0; i < 4; ++i) {
      // Three groups of four: h in slots 1 to 4, e in 5 to 8, t in 9 to 12.
      substrate[1 + i] = h[i];
      substrate[5 + i] = e[i];
      substrate[9 + i] = t[i];
    }
  } else {
    return fail(mk::kMsMetalPos);
  }
  position = p;
  if (!inside(p))
    return fail(mk::kMsMetalPos);
  if (!inside(ref) || !inside(static_cast<int64_t>(ref) + 2))
    return fail(mk::kMsMetalSpecPos);
  // A nonzero word at ref selects the direct form. Its second and third words change places on the
  // way: they lie as frequency, thickness and are handed over as thickness, frequency.
  if (word(ref) != 0.0) {
    metal[0] = kNumericMetal;
    metal[1] = word(ref);
    metal[2] = word(ref + 2);
    metal[3] = word(ref + 1);
    metal[4] = rough;
    return;
  }
  metal[0] = kNamedMetal;
  for (int32_t layer = 1; layer <= kNamedMetalLayers; ++layer) {
    // Layers are pairs of words, metal then thickness: layer 2 is read at p + 2 and p + 3 and
    // stored in metal[3] and metal[4]. A zero metal word ends the list early.
    const int64_t at = static_cast<int64_t>(p) + 2 * (layer - 1);
    if (!inside(at) || !inside(at + 1))
      return fail(mk::kMsMetalPos);
    const float metalWord = circuitWords[static_cast<size_t>(at - 1)];
    const auto bits = std::bit_cast<uint32_t>(metalWord);
    if (metalWord == 0.0f)
      break;
    const double thick = word(at + 1);
    // Written as a negation so that a NaN thickness is refused as well.
    if (!(thick > 0.0))
      return fail(mk::kMsMetalThickness);
    double rho = word(at);
    // The word's bit pattern may be the code of a metal in the table, whose resistivity is then
    // computed for this thickness. Otherwise the word itself is taken as the resistivity.
    if (const int32_t index = linephys::metalTable().find(bits); index > 0) {
      const linephys::FlagWatch resis;
      double angstrom = thick * kAngstromPerUnit;
      linephys::Resis(angstrom, index, rho);
      if (resis.raised())
        return fail(mk::kMsMetalResis);
    }
    metal[static_cast<size_t>(2 * layer - 1)] = rho;
    metal[static_cast<size_t>(2 * layer)] = thick;
  }
  metal[7] = rough;
}

void UdmSubValues(std::span<const double> params, int32_t &status, std::span<const float> circuitWords) {
  UdmRegistry &r = udmRegistry();
  const UdmModel *m = UdmCurModel();
  if (m == nullptr) {
    status = common::msgkey::kUdmNoneCurrent;
    return;
  }
  const size_t at = m->params.size();
  // The substrate position follows the model's own parameters: with one parameter it is params[1].
  // A missing value gives position 0, then kind 0, which the filling refuses.
  int32_t p = at < params.size() ? RoundedWord(params[at]) : 0;
  r.substrate.assign(kUdmSubstrateValues, 0.0);
  r.metal.assign(kUdmMetalValues, 0.0);
  r.substrate[0] = kNotFilled;
  r.metal[0] = kNotFilled;
  int32_t kind = p >= 1 && static_cast<size_t>(p) <= circuitWords.size()
                     ? RoundedWord(circuitWords[static_cast<size_t>(p - 1)])
                     : 0;
  fGetUDMSubValue(kind, p, r.substrate, r.metal, status, circuitWords);
  if (status != 0) {
    // Empty buffers make the substrate and metal services return null, so half-filled values are
    // never handed out.
    r.substrate.clear();
    r.metal.clear();
  }
}

void UdmLinElem(int32_t &errorWord) {
  errorWord = 0;
  const common::CurrentElement &e = common::currentElement();
  int32_t status = 0;
  SelectUdm(e.ElmType, status);
  if (status != 0) {
    errorWord = status;
    return;
  }
  int32_t isLinear = 0, n = 0, substrate = 0, noise = 0;
  UdmLinInfo(e.ElmType, isLinear, n, substrate, noise);
  const UdmModel *m = UdmCurModel();
  if (isLinear == 0 || m == nullptr || n < 1 || n > kMatDim) {
    UdmEndCall();
    errorWord = common::msgkey::kUdmNotRegistered;
    return;
  }
  // The element's values: the model's parameters in table order, then the substrate reference.
  std::vector<double> values(m->params.size() + (substrate != 0 ? 1 : 0));
  for (size_t k = 0; k < values.size(); ++k)
    values[k] = par(static_cast<int32_t>(k) + 1);
  SetUdmParams(values, status);
  if (substrate != 0) {
    UdmSubValues(values, status, circuit().words);
    if (errorWord != 0 || status != 0) {
      // A failed filling leaves a bare 1 in status, not a message key, so the key is taken from
      // the error words, or is kMsMetalPos if none stands there.
      if (errorWord == 0)
        errorWord = common::errorWords().code != 0 ? common::errorWords().code : mk::kMsMetalPos;
      UdmEndCall();
      return;
    }
  }
  ElementMatrix &em = elementMatrix();
  // The model need not set all entries; those it leaves out must read as zero and not as the
  // previous element's values.
  for (int32_t j = 1; j <= n; ++j)
    for (int32_t i = 1; i <= n; ++i) {
      em.Y(i, j) = 0.0;
      em.C(i, j) = 0.0;
    }
  UdmCallModel(status);
  if (status != 0) {
    errorWord = status;
    UdmEndCall();
    return;
  }
  em.kind = 0;
  em.nTerm = n;
  // A model registered without noise gets its C from NoiCorM, which works after Y is complete and
  // replaces what the model may have stored there.
  if (noise == 0)
    NoiCorM(n);
  UdmEndCall();
}

} // namespace qjeng
