// Cross-section drawings of the line structures, written to the log when a medium or a
// configuration is named. Every picture row is 39 columns wide.
#include "kez/lineprog/lineprog_internal.h"

namespace kez::detail {

namespace {

// Both the picture rows and the blank spacer row under them take this width. A literal in the
// table that is longer loses its tail without notice, so a wider picture needs this raised first.
constexpr std::size_t kWidth = 39;
// Starts with a space to line up with the table's own hints and carries no newline, so whoever
// adds it supplies the line break.
constexpr std::string_view kLossHint = " (Input: Metal, T, and Tand for loss calculation)";

// One table entry, laid out by DrawingText. The views own no text: they point at string literals,
// which live as long as the program, so a Drawing can be returned and copied freely. A view of a
// temporary string would dangle here.
struct Drawing {
  std::string_view title;
  std::vector<std::string_view> picture; // empty: no picture
  std::vector<std::string_view> hints;
  bool lossHint; // the loss hint follows the table's hints
};

// Expects a kind that DrawingText has already checked against its range. The letters in a picture
// and those its hint asks for belong together: a dimension added to one has to be added to the
// other. F, the frequency, appears in the hints alone.
Drawing make(int kind) {
  switch (kind) {
  // The loss hint is already listed among the hints here, so the flag stays false; setting it to
  // true would print the same line twice.
  case kMs:
    return {"  Microstrip structure            ",
            {"              <-- W -->", "   HU, AIR    =========", "  _________________________________",
             " |                                 |", " |   H, ER                         |",
             " |_________________________________|", " ___________________________________"},
            {" Input: H, HU, W, ER, and F for impedance ", kLossHint},
            false};
  case kSl:
    return {"  Stripline structure            ",
            {" ___________________________________", "   ^                                ",
             "   |          <-- W -->             ", "   B          =========      ER     ",
             "   |                                ", "   v                                ",
             " ___________________________________"},
            {" Input: B, W, ER, and F for impedance "},
            true};
  case kSs:
    return {"  Suspended substrate stripline  ",
            {" ___________________________________", "|   HU, AIR    <-- W -->            |",
             "|              =========            |", "|-----------------------------------|",
             "|   H, ER                           |", "|-----------------------------------|",
             "|   HL,AIR                          |", "|___________________________________|",
             "|<--------------- A --------------->|"},
            {" Input: HL, H, HU, A, W, ER, and F for impedance "},
            true};
  case kSlot:
    return {"  Slot line structure            ",
            {" ___________________________________", "|   HU, AIR        <G>              |",
             "|===============    ================|", "|   H, ER                           |",
             "|-----------------------------------|", "|   HL,AIR                          |",
             "|___________________________________|", "|<--------------- A --------------->|"},
            {" Input: HL, H, HU, A, G, ER, and F for impedance "},
            true};
  case kCpw:
    return {"  Coplanar waveguide structure   ",
            {" ___________________________________", "|   HU, AIR    G   W   G            |",
             "|===========  ======  ==============|", "|   H, ER                           |",
             "|-----------------------------------|", "|   HL,AIR                          |",
             "|___________________________________|", "|<--------------- A --------------->|"},
            {" Input: HL, H,HU, A, G, W, ER, and F for impedance "},
            true};
  case kGcpw:
    return {"  Grounded coplanar waveguide    ",
            {" ___________________________________", "|   HU, AIR                         |",
             "|              G   W   G            |", "|===========  ======  ==============|",
             "|   H, ER                           |", "|___________________________________|",
             " <--------------- A --------------->"},
            {" Input: H, HU, A, G, W, ER, and F for impedance "},
            true};
  case kIsf:
  case kUnf:
  case kBif: {
    // The three fin lines share one picture apart from its fifth row. For kBif that row repeats
    // the broken metal line of the third, showing the gap on both faces of the sheet; for the
    // other two it is the unbroken lower face.
    bool both = kind == kBif;
    Drawing d{kind == kIsf   ? "  Insulated fin line structure   "
              : kind == kUnf ? "  Unilateral fin line structure"
                             : "  Bilateral fin line structure   ",
              {" ___________________________________", "|        HU, AIR         |    ^     |",
               "|________    ____________|    |     |", "|  W ->  <-  H, ER       |    A     |",
               both ? "|________    ____________|    |     |" : "|------------------------|    |     |",
               "|        HL,AIR          |    v     |", "|________________________|__________|",
               " <----------- B1 ----------->"},
              {kind == kIsf   ? " Input: HL, H, HU, B1, W, ER, AND F for inpedance "
               : kind == kUnf ? " Input: HL, H, HU, B1, W, ER, and F for impedance "
                              : " Input:  HL, H, HU, B1, W, ER, AND F for impedance "},
              true};
    return d;
  }
  // With no picture, DrawingText goes from the title to the hints. The second hint is this line's
  // own loss hint, naming rb in place of Metal and T, so the common one is switched off.
  case kCab:
    return {"                Coaxial Cable  ",
            {},
            {" Input:  D, Do, ER, AND F for impedance ", " Input: rb, and Tand for loss calculation"},
            false};
  case kTwin:
    return {"          Twin Lead structure   ",
            {},
            {" Input:  D, S, AND F for impedance ", " Input: rb, and Tand for loss calculation"},
            false};
  // Words its own loss hint, without the brackets of the common one, so the flag is false to avoid
  // asking for the same inputs twice.
  case kOsl:
    return {
        "             Offset strip line structure   ",
        {},
        {" Input:  B, BL, W, ER, AND F for impedance ", " Input: Metal, T, and Tand for loss calculation"},
        false};
  case kDrawCplMs:
    return {"  Coupled microstrip structure   ",
            {"           W     S     W", "   HU, AIR ======    ======", "  _________________________________",
             " |                                 |", " |   H, ER                         |",
             " |_________________________________|", " ___________________________________"},
            {" Input: H, HU, W, S, ER, and F for impedance "},
            true};
  case kDrawCplSl:
    return {"  Coupled stripline structure    ",
            {" ___________________________________", "   ^                                ",
             "   |        W     S     W           ", "   B      ======    ======    ER    ",
             "   |                                ", "   v                                ",
             " ___________________________________"},
            {" Input: B, W, S, ER, and F for impedance "},
            true};
  case kDrawCplSs:
    return {"  Coupled suspended substrate stripline ",
            {" ___________________________________", "|   HU, AIR    W     S     W        |",
             "|            ======    ======       |", "|-----------------------------------|",
             "|   H, ER                           |", "|-----------------------------------|",
             "|   HL,AIR                          |", "|___________________________________|",
             "|<--------------- A --------------->|"},
            {" Input: HL, H, HU, A, W, S, ER, and F for impedance "},
            true};
  // S is the vertical gap between strips lying one above the other, not a side-by-side spacing as
  // in the edge-coupled drawings, which is why a second hint line explains it. No loss inputs are
  // mentioned for this kind.
  case kDrawBcl:
    return {"   Broadside coupled stripline   ",
            {" ___________________________________", "   ^          <-- W -->             ",
             "   |          =========   ^         ", "   B                      S    ER   ",
             "   |          =========   v         ", "   v                                ",
             " ___________________________________"},
            {" Input: B, W, S, ER, and F for impedance ", "        S is the spacing between two lines "},
            false};
  // WC is drawn from the left edge of the upper strip to the left edge of the lower one, so it
  // marks the sideways offset, while S is the vertical gap. The arrows only line up in a
  // fixed-width font.
  case kDrawOcl:
    return {"  Offset coupled stripline       ",
            {" ___________________________________", "   ^        <- W ->                 ",
             "   |        =======       ^         ", "   B                      S    ER   ",
             "   |              =======  v        ", "   v        <-WC->                  ",
             " ___________________________________"},
            {" Input: B, W, WC, S, ER, and F for impedance", "        S is the spacing between two lines  "},
            false};
  // Serves kDrawAcpl, the top of the accepted range. A kind inside the range that has no case of
  // its own would also be drawn as this structure, so a new kind needs its case added above.
  default:
    return {"   Asymmetric Coupled microstrip    ",
            {"           W1    S     W2",
             "   HU, AIR ====     ==========", "  _________________________________",
             " |                                 |", " |   H, ER                         |",
             " |_________________________________|", " ___________________________________"},
            {" Input: H, HU, W1, W2, S, ER, and F for impedance "},
            true};
  }
}

// Cuts or pads to exactly kWidth columns. For example, the 23-character row "   HU, AIR
// =========" gains 16 spaces. An empty row becomes all spaces, since substr from position 0 is
// valid even then.
std::string row(std::string_view r) {
  std::string s(r.substr(0, kWidth));
  s.resize(kWidth, ' ');
  return s;
}

} // namespace

// Looks up the table entry and joins title, picture and hints into one string. The result has no
// newline at its end, and an unknown kind gives an empty string.
std::string DrawingText(int kind) {
  // The check relies on kMs being the lowest kind and kDrawAcpl the highest. A kind numbered
  // beyond either end draws nothing until this range is widened.
  if (kind < kMs || kind > kDrawAcpl)
    return {};
  Drawing d = make(kind);
  std::string t = "\n\n";
  // The title does not pass through row, so it is neither cut nor padded, and the spaces in its
  // literal are what sets its position.
  t += d.title;
  t += "\n\n";
  // An entry without a picture skips the spacer as well; otherwise a large gap would separate its
  // title from its hints.
  if (!d.picture.empty()) {
    for (std::string_view r : d.picture)
      t += row(r) + "\n";
    // For the microstrip this block comes to 322 characters: 7 rows of 39 plus a newline, then a
    // blank row of 39 and three newlines.
    t += std::string(kWidth, ' ') + "\n\n\n";
  }
  // The newline goes before each hint but the first, so that the loss hint below can add its own
  // break without leaving an empty line.
  for (std::size_t i = 0; i < d.hints.size(); ++i) {
    if (i > 0)
      t += "\n";
    t += d.hints[i];
  }
  if (d.lossHint) {
    t += "\n";
    t += kLossHint;
  }
  return t;
}

// Clears the buffer obtained from reportBuffer first, so text a caller has gathered there and not
// yet written is lost. There is no early exit for an unknown kind: the buffer is still cleared and
// WriteMessage still called, with an empty drawing.
void WriteDrawing(int kind) {
  ReportBuffer &rb = reportBuffer();
  rb.clear();
  rb.append(DrawingText(kind));
  WriteMessage(kToLog, rb.text());
}

} // namespace kez::detail
