// The quantity of each element parameter, as rows of name:letter. A name is looked up in the row of
// its element and list, then of its element, then (for the four device elements) of the devices,
// then in the general row. Letters: L length, F frequency, C capacitance, H inductance, R resistance
// (and impedance), G conductance, T time, V voltage, I current, A angle, K temperature, N a plain
// number (a ratio, a count, decibels, a coefficient), P a plain number or one per length
// (attenuation in dB per metre, "0.5/mm"), * not checked (a model's own values whose units the
// suffixes do not name, a user model's values, lists the reader refuses or no model of this engine
// reads, a coefficient whose unit another value of its card chooses).
#include "engine/input/elements/param_quantity.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "common/text/text.h"

namespace qjeng {

namespace {

using common::Quantity;

struct QuantityRow {
  std::string_view keyword; // "" the general row, "device" the devices' row
  int32_t variant;          // 0: every list of the element
  std::string_view names;
};

constexpr std::string_view kDeviceElements[] = {"fet", "bip", "diod", "jfet"};

// The ladder filters' values (t their noise temperature), and a MOSFET's lengths where the other
// FET lists hold inductances.
constexpr std::string_view kLadderFilter = "t:K att:N rip:N qu:N rre:R";
// Areas (ad, as), a saturation velocity and a current density: units no suffix names.
// The MOSFET's gate overlap capacitances per metre of width (cgs0, cgd0, cgb0) and its junction
// capacitances per square metre and per metre of perimeter (cj, cjsw) are in units no suffix
// names: plain numbers in SI units, as kp.
constexpr std::string_view kMosfet =
    "l:L ld:L wd:L pd:L ps:L ad:N as:N tox:L xj:L fc:N vmax:N js:N cgs0:N cgd0:N cgb0:N cj:N cjsw:N";
constexpr std::string_view kCubicFet = "a0:I gmgs:N rfgs:N rags:N rbgs:N gmgd:N rfgd:N ragd:N rbgd:N";

constexpr QuantityRow kRows[] = {
    {"", 0,
     "r:R r1:R r2:R r0:R ro:R rs:R rd:R rg:R ri:R rj:R rb:R rc:R re:R z:R zo:R ze:R x:R "
     "c:C c1:C c2:C l:H l1:H l2:H l3:H l4:H l5:H l6:H l7:H l8:H l9:H "
     "f:F fc:F fl:F fu:F fres:F fq:F fesr:F t:T temp:K tj:K tnom:K "
     "p:L w:L w1:L w2:L s:L d:L dd:L do:L di:L h:L e:A g:G i:I "
     "v:N k:N a:N q:N q1:N q2:N n:N er:N tand:N exp:N tc:N k1:N k2:N b:N m:N np:N "
     "pb:A pg:A pm:A pr:A po:A pi:A"},
    {"res", 0, "f:* vmax:* le:* lu:* w:*"},
    {"ind", 0, "al:H mu:N rb:N awg:N t:L"},
    {"cap", 0, "x:*"},
    {"bias", 0, "v:V"},
    {"circ", 0,
     "rl:N prl:A is:N pis:A il:N pil:A rl1:N prl1:A is1:N pis1:A il1:N pil1:A "
     "rl2:N prl2:A is2:N pis2:A il2:N pil2:A rl3:N prl3:A is3:N pis3:A il3:N pil3:A"},
    {"gain", 0, "bel:N fmin:N gain:N hfc:F lfc:F hrof:N lrof:N iswr:N oswr:N mgo:N pgo:A rn:N"},
    {"kez", 0, "g:L so:* sn:*"},
    {"kez", 1, "a:P"},
    {"kez", 2, "a:P"},
    {"ost", 1, "a:P"},
    {"ost", 2, "a:P"},
    {"sst", 1, "a:P"},
    {"sst", 2, "a:P"},
    {"tap", 0, "a:P"},
    {"cab", 0, "c1:P c2:P rb:N"},
    {"cpl", 0, "g:L ke:N ko:N ae:N ao:N"},
    {"cpl", 1, "ae:P ao:P"},
    {"bend", 0, "ang:A fac:N nsum:N r:L y:* g:L m:*"},
    {"open", 0, "r1:L r2:L"},
    {"trf", 0, "nc:N n1:N n2:N n3:N n4:N n5:N n6:N n7:N n8:N n9:N"},
    {"trf", 3, "l1:L l2:L"},
    {"indt", 0, "al:H nc:N nt1:N nt2:N nt3:N nt4:N nt5:N nt6:N nt7:N nt8:N nt9:N mu:N rb:N t:L"},
    {"mui", 0,
     "m:H m12:H m13:H m14:H m15:H m16:H m17:H m18:H m19:H m23:H m24:H m25:H m26:H m27:H m28:H "
     "m29:H m34:H m35:H m36:H m37:H m38:H m39:H m45:H m46:H m47:H m48:H m49:H m56:H m57:H m58:H "
     "m59:H m67:H m68:H m69:H m78:H m79:H m89:H k12:N k13:N k14:N k15:N k16:N k17:N k18:N k19:N "
     "k23:N k24:N k25:N k26:N k27:N k28:N k29:N k34:N k35:N k36:N k37:N k38:N k39:N k45:N k46:N "
     "k47:N k48:N k49:N k56:N k57:N k58:N k59:N k67:N k68:N k69:N k78:N k79:N k89:N"},
    {"psh", 0, "p:A"},
    {"blpf", 0, kLadderFilter},
    {"bhpf", 0, kLadderFilter},
    {"bbpf", 0, kLadderFilter},
    {"bbrf", 0, kLadderFilter},
    {"clpf", 0, kLadderFilter},
    {"chpf", 0, kLadderFilter},
    {"cbpf", 0, kLadderFilter},
    {"cbrf", 0, kLadderFilter},
    {"stateckt", 0, "state:*"},
    {"dev", 0,
     "di:* dsv:* dv:* naux:* nprt:* nsv:* t1:* t2:* t3:* t4:* t5:* t6:* t7:* t8:* t9:* t10:* umod:* "
     "vect:* x1:* x2:* x3:* x4:* x5:* x6:* x7:* x8:* x9:* x10:* x11:* x12:* x13:* x14:* x15:* x16:* "
     "x17:* x18:* x19:* x20:* x21:* x22:* x23:* x24:* x25:* x26:* x27:* x28:* x29:* x30:* x31:* "
     "x32:* x33:* x34:* x35:* x36:* x37:* x38:* x39:* x40:* x41:* x42:* x43:* x44:* x45:* x46:* "
     "x47:* x48:* x49:* x50:*"},
    // The devices: SPICE-like junction, transistor and package values, then the coefficients.
    {"device", 0,
     "is:I ise:I isc:I iss:I ibv:I ikf:I ikr:I irb:I itf:I ig0:I ib0:I idss:I imax:I ibmx:I "
     "ibmn:I jb:I js:I "
     "vt0:V bv:V vj:V vje:V vjc:V vjs:V vbi:V vbd:V vbc:V vb:V va:V vaf:V var:V vtf:V vp0:V vds0:V "
     "vdmx:V vdmn:V vgmx:V vgmn:V vcmx:V vcmn:V vbs0:V pb:V pbsw:V phi:V fi:V vmax:V vds:V vgs:V "
     "cj:C cj0:C cje:C cjc:C cjs:C cjsw:C cgs0:C cgd0:C cgb0:C cbd:C cbs:C c10:C c1s:C cf0:C "
     "cgd1:C cgs1:C cgd:C cgs:C ct0:C cd0:C cp:C cb:C ci:C ce:C co:C cbe:C cbc:C cce:C cbcp:C "
     "ccep:C cbep:C cdg:C cdc:C cds:C cge:C cde:C cgsb:C cdsb:C cgsp:C cdsp:C cgdp:C cgde:C "
     "cdsd:C "
     "tt:T tf:T tr:T tds:T "
     "rb1:R rb2:R rc1:R rc2:R re1:R rbm:R rsh:R rds:R rdsd:R rgs:R rgd:R rf:R r10:R "
     "zgt:R zdt:R zst:R zbt:R zct:R zet:R "
     "lp:H lg:H ld:H ls:H lgb:H ldb:H lsb:H lb:H lc:H le:H lgt:L ldt:L lst:L lbt:L lct:L let:L "
     "g:G ggs:G gds:G gdg:G gmax:G sl:G ss:G ptf:A pgo:A "
     "n:N nf:N ne:N nr:N nc:N ns:N bf:N br:N m:N mj:N mjsw:N mje:N mjc:N mjs:N fc:N fcc:N "
     "xtf:N xti:N xtb:N xcjc:N eg:N kf:N af:N kfn:N area:N sn:N fcp:N nfac:N nrg:N rncg:N "
     "incg:N lamb:N alfa:N gama:N e:N ke:N kg:N kr:N afag:N afab:N afac:N k1:N tmod:N clvl:N "
     "dlvl:N sfng:N mgs:N mgd:N asym:N nplt:N lvl:N tpg:N neff:N xqc:N delt:N thet:N eta:N "
     "kapa:N nsub:N nss:N nfs:N u0:N ucrt:N uexp:N utra:N nrd:N nrs:N nrb:N fmin:N mgo:N rn:N "
     "a:N btce:N b:N u:N q:N "
     "avt0:N bvt0:N tbet:N tm:N tme:N ari:N bri:N arg:N brg:N ard:N brd:N ars:N brs:N acgs:N "
     "acgd:N at:N aids:N agam:N ae:N ake:N asl:N akg:N ass:N ac10:N acf0:N avbc:N agmx:N avbi:N "
     "abet:N aa0:N aa1:N aa2:N aa3:N avds:N arf:N ar1:N ar2:N avbd:N alam:N aalf:N au:N ab:N aq:N "
     "adel:N arb:N brb:N arbm:N brbm:N arc2:N brc2:N are1:N bre1:N tre1:N tre2:N trb1:N trb2:N "
     "trm1:N trm2:N trc1:N trc2:N avb:N bvb:N ar0:N br0:N tj0:K "
     // Coefficients in units no suffix names (A/V^2, A/V^3, ...): plain numbers in SI units.
     "beta:N kp:N a1:N a2:N a3:N "
     // The gate diodes' saturation currents, ideality factors, breakdown voltages and depletion
     // coefficients; the least conductance.
     "isgs:I isgd:I ngs:N ngd:N ng:N nd:N vbgs:V vbgd:V fcgs:N fcgd:N gmin:G"},
    // The FETs' soft breakdown, tanh(k1d (v - k2d)) and sqrt(x^2 + k3d): k1d per volt, k2d a
    // voltage, k3d a squared voltage. The coefficients of the models this engine does not provide
    // (their lists are refused): p1cc per volt, qgqh a charge.
    {"fet", 0, "fc:F fn:F vsat:N igss:I expd:N scal:N mobmod:N k1d:N k2d:V k3d:N p1cc:N qgqh:N"},
    // The MESFET of lists 1 and 2 reads k2d as a voltage in its breakdown form dlvl 2 and per volt
    // squared (exp((k1d + k2d vg) vg ...)) in dlvl 3: which, the card's or line's own dlvl decides
    // (the overload that takes it), so without it k2d is taken as written.
    {"fet", 1, "k2d:*"},
    {"fet", 2, "k2d:*"},
    // Lists that no model of this engine reads (the linear analysis refuses them, the harmonic-balance
    // reader does not take them): what their values measure is known nowhere, so they are taken as
    // written.
    {"fet", 3, "w:* type:* n:* xids:*"},
    {"fet", 4, "w:* n:* xids:*"},
    // The physical FET: its channel and via sizes, the drain current as a fraction of that at zero
    // gate voltage, and its two sets of pad capacitances.
    {"fet", 5,
     "lg:L zg:L t:L h:L lsg:L lsd:L vd:L vdb:L u0:N phib:V vb0:V esat:N vsat:N vgsi:V vdsi:V xids:N "
     "rhoc:N rho:N nvia:N par:N cgsg:C cog:C cgdg:C cgps:C cgbp:C cgsa:C cdsl:C cdbp:C cgda:C cdps:C"},
    // The cubic MESFET: a0 the current of its polynomial (a1 to a3 per volt and its powers: plain
    // numbers); the gate-diode values it takes only as the marker -999 (not given), a plain number.
    {"fet", 6, kCubicFet},
    {"fet", 10, kCubicFet},
    {"fet", 14, kMosfet},
    {"fet", 15, kMosfet},
    {"fet", 18, "lgat:L a:L ndc:N mob:N kd:N ka:N es:N ncr:N fcr:N lp:L wp:L"},
    // rce: the linear model's collector-emitter resistance.
    {"bip", 0, "fc:F rce:R"},
    // The junction diodes' grading polynomial (per volt, squared and cubed) and current-dependent
    // series resistance 1/(1/rmax + i^k2/k1): k1 in amperes to the power k2 times ohms.
    {"diod", 0, "rmax:R k1:N k2:N gc1:N gc2:N gc3:N"},
    // A list that no model of this engine reads (refused in both analyses): taken as written.
    {"diod", 4, "w:* n:* xif:*"},
    // The threshold's temperature coefficient, in volts per kelvin.
    {"jfet", 0, "vtot:N"},
};

Quantity Letter(char c) {
  switch (c) {
  case 'L':
    return Quantity::kLength;
  case 'F':
    return Quantity::kFrequency;
  case 'C':
    return Quantity::kCapacitance;
  case 'H':
    return Quantity::kInductance;
  case 'R':
    return Quantity::kResistance;
  case 'G':
    return Quantity::kConductance;
  case 'T':
    return Quantity::kTime;
  case 'V':
    return Quantity::kVoltage;
  case 'I':
    return Quantity::kCurrent;
  case 'A':
    return Quantity::kAngle;
  case 'K':
    return Quantity::kTemperature;
  case 'N':
    return Quantity::kNumber;
  case 'P':
    return Quantity::kPerLength;
  default:
    return Quantity::kAny;
  }
}

// One parsed entry of the rows: its row and where its name stands there. Six bytes an entry, so
// that the table a run builds takes two pages instead of a dozen.
struct QuantityEntry {
  uint16_t row;
  uint16_t at;
  uint8_t length;
  Quantity quantity;
};

// What an entry or a lookup names: its element, list and parameter (the rows are lower case).
struct QuantityKey {
  std::string_view keyword;
  int32_t variant;
  std::string_view name;
};

QuantityKey KeyOf(const QuantityEntry &e) {
  const QuantityRow &row = kRows[e.row];
  return {row.keyword, row.variant, row.names.substr(e.at, e.length)};
}

bool Precedes(const QuantityKey &a, const QuantityKey &b) {
  if (a.keyword != b.keyword)
    return a.keyword < b.keyword;
  if (a.variant != b.variant)
    return a.variant < b.variant;
  return a.name < b.name;
}

bool EntryPrecedes(const QuantityEntry &a, const QuantityEntry &b) { return Precedes(KeyOf(a), KeyOf(b)); }

// Calls f(at, length, letter) for each name:letter entry of a row's names.
template <class F> constexpr void ForEachEntry(std::string_view names, F f) {
  size_t at = 0;
  while (at < names.size()) {
    const size_t b = names.find_first_not_of(' ', at);
    if (b == std::string_view::npos)
      break;
    const size_t e = std::min(names.find(' ', b), names.size());
    const size_t colon = names.substr(b, e - b).find(':');
    if (colon != std::string_view::npos && b + colon + 1 < e)
      f(b, colon, names[b + colon + 1]);
    at = e;
  }
}

constexpr size_t EntryCount() {
  size_t n = 0;
  for (const QuantityRow &row : kRows)
    ForEachEntry(row.names, [&](size_t, size_t, char) { ++n; });
  return n;
}

constexpr bool EntriesFit() {
  bool fit = std::size(kRows) <= UINT16_MAX;
  for (const QuantityRow &row : kRows) {
    fit = fit && row.names.size() <= UINT16_MAX;
    ForEachEntry(row.names, [&](size_t, size_t length, char) { fit = fit && length <= UINT8_MAX; });
  }
  return fit;
}
static_assert(EntriesFit(), "a row too long for the entries' rows, places or lengths");

// The rows parsed once into entries ordered by keyword, list and name. A name given twice for one
// element and list keeps the later quantity.
const std::vector<QuantityEntry> &QuantityTable() {
  static const std::vector<QuantityEntry> table = [] {
    std::vector<QuantityEntry> t;
    t.reserve(EntryCount());
    for (size_t r = 0; r < std::size(kRows); ++r)
      ForEachEntry(kRows[r].names, [&](size_t at, size_t length, char letter) {
        t.push_back({static_cast<uint16_t>(r), static_cast<uint16_t>(at), static_cast<uint8_t>(length),
                     Letter(letter)});
      });
    std::stable_sort(t.begin(), t.end(), EntryPrecedes);
    size_t kept = 0;
    for (const QuantityEntry &e : t) {
      if (kept > 0 && !EntryPrecedes(t[kept - 1], e))
        t[kept - 1] = e;
      else
        t[kept++] = e;
    }
    t.resize(kept);
    return t;
  }();
  return table;
}

bool IsDevice(std::string_view keyword) {
  for (std::string_view d : kDeviceElements)
    if (common::KeyEq(d, keyword) == common::kTrue)
      return true;
  return false;
}

} // namespace

std::optional<Quantity> FindParamQuantity(std::string_view keyword, int32_t variant, std::string_view name) {
  const auto lower = [](std::string_view text) {
    std::string out(text);
    for (char &ch : out)
      ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    return out;
  };
  const std::string kw = lower(keyword), low = lower(name);
  const std::vector<QuantityEntry> &t = QuantityTable();
  const auto look = [&](std::string_view k, int32_t v) -> std::optional<Quantity> {
    const QuantityKey key{k, v, low};
    const auto it =
        std::lower_bound(t.begin(), t.end(), key,
                         [](const QuantityEntry &e, const QuantityKey &x) { return Precedes(KeyOf(e), x); });
    if (it == t.end() || Precedes(key, KeyOf(*it)))
      return std::nullopt;
    return it->quantity;
  };
  if (variant > 0)
    if (const auto q = look(kw, variant))
      return q;
  if (const auto q = look(kw, 0))
    return q;
  if (IsDevice(kw))
    if (const auto q = look("device", 0))
      return q;
  return look("", 0);
}

Quantity ParamQuantity(std::string_view keyword, int32_t variant, std::string_view name) {
  return FindParamQuantity(keyword, variant, name).value_or(Quantity::kAny);
}

Quantity ParamQuantity(std::string_view keyword, int32_t variant, std::string_view name,
                       std::optional<int32_t> dlvl) {
  const bool chosen = (variant == 1 || variant == 2) && common::KeyEq(keyword, "fet") == common::kTrue &&
                      common::KeyEq(name, "k2d") == common::kTrue;
  if (!chosen)
    return ParamQuantity(keyword, variant, name);
  if (dlvl == 2)
    return Quantity::kVoltage;
  return dlvl == 3 ? Quantity::kNumber : Quantity::kAny;
}

} // namespace qjeng
