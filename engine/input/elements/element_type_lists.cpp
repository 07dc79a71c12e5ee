// The parameter lists of the built-in element types, one entry per variant in type order, as
// name:kind:default (the default left out where it is 0). "FET-A" and "FET-B" stand for the lead-ins
// shared by several fet lists; "FET-A<fcp" for FET-A up to its fcp entry; "@a0" and the like for a
// model list that follows either lead-in. A variant of its own with no text is the shared list of the
// type before it (srl/prl and the like).
#include "engine/input/elements/element_type_lists.h"

#include <algorithm>
#include <array>
#include <bit>
#include <string_view>
#include <utility>

#include "engine/input/elements/element_type_rows.h"

namespace qjeng {

constexpr std::string_view kFetLeadA =
    "g:1001 f:1002 t:2 cgs:1001 cdg:1002 cdc:1002 ggs:1002 ri:2 gds:1002 rg:2 rd:2 rs:2 cds:2 "
    "cge:2 cde:2 lg:2 ld:2 ls:2 cgsb:2 cdsb:2 lgb:2 ldb:2 lsb:2 zgt:2:50 zdt:2:50 zst:2:50 "
    "lgt:2 ldt:2 lst:2 cgsp:2 cdsp:2 cgdp:2 nfac:1002:1 tj:2:987651 fc:1002:1e+07 nrg:1002:0.3 "
    "rncg:1002 incg:1002 tds:1002 fcp:2:1 null:1006 gdg:1002 cgde:2 rdsd:2002:1e+08 cdsd:2002 "
    "vdmx:2002 vgmx:2002 vgmn:2002:987651 nplt:2002:6 name:2007:20";

// The first 32 entries of FET-A, then its own.
constexpr std::string_view kFetLeadBTail =
    "tj:2:987651 fc:2:1e+07 fmin:1001 mgo:1001 pgo:1001 rn:1001 fn:1001 zo:2:50 tds:2 fcp:2:1 "
    "null:6 gdg:1002 cgde:2 rdsd:2002:1e+08 cdsd:2002 vdmx:2002 vgmx:2002 vgmn:2002:987651 "
    "nplt:2002:6 name:2007:20";

// The model lists that the FET-A and FET-B variants share, each named by its first parameter: the
// word "@<name>" of a list stands for it.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kFetModelLists = {{
    {"@a0",
     "a0:2002:0.1 a1:2002:0.05 a2:2002 a3:2002 gama:2002:1.5 beta:2002 vds0:2002:4 vt0:2002:-1e+30 "
     "cgd0:2002 cgs0:2002 is:2002 n:2002:1 ib0:2002 nr:2002:10 cgd1:2002 cgs1:2002 r1:2002:1e+30 r2:2002 "
     "rf:2002:1e+30 asym:2002 vbi:2002:0.8 vbd:2002:1e+30 fcc:2002:0.5 gmin:2002 area:2002:1 vdmn:2002 "
     "mod:50 tnom:2002:987651 avt0:2002 bvt0:2002 tbet:2002 tm:2002 tme:2002 eg:2002:0.8 m:2002:0.5 "
     "xti:2002:2 ari:2002 bri:2002 arg:2002 brg:2002 ard:2002 brd:2002 ars:2002 brs:2002 tmod:2002:1 "
     "acgs:2002 acgd:2002 nois:2008:55 fcgs:2002:-999 fcgd:2002:-999 isgs:2002:-999 ngs:2002:-999 "
     "gmgs:2002:-999 vbgs:2002:-999 rfgs:2002:-999 rags:2002:-999 rbgs:2002:-999 isgd:2002:-999 "
     "ngd:2002:-999 gmgd:2002:-999 vbgd:2002:-999 rfgd:2002:-999 ragd:2002:-999 rbgd:2002:-999 at:2002 "
     "mgs:2002:0.5 mgd:2002:0.5 abet:2002 aa0:2002 aa1:2002 aa2:2002 aa3:2002 avds:2002 agam:2002 arf:2002 "
     "ar1:2002 ar2:2002 avbd:2002 dlvl:2002:1 gmax:2002 agmx:2002 k1d:2002 k2d:2002 k3d:2002 kf:2002 "
     "af:2002:1 sn:2002:1 avbi:2002"},
    {"@beta",
     "beta:2002:0.1 vt0:2002:-2 lamb:2002 alfa:2002:1.5 u:2002 gama:2002 e:2002:2 cgd0:2002 cgs0:2002 "
     "is:2002 n:2002:1 ib0:2002 nr:2002:10 cgd1:2002 cgs1:2002 r1:2002:1e+30 r2:2002 rf:2002:1e+30 "
     "asym:2002 vbi:2002:0.8 vbd:2002:1e+30 fcc:2002:0.5 gmin:2002 area:2002:1 vdmn:2002 mod:50 "
     "tnom:2002:987651 avt0:2002 bvt0:2002 tbet:2002 tm:2002 tme:2002 eg:2002:0.8 m:2002:0.5 xti:2002:2 "
     "ari:2002 bri:2002 arg:2002 brg:2002 ard:2002 brd:2002 ars:2002 brs:2002 tmod:2002:1 acgs:2002 "
     "acgd:2002 nois:2008:55 at:2002 mgs:2002:0.5 mgd:2002:0.5 abet:2002 alam:2002 aalf:2002 au:2002 "
     "ae:2002 agam:2002 arf:2002 ar1:2002 ar2:2002 avbd:2002 dlvl:2002:1 gmax:2002 agmx:2002 k1d:2002 "
     "k2d:2002 k3d:2002 kf:2002 af:2002:1 sn:2002:1 avbi:2002"},
    {"@lamb",
     "lamb:2002 b:2002:0.3 beta:2002:0.1 vt0:2002:-2.5 alfa:2002:2 is:2002 n:2002:1 ib0:2002 "
     "vbd:2002:1e+30 nr:2002:10 cgs0:2002 cgd0:2002 vbi:2002:0.8 area:2002:1 vdmn:2002 mod:50 "
     "tnom:2002:987651 avt0:2002 bvt0:2002 tbet:2002 tm:2002 tme:2002 eg:2002:0.8 m:2002:0.5 xti:2002:2 "
     "ari:2002 bri:2002 arg:2002 brg:2002 ard:2002 brd:2002 ars:2002 brs:2002 tmod:2002:1 acgs:2002 "
     "acgd:2002 nois:2008:55 at:2002 u:2002 abet:2002 ab:2002 alam:2002 aalf:2002 au:2002 avbd:2002 "
     "dlvl:2002:1 gmax:2002 agmx:2002 k1d:2002 k2d:2002 k3d:2002 kf:2002 af:2002:1 sn:2002:1 avbi:2002 "
     "vmax:2002:0.5"},
    {"@gama",
     "gama:2002 q:2002:2 delt:2002 beta:2002:0.1 vt0:2002:-2.5 alfa:2002:2 is:2002 n:2002:1 ib0:2002 "
     "vbd:2002:1e+30 nr:2002:10 cgs0:2002 cgd0:2002 vbi:2002:0.8 area:2002:1 vdmn:2002 mod:50 "
     "tnom:2002:987651 avt0:2002 bvt0:2002 tbet:2002 tm:2002 tme:2002 eg:2002:0.8 m:2002:0.5 xti:2002:2 "
     "ari:2002 bri:2002 arg:2002 brg:2002 ard:2002 brd:2002 ars:2002 brs:2002 tmod:2002:1 acgs:2002 "
     "acgd:2002 nois:2008:55 at:2002 u:2002 abet:2002 aalf:2002 au:2002 agam:2002 aq:2002 adel:2002 "
     "avbd:2002 dlvl:2002:1 gmax:2002 agmx:2002 k1d:2002 k2d:2002 k3d:2002 kf:2002 af:2002:1 sn:2002:1 "
     "ng:2002:987651 nd:2002:987651 avbi:2002 vmax:2002:0.5"},
}};

namespace {

// Calls f for each blank-separated word of text.
template <class F> constexpr void ForEachWord(std::string_view text, F &&f) {
  for (size_t b = 0; b < text.size();) {
    if (text[b] == ' ') {
      ++b;
      continue;
    }
    size_t e = b;
    while (e < text.size() && text[e] != ' ')
      ++e;
    f(text.substr(b, e - b));
    b = e;
  }
}

// Calls f for each entry of a list, the lead-in tokens expanded.
template <class F> constexpr void ForEachEntry(std::string_view list, F &&f) {
  ForEachWord(list, [&](std::string_view token) {
    if (token == "FET-A") {
      ForEachWord(kFetLeadA, f);
    } else if (token == "FET-B" || token == "FET-A<fcp") {
      // FET-B begins with the first entries of FET-A; "FET-A<fcp" takes FET-A up to its fcp entry.
      const bool upToFcp = token != "FET-B";
      int32_t taken = 0;
      bool done = false;
      ForEachWord(kFetLeadA, [&](std::string_view entry) {
        if (done)
          return;
        f(entry);
        ++taken;
        done = upToFcp ? entry.substr(0, 4) == "fcp:" : taken == kFetLeadBShared;
      });
      if (!upToFcp)
        ForEachWord(kFetLeadBTail, f);
    } else if (token.starts_with('@')) {
      const auto *list = std::find_if(kFetModelLists.begin(), kFetModelLists.end(),
                                      [&](const auto &named) { return named.first == token; });
      if (list == kFetModelLists.end())
        throw "a built-in list names a model list that does not exist";
      ForEachWord(list->second, f);
    } else {
      f(token);
    }
  });
}

// A built-in entry is name:kind[:default] with a kind of plain digits; anything else stops the
// build here.
constexpr BuiltinEntry SplitEntry(std::string_view entry) {
  const size_t c1 = entry.find(':');
  if (c1 == std::string_view::npos)
    throw "a built-in entry without a kind";
  const size_t c2 = entry.find(':', c1 + 1);
  const std::string_view kind = entry.substr(c1 + 1, c2 == std::string_view::npos ? c2 : c2 - c1 - 1);
  const std::string_view def = c2 == std::string_view::npos ? std::string_view() : entry.substr(c2 + 1);
  BuiltinEntry out{};
  const std::string_view name = entry.substr(0, c1);
  for (size_t i = 0; i < out.name.size(); ++i)
    out.name[i] = i < name.size() ? name[i] : ' ';
  if (kind.empty() || kind.size() > 9)
    throw "a built-in kind that is no plain number";
  for (char c : kind) {
    if (c < '0' || c > '9')
      throw "a built-in kind that is no plain number";
    out.kind = out.kind * 10 + (c - '0');
  }
  if (def.size() > out.defaultText.size())
    throw "a built-in default too long for its field";
  for (size_t i = 0; i < def.size(); ++i)
    out.defaultText[i] = def[i];
  out.defaultLength = static_cast<uint8_t>(def.size());
  return out;
}

using Rows = std::array<VariantList, kBuiltinListRows>;

constexpr size_t CountEntries(const Rows &rows) {
  size_t n = 0;
  for (const VariantList &row : rows)
    ForEachEntry(row.entries, [&](std::string_view) { ++n; });
  return n;
}

template <size_t N> struct SplitLists {
  std::array<BuiltinEntry, N> entries{};
  std::array<BuiltinListSpan, kBuiltinListRows> spans{};
  std::array<bool, kBuiltinListRows> shared{};
};

template <size_t N> constexpr SplitLists<N> Split(const Rows &rows) {
  SplitLists<N> out{};
  int32_t n = 0;
  for (size_t row = 0; row < rows.size(); ++row) {
    out.spans[row].first = n;
    ForEachEntry(rows[row].entries,
                 [&](std::string_view entry) { out.entries[static_cast<size_t>(n++)] = SplitEntry(entry); });
    out.spans[row].count = n - out.spans[row].first;
    out.shared[row] = rows[row].shared;
  }
  return out;
}

} // namespace

namespace {

constexpr Rows ListRows() {
  return {{
      {"res", "r:1 temp:2:-1"},
      {"res", "r:1 f:2 vmax:2 ptg:4:2 le:2 plsy:3:1"},
      {"res", "le:1 lu:2 w:1 ptg:4:2 plsy:3:1"},
      {"res", "r:1 w:1 nicr:3:1 tq:3:1"},
      {"res", "r:1 w:1 n+:3:1 tq:3:1"},
      {"res", "r:1 w:1 n-:3:1 tq:3:1"},
      {"ind", "l:1 q:2 f:2:-1 temp:2:-1"},
      {"ind", "l:1 q1:2:-1 f:2 temp:2:-1"},
      {"ind", "l:1 q2:2 f:2:-1 temp:2:-1"},
      {"ind", "n:1 plnr:3:1 plsy:3:1"},
      {"ind", "n:1 stck:3:2 plsy:3:1"},
      {"ind", "l:1 plnr:3:1 plsy:3:1"},
      {"ind", "l:1 stck:3:2 plsy:3:1"},
      {"ind", "l:1 h:1 ln:4:7 tq:3:5"},
      {"ind", "n:1 al:1"},
      {"ind", "n:1 mu:1 do:1 di:1 t:1 rb:2 d:2"},
      {"ind", "n:1 dd:1 p:1 rb:2 d:2"},
      {"ind", "n:1 dd:1 p:1 rb:2 awg:2"},
      {"cap", "c:1 q:2 f:2:-1 temp:2:-1"},
      {"cap", "c:1 q1:2 f:2:-1 temp:2:-1 exp:2:-0.5"},
      {"cap", "c:1 q2:2 f:2:-1 temp:2:-1"},
      {"cap", "c:1 plsy:3 plmd:3"},
      {"cap", "x:1 plsy:3 plmd:3"},
      {"cap", "c:1 plsy:3 sin:3"},
      {"cap", "x:1 plsy:3 sin:3"},
      {"cap", "c:1 plsy:3 intd:3"},
      {"cap", "n:1 plsy:3 intd:3"},
      {"cap", "x:1 plsy:3 intd:3"},
      {"cap", "c:1 tq:3"},
      {"srl", "r:1 l:1 temp:2:-1"},
      {"prl", {}, true},
      {"src", "r:1 c:1 temp:2:-1"},
      {"prc", {}, true},
      {"slc", "l:1 q:2 f:2 c:1 q:2 f:2 temp:2:-1"},
      {"plc", {}, true},
      {"srx", "r:1 l:1 c:1 temp:2:-1"},
      {"prx", {}, true},
      {"rjx", "r:2:50 x:2"},
      {"imp", "null:5"},
      {"one", "so:4:2 ss:4:2 null:5"},
      {"trf", "n:1"},
      {"trf", "r1:1 r2:1"},
      {"trf", "n:1 l1:1 l2:1 w:1 s:1 null:5"},
      {"trf", "nc:2:3 n1:2 n2:2 n3:2 n4:2 n5:2 n6:2 n7:2 n8:2 n9:2"},
      {"ccg", "r1:1 r2:1 b:1 pb:2 f:2 t:2"},
      {"vcg", "r1:1 r2:1 g:1 pg:2 f:2 t:2"},
      {"vvg", "r1:1 r2:1 m:1 pm:2 f:2 t:2"},
      {"cvg", "r1:1 r2:1 r:1 pr:2 f:2 t:2"},
      {"bias", "r:2 v:2 name:8:20"},
      {"bias", "g:2 i:2 name:8:20"},
      {"opa", "a:1 r1:1 r2:1 f:2 t:2"},
      {"two", "x1g:4:2 so:4:2 ss:4:2 shs:4:2 null:5"},
      {"two", "x2g:4:3 so:4:2 ss:4:2 shs:4:2 null:5"},
      {"thr", "so:4:2 ss:4:2 shs:4:2 null:5"},
      {"kez", "z:1 p:1 k:1 a:2 f:2"},
      {"kez", "z:1 p:1 v:1 a:2 f:2"},
      {"kez", "z:1 e:1 f:1 a:2"},
      {"kez", "w:1 p:1 null:5"},
      {"kez", "w:1 e:1 f:1 null:5"},
      {"kez", "w:1 g:1 p:1 null:5"},
      {"kez", "w:1 g:1 e:1 f:1 null:5"},
      {"kez", "w:1 s:1 edge:3 p:1 null:5"},
      {"kez", "w:1 s:1 edge:3 e:1 f:1 null:5"},
      {"kez", "w:1 s:1 gnd:3 p:1 null:5"},
      {"kez", "w:1 s:1 gnd:3 e:1 f:1 null:5"},
      {"kez", "w:1 p:1 m2:3 plsy:3"},
      {"kez", "z:1 p:1 m2:3 plsy:3"},
      {"kez", "w:1 p:1 m3:3 plsy:3"},
      {"kez", "z:1 p:1 m3:3 plsy:3"},
      {"kez", "w:1 so:1 sn:1 p:1 null:5"},
      {"kez", "w:1 so:1 sn:1 e:1 f:1 null:5"},
      {"ost", "z:1 p:1 k:1 a:2 f:2"},
      {"ost", "z:1 p:1 v:1 a:2 f:2"},
      {"ost", "z:1 e:1 f:1 a:2"},
      {"sst", "z:1 p:1 k:1 a:2 f:2"},
      {"sst", "z:1 p:1 v:1 a:2 f:2"},
      {"sst", "z:1 e:1 f:1 a:2"},
      {"tap", "r1:1 r2:1 p:1 k:1 a:2"},
      {"tap", "r1:1 r2:1 p:1 v:1 a:2"},
      {"cab", "z:1 p:1 k:1 c1:2 c2:2"},
      {"cab", "z:1 p:1 v:1 c1:2 c2:2"},
      {"cab", "di:1 do:1 p:1 er:1 tand:2 rb:2"},
      {"rwg", "a:1"},
      {"cst", "a:1"},
      {"cpl", "ze:1 zo:1 p:1 ke:1 ko:1 ae:2 ao:2 f:2"},
      {"cpl", "ze:1 zo:1 e:1 f:1 ae:2 ao:2"},
      {"cpl", "w:1 s:1 p:1 null:5"},
      {"cpl", "w:1 s:1 e:1 f:1 null:5"},
      {"cpl", "w1:1 w2:1 s:1 p:1 null:5"},
      {"cpl", "w1:1 w2:1 s:1 e:1 f:1 null:5"},
      {"cpl", "w1:1 w2:1 s:1 g:1 p:1 null:5"},
      {"cpl", "w1:1 w2:1 s:1 g:1 e:1 f:1 null:5"},
      {"cpl", "w:1 s:1 g:1 p:1 null:5"},
      {"cpl", "w:1 s:1 g:1 e:1 f:1 null:5"},
      {"qlae", "f:1"},
      {"dstb", "w1:1"},
      {"nsrc", "in1:2"},
      {"circ", "rl:2:370 prl:2:180 is:2:370 pis:2 il:2 pil:2 r:2:50 x:2 iso:4:2"},
      {"circ", "rl1:2:370 prl1:2:180 is1:2:370 pis1:2 il1:2 pil1:2 rl2:2:370 prl2:2:180 is2:2:370 pis2:2 "
               "il2:2 pil2:2 rl3:2:370 prl3:2:180 is3:2:370 pis3:2 il3:2 pil3:2 r:2:50 x:2 iso:4:2"},
      {"dev", "x1:2002 x2:2002 x3:2002 x4:2002 x5:2002 x6:2002 x7:2002 x8:2002 x9:2002 x10:2002 x11:2002 "
              "x12:2002 x13:2002 x14:2002 x15:2002 x16:2002 x17:2002 x18:2002 x19:2002 x20:2002 x21:2002 "
              "x22:2002 x23:2002 x24:2002 x25:2002 x26:2002 x27:2002 x28:2002 x29:2002 x30:2002 x31:2002 "
              "x32:2002 x33:2002 x34:2002 x35:2002 x36:2002 x37:2002 x38:2002 x39:2002 x40:2002 x41:2002 "
              "x42:2002 x43:2002 x44:2002 x45:2002 x46:2002 x47:2002 x48:2002 x49:2002 x50:2002 t1:2002 "
              "t2:2002 t3:2002 t4:2002 t5:2002 t6:2002 t7:2002 t8:2002 t9:2002 t10:2002 nprt:2001 "
              "nsv:2002 umod:2001 dv:2002 di:2002 dsv:2002:1 naux:2002 vect:2002 name:2007:20"},
      {"ld", "idc:1001 vol:2:1e-16 il:2 eff:2:0.2 rs:2:5 cs:2:1e-11 rsub:2 lp:2:1e-09 rp:2 cp:2:2e-13 "
             "csc:2:1e-11 taup:2:1e-12 taun:2:2e-09 go:2:1.2e-12 no:2:1e+24 eps:2:1.2e-23 beta:2:0.0001 "
             "gama:2:0.35 temp:2:987651 is:2002:1e-10 name:2007:20 imin:2002 imax:2002"},
      {"fou", "so:4:2 ss:4:2 shs:4:2 null:5"},
      {"cros", "w1:1"},
      {"tee", "w1:1"},
      {"bend", "w:1 opt:4:1 null:5"},
      {"bend", "w:1 ncut:3:2 mod:4:2 fac:2:0.5 null:5"},
      {"bend", "w:1 cut:3:3 null:5"},
      {"bend", "w1:1 w2:1 nsum:2:3 cut:4:2 fac:2:0.5 null:5"},
      {"bend", "w:1 r:1 ang:2:90 radl:4:4 null:5"},
      {"bend", "w:1 ang:2:45 m:1 null:5"},
      {"bend", "w:1 cut:4:2 m2:3:1 plsy:3:1"},
      {"bend", "z:1 cut:4:2 m2:3:1 plsy:3:1"},
      {"bend", "w:1 cut:4:2 m3:3:1 plsy:3:1"},
      {"bend", "z:1 cut:4:2 m3:3:1 plsy:3:1"},
      {"bend", "w:1 y:1 null:5"},
      {"bend", "w:1 g:1 null:5"},
      {"gap", "w:1"},
      {"wire", "d:1"},
      {"jump", "w:1"},
      {"slit", "w:1"},
      {"step", "w1:1"},
      {"open", "w:1 neg:4:2 null:5"},
      {"open", "r1:1 r2:1 s:1 er:2:1"},
      {"imn", "op:3:3"},
      {"omn", "op:3:3"},
      {"lang", "n:1"},
      {"spi", "n:1"},
      {"icap", "n:1"},
      {"tfr", "w:1"},
      {"bpad", "x:1"},
      {"mim", "l:1"},
      {"cro", "w:1"},
      {"yjun", "w1:1"},
      {"drms", "d:1"},
      {"dly", "t:1 r0:2:50"},
      {"led", "idc:1001 il:2 eff:2:0.1 rs:2 cs:2 lp:2 cp:2 csc:2 taun:2 temp:2:987651 is:2002:1e-10 "
              "name:2007:20 imin:2002 imax:2002"},
      {"pin", "res:2 cs:1002 rp:2 lp:2 cp:2 tau:2 cso:2002 vd:2002:1 m:2002:0.5 id:2002:1e-09 "
              "temp:2:987651 name:2007:20 vmin:2002 vmax:2002 dcld:2002:50"},
      {"fbr", "att:2 l:2:1e-37 ref:2 ft:2:1 eb:2:1e+37 lr:2:1 cat:2:1"},
      {"fbr", "att:2 l:2:1e-37 ref:2 ft:2:1 ob:2:1e+37 lr:2:1 cat:2:1"},
      {"oatt", "att:2"},
      {"gyr", "r:1 x:2"},
      {"fet", "FET-A idss:2002:0.1 vp0:2002:-2 gama:2002 e:2002:2 ke:2002 sl:2002:0.15 kg:2002 ss:2002 "
              "ig0:2002 afag:2002:38.696 ib0:2002 afab:2002 vbc:2002:1e+30 r10:2002 kr:2002 c10:2002 "
              "k1:2002:1.25 c1s:2002 cf0:2002 kf:2002:1.25 area:2002:1 vdmn:2002 mod:50 tnom:2002:987651 "
              "avt0:2002 bvt0:2002 tbet:2002 tm:2002 tme:2002 eg:2002:0.8 m:2002:0.5 xti:2002:2 ari:2002 "
              "bri:2002 arg:2002 brg:2002 ard:2002 brd:2002 ars:2002 brs:2002 tmod:2002:1 acgs:2002 "
              "acgd:2002 nois:2008:55 at:2002 mgs:2002:0.5 mgd:2002:0.5 fcc:2002:0.8 cgs0:2002 cgd0:2002 "
              "vbi:2002:0.8 clvl:2002:1 aids:2002 agam:2002 ae:2002 ake:2002 asl:2002 akg:2002 ass:2002 "
              "ac10:2002 acf0:2002 avbc:2002 dlvl:2002:1 gmax:2002 agmx:2002 k1d:2002 k2d:2002 k3d:2002 "
              "kfn:2002 af:2002:1 sn:2002:1 avbi:2002 vmax:2002:0.5 sfng:2002:1 rgs:2002:1e+36 "
              "rgd:2002:1e+36"},
      {"fet", "g:1001 f:1002 t:2 cgs:1001 cdg:1002 cdc:1002 ggs:1002 ri:2 gds:2 rg:2 rd:2 rs:2 cds:2 "
              "cge:2 cde:2 lg:2 ld:2 ls:2 cgsb:2 cdsb:2 lgb:2 ldb:2 lsb:2 zgt:2:50 zdt:2:50 zst:2:50 "
              "lgt:2 ldt:2 lst:2 cgsp:2 cdsp:2 cgdp:2 tj:2:987651 fc:2:1e+07 fmin:1001 mgo:1001 pgo:1001 "
              "rn:1001 fn:1001 zo:2:50 tds:2 fcp:2:1 null:6 gdg:1002 cgde:2 rdsd:2002:1e+08 cdsd:2002 "
              "vdmx:2002 vgmx:2002 vgmn:2002:987651 nplt:2002:6 name:2007:20 idss:2002:0.1 vp0:2002:-2 "
              "gama:2002 e:2002:2 ke:2002 sl:2002:0.15 kg:2002 ss:2002 ig0:2002 afag:2002:38.696 ib0:2002 "
              "afab:2002 vbc:2002:1e+30 r10:2002 kr:2002 c10:2002 k1:2002:1.25 c1s:2002 cf0:2002 "
              "kf:2002:1.25 area:2002:1 vdmn:2002 mod:50 tnom:2002:987651 avt0:2002 bvt0:2002 tbet:2002 "
              "tm:2002 tme:2002 eg:2002:0.8 m:2002:0.5 xti:2002:2 ari:2002 bri:2002 arg:2002 brg:2002 "
              "ard:2002 brd:2002 ars:2002 brs:2002 tmod:2002:1 acgs:2002 acgd:2002 nois:2008:55 at:2002 "
              "mgs:2002:0.5 mgd:2002:0.5 fcc:2002:0.8 cgs0:2002 cgd0:2002 vbi:2002:0.8 clvl:2002:1 "
              "aids:2002 agam:2002 ae:2002 ake:2002 asl:2002 akg:2002 ass:2002 ac10:2002 acf0:2002 "
              "avbc:2002 dlvl:2002:1 gmax:2002 agmx:2002 k1d:2002 k2d:2002 k3d:2002 kfn:2002 af:2002:1 "
              "sn:2002:1 avbi:2002 vmax:2002:0.5"},
      {"fet", "type:2:1 w:1001 n:1001 xids:1001 vds:1001 nfac:2:1 tj:2:987651 tq:1003:1 fc:2:1e+07 "
              "nrg:2:0.3 rncg:2 incg:2 tds:2 fcp:2:1 null:6"},
      {"fet", "w:1001 n:1001 xids:1001 nfac:2:1 tj:2:987651 plsy:1003:1 fc:2:1e+07 nrg:2:0.3 rncg:2 "
              "incg:2 tds:2 fcp:2:1 null:6"},
      {"fet", "lg:1002:5e-07 zg:1002:0.0003 w:1002:1e-07 n:1002:3.5e+23 u0:1002:0.25 phib:1002:0.7 "
              "lsg:1002:1e-06 lsd:1002:2.5e-06 vb0:1002:0.7 esat:1002:1000000 vsat:1002:100000 "
              "vgsi:1002:987651 vdsi:1002:987651 vgs:1002:987651 vds:1002:3 xids:1002:0.5 "
              "rhoc:1002:0.0001 rho:1002:2.44e-08 t:1002:5e-07 h:1002:0.0001 er:1002:12.9 m:1002:1 "
              "nvia:1002 vd:1002 vdb:1002 par:1002:1 cgsg:1002 cog:1002 cgdg:1002 cgps:1002 cgbp:1002 "
              "cgsa:1002 cdsl:1002 cdbp:1002 cgdp:1002 cgda:1002 cdps:1002"},
      {"fet", "FET-A @a0"},
      {"fet", "FET-A @beta"},
      {"fet", "FET-A @lamb"},
      {"fet", "FET-A @gama"},
      {"fet", "FET-B @a0"},
      {"fet", "FET-B @beta"},
      {"fet", "FET-B @lamb"},
      {"fet", "FET-B @gama"},
      {"fet", "lvl:2002:1 l:2002:987651 w:2002:987651 ad:2002 as:2002 pd:2002 ps:2002 rds:2002:1e+30 "
              "is:2002:1e-14 js:2002 n:2002:1 pb:2002:0.8 pbsw:2002:0.8 cbd:2002 cbs:2002 cj:2002 "
              "cjsw:2002 mj:2002:0.5 mjsw:2002:0.33 fc:2002:0.5 cgs0:2002 cgd0:2002 cgb0:2002 kf:2002 "
              "af:2002:1 ld:2002 wd:2002 vt0:2002:987651 kp:2002:987651 lamb:2002 phi:2002:987651 "
              "gama:2002:987651 tox:2002:987651 tpg:2002:1 nsub:2002:987651 nss:2002:987651 nfs:2002 "
              "xj:2002 u0:2002:600 ucrt:2002:10000 uexp:2002 utra:2002 vmax:2002 neff:2002:1 xqc:2002:1 "
              "delt:2002 thet:2002 eta:2002 kapa:2002:0.2 name:2007:20 tj:2:987651 tnom:2002:987651 "
              "t:2002 vdmx:2002:10 vdmn:2002 vgmx:2002:5 vgmn:2002 vbs0:2002 nplt:2002:5 nmos:9:1 "
              "area:2002:1 rg:2 rd:2 rs:2 rb:2002 nrg:2002 nrd:2002:1 nrs:2002:1 nrb:2002 rsh:2002 "
              "nois:2008:55 mod:50 fcp:2:1 sn:2002:1"},
      {"fet", "lvl:2002:1 l:2002:987651 w:2002:987651 ad:2002 as:2002 pd:2002 ps:2002 rds:2002:1e+30 "
              "is:2002:1e-14 js:2002 n:2002:1 pb:2002:0.8 pbsw:2002:0.8 cbd:2002 cbs:2002 cj:2002 "
              "cjsw:2002 mj:2002:0.5 mjsw:2002:0.33 fc:2002:0.5 cgs0:2002 cgd0:2002 cgb0:2002 kf:2002 "
              "af:2002:1 ld:2002 wd:2002 vt0:2002:987651 kp:2002:987651 lamb:2002 phi:2002:987651 "
              "gama:2002:987651 tox:2002:987651 tpg:2002:1 nsub:2002:987651 nss:2002:987651 nfs:2002 "
              "xj:2002 u0:2002:600 ucrt:2002:10000 uexp:2002 utra:2002 vmax:2002 neff:2002:1 xqc:2002:1 "
              "delt:2002 thet:2002 eta:2002 kapa:2002:0.2 name:2007:20 tj:2:987651 tnom:2002:987651 "
              "t:2002 vdmx:2002:10 vdmn:2002 vgmx:2002:5 vgmn:2002 vbs0:2002 nplt:2002:5 pmos:9:-1 "
              "area:2002:1 rg:2 rd:2 rs:2 rb:2002 nrg:2002 nrd:2002:1 nrs:2002:1 nrb:2002 rsh:2002 "
              "nois:2008:55 mod:50 fcp:2:1 sn:2002:1"},
      {"fet", "p1cc:2002"},
      {"fet", "igss:2002"},
      {"fet", "FET-A<fcp rdsd:2002:1e+30 cdsd:2002 vdmn:2002 vdmx:2002 vgmx:2002 vgmn:2002:987651 "
              "nplt:2002:6 name:2007:20 lgat:2002:2.5e-07 w:2002:0.0004 a:2002:1e-07 ndc:2002:1e+23 "
              "vsat:2002:100000 mob:2002:0.3 kd:2002:0.1 er:2002:12.5 ka:2002:5 vbi:2002:0.75 "
              "es:2002:300000 ncr:2002:1e+20 fcr:2002:0.38 lp:2002 wp:2002 is:2002 n:2002:1 nr:2002:4 "
              "ib0:2002 vbd:2002:10 area:2002:1 tnom:2002:987651 avt0:2002 bvt0:2002 tbet:2002 tm:2002 "
              "tme:2002 eg:2002:0.8 m:2002:0.5 xti:2002:2 ari:2002 bri:2002 arg:2002 brg:2002 ard:2002 "
              "brd:2002 ars:2002 brs:2002 tmod:2002:1 acgs:2002 acgd:2002 nois:2008:55 kf:2002 af:2002:1 "
              "sn:2002:1"},
      {"fet", "expd:2002:1.1"},
      {"fet", "scal:2002:1"},
      {"fet", "qgqh:2002:-2e-16"},
      {"fet", "mobmod:2002:1"},
      {"bip", "a:1001 f:1002 t:1002 ci:1002 rc:1002 re:1001 ce:1002 rb1:1002 co:1002:1e-26 ro:1002 rb2:2 "
              "rc1:1002 rc2:2 re1:2 cbe:2 cbc:2 cce:2 lb:2 lc:2 le:2 nfac:1002:1 tj:2:987651 fc:1002:50 "
              "rce:1002 zbt:2:50 zct:2:50 zet:2:50 lbt:2 lct:2 let:2 cbcp:2 ccep:2 cbep:2 npn:2009:101 "
              "pnp:2009:101 is:2002:1e-16 ise:2002 isc:2002 bf:2002:100 br:2002:1 nf:2002:1 ne:2002:1.5 "
              "nr:2002:1 nc:2002:2 va:2002:1e+30 vb:2002:1e+30 ikr:2002:1e+30 ikf:2002:1e+30 "
              "rbm:2002:987651 rb:2002 irb:2002:1e+30 tr:2002 tf:2002 itf:2002:1e+30 xtf:2002 "
              "vtf:2002:1e+30 fcc:2002:0.5 vje:2002:0.75 mje:2002:0.33 cjc:2002 cje:2002 xcjc:2002:1 "
              "vjc:2002:0.75 mjc:2002:0.33 vcmx:2002 ibmx:2002:987651 ibmn:2002 nplt:2002:6 name:2007:20 "
              "area:2002:1 vcmn:2002 mod:50 tnom:2002:987651 xti:2002:2 xtb:2002 eg:2002:1.16 arb:2002 "
              "brb:2002 arbm:2002 brbm:2002 arc2:2002 brc2:2002 are1:2002 bre1:2002 nois:2008:55 "
              "tre1:2002 tre2:2002 trb1:2002 trb2:2002 trm1:2002 trm2:2002 trc1:2002 trc2:2002 ptf:2002 "
              "fcp:2002:1 kf:2002 af:2002:1 sn:2002:1 vaf:2002:1e+30 var:2002:1e+30"},
      {"bip", "a:1001 f:1002 t:1002 ci:1002 rc:1002 re:1001 ce:1002 rb1:1002 co:1002:1e-26 ro:1002 rb2:2 "
              "rc1:1002 rc2:2 re1:2 cbe:2 cbc:2 cce:2 lb:2 lc:2 le:2 nfac:1002:1 tj:2:987651 fc:1002:50 "
              "rce:1002 zbt:2:50 zct:2:50 zet:2:50 lbt:2 lct:2 let:2 cbcp:2 ccep:2 cbep:2 npn:2009:101 "
              "pnp:2009:101 lpnp:2009:101 is:2002:1e-16 ise:2002 isc:2002 bf:2002:100 br:2002:1 nf:2002:1 "
              "ne:2002:1.5 nr:2002:1 nc:2002:2 va:2002:1e+30 vb:2002:1e+30 ikr:2002:1e+30 ikf:2002:1e+30 "
              "rbm:2002:987651 rb:2002 irb:2002:1e+30 tr:2002 tf:2002 itf:2002:1e+30 xtf:2002 "
              "vtf:2002:1e+30 fcc:2002:0.5 vje:2002:0.75 mje:2002:0.33 cjc:2002 cje:2002 xcjc:2002:1 "
              "vjc:2002:0.75 mjc:2002:0.33 vcmx:2002 ibmx:2002:987651 ibmn:2002 nplt:2002:6 name:2007:20 "
              "area:2002:1 vcmn:2002 cjs:2002 iss:2002 mjs:2002:0.33 ns:2002:1 vjs:2002:0.75 mod:50 "
              "tnom:2002:987651 xti:2002:2 xtb:2002 eg:2002:1.16 arb:2002 brb:2002 arbm:2002 brbm:2002 "
              "arc2:2002 brc2:2002 are1:2002 bre1:2002 nois:2008:55 tre1:2002 tre2:2002 trb1:2002 "
              "trb2:2002 trm1:2002 trm2:2002 trc1:2002 trc2:2002 ptf:2002 fcp:2002:1 kf:2002 af:2002:1 "
              "sn:2002:1 vaf:2002:1e+30 var:2002:1e+30"},
      {"bip", "tj0:2002:987651"},
      {"yig", "h:1"},
      {"nic", "v:3 k1:1 k2:2"},
      {"nic", "i:3 k1:1 k2:2"},
      {"drc", "r:1"},
      {"bcl", "w:1"},
      {"ocl", "w:1"},
      {"tfc", "c:1"},
      {"ap1", "r:1"},
      {"ap2", {}, true},
      {"mui", "l1:1 l2:1 m:1 po:4:2"},
      {"mui", "l1:1 l2:1 m:1 ne:4:3"},
      {"mui", "l1:1 l2:1 k:1 po:4:2"},
      {"mui", "l1:1 l2:1 k:1 ne:4:3"},
      {"mui", "l1:1 m12:2 m13:2 m14:2 m15:2 m16:2 m17:2 m18:2 m19:2 l2:1 m23:2 m24:2 m25:2 m26:2 m27:2 "
              "m28:2 m29:2 l3:2 m34:2 m35:2 m36:2 m37:2 m38:2 m39:2 l4:2 m45:2 m46:2 m47:2 m48:2 m49:2 "
              "l5:2 m56:2 m57:2 m58:2 m59:2 l6:2 m67:2 m68:2 m69:2 l7:2 m78:2 m79:2 l8:2 m89:2 l9:2"},
      {"mui", "l1:1 k12:2 k13:2 k14:2 k15:2 k16:2 k17:2 k18:2 k19:2 l2:1 k23:2 k24:2 k25:2 k26:2 k27:2 "
              "k28:2 k29:2 l3:2 k34:2 k35:2 k36:2 k37:2 k38:2 k39:2 l4:2 k45:2 k46:2 k47:2 k48:2 k49:2 "
              "l5:2 k56:2 k57:2 k58:2 k59:2 l6:2 k67:2 k68:2 k69:2 l7:2 k78:2 k79:2 l8:2 k89:2 l9:2"},
      {"reci", "li:1"},
      {"dfet", "g1:1"},
      {"diod", "cj:1001 rj:1001 rs:2 lp:2 cp:2 cb:2 chip:9 beam:9 pack:9 js:2002 alfa:2002:38.696 "
               "vb:2002:987651 e:2002:10 ct0:2002 fi:2002:0.8 gama:2002:0.5 cd0:2002 afac:2002:38.696 "
               "r0:2002 t:2002 imax:2002 name:2007:20 jb:2002:1e-05 area:2002:1 tj:2002:987651 mod:50 "
               "tnom:2002:987651 xti:2002:2 eg:2002:0.8 m:2002:0.5 avb:2002 bvb:2002 ar0:2002 br0:2002 "
               "nois:2008:55 fcp:2002:1 kf:2002 af:2002:1 sn:2002:1 gc1:2002 gc2:2002 gc3:2002"},
      {"diod", "cj:1001 rj:1001 rs:2 lp:2 cp:2 cb:2 chip:9 beam:9 pack:9 is:2002:1e-14 n:2002:1 cj0:2002 "
               "vj:2002:1 m:2002:0.5 fc:2002:0.5 tt:2002 bv:2002:1e+37 ibv:2002:1e-10 eg:2002:0.8 "
               "xti:2002:2 kf:2002 name:2007:20 af:2002:1 area:2002:1 tj:2002:987651 tnom:2002:987651 "
               "imax:2002 fcp:2002:1 sn:2002:1 gc1:2002 gc2:2002 gc3:2002 nois:2008:55 mod:50"},
      {"diod", "cj:1001 rj:1001 rs:2 lp:2 cp:2 cb:2 chip:9 beam:9 pack:9 is:2002:1e-14 n:2002:1 cj0:2002 "
               "vj:2002:1 m:2002:0.5 fc:2002:0.5 tt:2002 bv:2002:1e+37 ibv:2002:1e-10 eg:2002:0.8 "
               "xti:2002:2 kf:2002 name:2007:20 af:2002:1 area:2002:1 tj:2002:987651 tnom:2002:987651 "
               "imax:2002 fcp:2002:1 sn:2002:1 gc1:2002 gc2:2002 gc3:2002 rmax:2002 k1:2002 k2:2002:1 "
               "nois:2008:55 mod:50"},
      {"diod", "w:1 n:1 xif:1 tq:3:1"},
      {"via", "d:1"},
      {"wrap", "a:1"},
      {"coup", "w1:1"},
      {"mcpl", "w1:1"},
      {"ocpl", "w:1"},
      {"iprb", "name:7:20 r:2:0.001"},
      {"vprb", "name:7:20 r:2:1000000"},
      {"gain", "lfc:2 hfc:2 oswr:2:1 iswr:2:1 gain:1 lrof:2 hrof:2 pg:2 pi:2 po:2 ro:2:50 bel:2:-3 fmin:2 "
               "mgo:2 pgo:2 rn:2"},
      {"ocvg", "name:7:20 r:2:1000000"},
      {"npor", "np:1 so:4:2 ss:4:2 shs:4:2 null:5"},
      {"psh", "p:2 r0:2:50"},
      {"twc", "z0:1"},
      {"ante", "d:1"},
      {"link", "pl:1"},
      {"jfet", "g:1001 f:1002 t:2 rd:2 rs:2 vt0:2002:-2 beta:2002:0.0001 lamb:2002 cgd:2 cgs:2 fc:2002:0.5 "
               "pb:2002:1 is:2002:1e-14 area:2002:1 tnom:2002:987651 tj:2:987651 vtot:2002 btce:2002 "
               "nois:2008:55 kf:2002 af:2002:1 sn:2002:1 njf:4:1 name:2007:20 vdmn:2002 vdmx:2002 "
               "vgmn:2002:987651 vgmx:2002 nplt:2002:6 fcp:2:1 mod:50"},
      {"jfet", "g:1001 f:1002 t:2 rd:2 rs:2 vt0:2002:-2 beta:2002:0.0001 lamb:2002 cgd:2 cgs:2 fc:2002:0.5 "
               "pb:2002:1 is:2002:1e-14 area:2002:1 tnom:2002:987651 tj:2:987651 vtot:2002 btce:2002 "
               "nois:2008:55 kf:2002 af:2002:1 sn:2002:1 pjf:4:-1 name:2007:20 vdmn:2002 vdmx:2002 "
               "vgmn:2002:987651 vgmx:2002 nplt:2002:6 fcp:2:1 mod:50"},
      {"capd", "c:1"},
      {"capq", "c:1 fres:2 q:2 fq:2 tc:2 temp:2:-1 mod:50"},
      {"capr", "c:1"},
      {"indd", "l:1"},
      {"indq", "l:1 fres:2 q:2 fq:2 tc:2 temp:2:-1 mod:50"},
      {"indr", "l:1"},
      {"chpr", "r:1 fesr:2 tc:2 temp:2:-1 mod:50"},
      {"hbt", "a:1"},
      {"hbte", "a:1"},
      {"cplo", "w:1 s:1 p:1 null:5"},
      {"cryr", "c:1"},
      {"cryq", "c:1"},
      {"oscptr", "name:8:20 r:2:1000000"},
      {"choke", "l:2:1e+15"},
      {"indt", "al:1 nc:1:2 nt1:2:1 nt2:2:1 nt3:2:1 nt4:2:1 nt5:2:1 nt6:2:1 nt7:2:1 nt8:2:1 nt9:2:1"},
      {"indt", "mu:1 do:1 di:1 t:1 rb:2 d:2 nc:1:2 nt1:2:1 nt2:2:1 nt3:2:1 nt4:2:1 nt5:2:1 nt6:2:1 nt7:2:1 "
               "nt8:2:1 nt9:2:1"},
      {"indt", "dd:1 p:1 rb:2 d:2 nc:1:2 nt1:2:1 nt2:2:1 nt3:2:1 nt4:2:1 nt5:2:1 nt6:2:1 nt7:2:1 nt8:2:1 "
               "nt9:2:1"},
      {"stateckt", "state:1 null:5"},
      {"btlpf", "n:1:3 fc:1:1"},
      {"bthpf", "n:1:3 fc:1:1"},
      {"btbpf", "n:1:3 fl:1:1 fu:1:1"},
      {"btbrf", "n:1:3 fl:1:1 fu:1:1"},
      {"blpf", "n:1:1 t:2:298 qu:2:2e+38 rre:2:50 att:2:3 fc:1:1"},
      {"bhpf", "n:1:1 t:2:298 qu:2:2e+38 rre:2:50 att:2:3 fc:1:1"},
      {"bbpf", "n:1:1 t:2:298 qu:2:2e+38 rre:2:50 att:2:3 fl:1:1 fu:1:1"},
      {"bbrf", "n:1:1 t:2:298 qu:2:2e+38 rre:2:50 att:2:3 fl:1:1 fu:1:1"},
      {"clpf", "n:1:1 t:2:298 qu:2:2e+38 rre:2:50 rip:2:0.05 fc:1:1"},
      {"chpf", "n:1:1 t:2:298 qu:2:2e+38 rre:2:50 rip:2:0.05 fc:1:1"},
      {"cbpf", "n:1:1 t:2:298 qu:2:2e+38 rre:2:50 rip:2:0.05 fl:1:1 fu:1:1"},
      {"cbrf", "n:1:1 t:2:298 qu:2:2e+38 rre:2:50 rip:2:0.05 fl:1:1 fu:1:1"},
      {"ellpf", "amax:1:1 amin:1:1 fc:1:1 fs:1:1"},
      {"elhpf", "amax:1:1 amin:1:1 fc:1:1 fs:1:1"},
      {"elbpf", "amax:1:1 amin:1:1 fl:1:1 fa:1:1 fb:1:1 fh:1:1"},
      {"elbrf", "amax:1:1 amin:1:1 fl:1:1 fa:1:1 fb:1:1 fh:1:1"},
      {"rclpf", "fc:1:1 e:2:0.5 b:1:1 type:2"},
      {"rcbpf", "fl:1:1 fu:1:1 e:2:0.5 b:1:1 type:2"},
  }};
}

constexpr Rows kRows = ListRows();

// Split while the library is compiled.
constexpr auto kSplit = Split<CountEntries(kRows)>(kRows);

// 10 to the power n as a 128-bit integer; n at most 38.
constexpr unsigned __int128 Pow10(int32_t n) {
  unsigned __int128 p = 1;
  for (int32_t i = 0; i < n; ++i)
    p *= 10;
  return p;
}

// A default's text ([-]digits[.digits][e[+|-]digits]) as the nearest single-precision number, ties
// to even: the value std::from_chars gives at run time, worked out exactly (as a quotient of
// integers) by the compiler. A text it cannot read, or a value outside the normal range, stops
// the build.
constexpr float DefaultNumber(std::string_view text) {
  size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  i += negative ? 1 : 0;
  unsigned __int128 digits = 0;
  int32_t exponent = 0;
  int32_t seen = 0;
  bool point = false;
  for (; i < text.size() && ((text[i] >= '0' && text[i] <= '9') || (text[i] == '.' && !point)); ++i) {
    if (text[i] == '.') {
      point = true;
      continue;
    }
    if (++seen > 30)
      throw "a built-in default with too many digits";
    digits = digits * 10 + static_cast<unsigned>(text[i] - '0');
    exponent -= point ? 1 : 0;
  }
  if (seen == 0)
    throw "a built-in default that is no number";
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    const bool down = i < text.size() && text[i] == '-';
    i += i < text.size() && (text[i] == '-' || text[i] == '+') ? 1 : 0;
    int32_t e = 0;
    const size_t first = i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && e < 1000; ++i)
      e = e * 10 + (text[i] - '0');
    if (i == first)
      throw "a built-in default with an empty exponent";
    exponent += down ? -e : e;
  }
  if (i != text.size())
    throw "a built-in default that is no number";
  const uint32_t sign = negative ? 0x80000000U : 0U;
  if (digits == 0)
    return std::bit_cast<float>(sign);
  // The value is num / den; its leading 25 bits (24 kept, one to round on), then whether anything
  // beyond them is non-zero.
  unsigned __int128 num = digits;
  unsigned __int128 den = 1;
  if (exponent > 38 || exponent < -38)
    throw "a built-in default beyond the exact range";
  if (exponent >= 0) {
    const unsigned __int128 p = Pow10(exponent);
    if (num > ~static_cast<unsigned __int128>(0) / p)
      throw "a built-in default beyond the exact range";
    num *= p;
  } else {
    den = Pow10(-exponent);
  }
  unsigned __int128 whole = num / den;
  unsigned __int128 rest = num % den;
  uint64_t bits = 0;
  int32_t kept = 0;
  int32_t scale = 0; // the value of the last kept bit is 2^scale
  if (whole != 0) {
    int32_t length = 0;
    for (unsigned __int128 w = whole; w != 0; w >>= 1)
      ++length;
    if (length > 25) {
      const int32_t drop = length - 25;
      const unsigned __int128 dropped = whole & ((static_cast<unsigned __int128>(1) << drop) - 1);
      rest = rest != 0 || dropped != 0 ? 1 : 0;
      whole >>= drop;
      scale = drop;
    }
    bits = static_cast<uint64_t>(whole);
    kept = length > 25 ? 25 : length;
  }
  for (; kept < 25 && (rest != 0 || bits != 0); --scale) {
    rest <<= 1;
    const bool one = rest >= den;
    rest -= one ? den : 0;
    bits = (bits << 1) | (one ? 1U : 0U);
    kept += bits != 0 ? 1 : 0;
  }
  if (kept < 25) { // exact in fewer bits
    bits <<= 25 - kept;
    scale -= 25 - kept;
  }
  uint64_t mantissa = bits >> 1;
  if ((bits & 1U) != 0 && (rest != 0 || (mantissa & 1U) != 0))
    ++mantissa;
  ++scale; // the value of mantissa's last bit
  if (mantissa == (uint64_t{1} << 24)) {
    mantissa >>= 1;
    ++scale;
  }
  const int32_t biased = scale + 23 + 127;
  if (biased < 1 || biased > 254)
    throw "a built-in default outside the normal single-precision range";
  return std::bit_cast<float>(sign | (static_cast<uint32_t>(biased) << 23) |
                              static_cast<uint32_t>(mantissa - (uint64_t{1} << 23)));
}

constexpr int32_t Magnitude(int32_t n) { return n < 0 ? -n : n; }

template <size_t N> constexpr void PutPadded(std::string_view text, std::array<char, N> &out) {
  for (size_t i = 0; i < N; ++i)
    out[i] = i < text.size() ? text[i] : ' ';
}

// Types that use the variant of the type before them.
constexpr std::array<std::string_view, 5> kSharedVariant = {"prl", "prc", "plc", "prx", "ap2"};

// Appends the entries of one built-in list; entries beyond a full table are dropped.
constexpr void AddListEntries(ElementTypeTable &t, std::span<const BuiltinEntry> entries) {
  for (const BuiltinEntry &e : entries) {
    if (t.ParamCount >= kMaxParams)
      return;
    const auto i = static_cast<size_t>(++t.ParamCount);
    t.ParName[i] = e.name;
    t.ParKind[i] = static_cast<float>(e.kind);
    t.ParDefault[i] = e.defaultLength == 0 ? 0.0f : DefaultNumber(e.defaultValue());
  }
}

constexpr void FillLists(ElementTypeTable &t) {
  const std::span<const BuiltinEntry> entries = kSplit.entries;
  size_t row = 0;
  int32_t variant = 0;
  for (int32_t type = 1; type <= t.BuiltinCount; ++type) {
    const auto n = Magnitude(static_cast<int32_t>(t.VariantNum[static_cast<size_t>(type)]));
    for (int32_t v = 0; v < n && row < kRows.size(); ++v, ++row) {
      if (kRows[row].shared)
        continue;
      const auto vi = static_cast<size_t>(++variant);
      t.VarFirstPar[vi] = static_cast<float>(t.ParamCount + 1);
      AddListEntries(t, entries.subspan(static_cast<size_t>(kSplit.spans[row].first),
                                        static_cast<size_t>(kSplit.spans[row].count)));
      t.VarParCount[vi] = static_cast<float>(t.ParamCount + 1) - t.VarFirstPar[vi];
    }
  }
}

// The table with the built-in types, from a value-initialised one.
consteval ElementTypeTable MakeBuiltinTable() {
  ElementTypeTable t{};
  for (auto &k : t.Keyword)
    k.fill(' ');
  for (auto &p : t.ParName)
    p.fill(' ');
  int32_t nextVariant = 1;
  int32_t type = 0;
  for (const BuiltinType &b : kBuiltinTypeRows) {
    ++type;
    const auto i = static_cast<size_t>(type);
    PutPadded(b.keyword, t.Keyword[i]);
    t.ModelNo[i] = static_cast<float>(type);
    t.OnePortOk[i] = 1.0f;
    t.RefKind[i] = static_cast<float>(b.refKind);
    t.MinNodes[i] = static_cast<float>(b.minNodes);
    t.MaxNodes[i] = static_cast<float>(b.maxNodes);
    t.VariantNum[i] = static_cast<float>(b.variantNum);
    t.Available[i] = b.available;
    const bool shared =
        std::find(kSharedVariant.begin(), kSharedVariant.end(), b.keyword) != kSharedVariant.end();
    if (shared) {
      t.FirstVariant[i] = t.FirstVariant[i - 1];
    } else {
      t.FirstVariant[i] = static_cast<float>(nextVariant);
      nextVariant += Magnitude(b.variantNum);
    }
  }
  t.TypeCount = type;
  t.BuiltinCount = type;
  t.VariantCount = nextVariant - 1;
  FillLists(t);
  return t;
}

constexpr ElementTypeTable kBuiltinTable = MakeBuiltinTable();
// The engine's table starts as a copy in the library's data: no run fills it (about 0.1 ms and
// twenty pages of memory at the first circuit of every run when it was filled at run time).
constinit ElementTypeTable gStore = kBuiltinTable;

} // namespace

const BuiltinListData &BuiltinLists() {
  static const BuiltinListData kData{kSplit.entries, kSplit.spans, kSplit.shared};
  return kData;
}

const ElementTypeTable &BuiltinTypeTable() { return kBuiltinTable; }
ElementTypeTable &ElementTypeStore() { return gStore; }

} // namespace qjeng
