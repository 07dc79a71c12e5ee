// Message keys of the system. Every key used in code is named here and has a text in messages/.
// Keys 2010080-2010999 are our own additions; a new key takes the next free number.
#pragma once

#include <cstdint>

namespace common::msgkey {

// --- run-time frame and messages
inline constexpr int32_t kNotAvailable = 1230;     // "%s is not available"
inline constexpr int32_t kUdmNotRegistered = 2010; // no user-defined model under the element type
inline constexpr int32_t kUdmNoneCurrent = 2011;   // no user-defined model is being evaluated
// message system, wrappers and command stack
inline constexpr int32_t kCmdStackFull = 2004;       // command stack full, push refused
inline constexpr int32_t kCmdStackLevel = 2005;      // one stacked command level (level, code, args)
inline constexpr int32_t kErrStatus = 10001;         // status and detail words of RptErr
inline constexpr int32_t kRoutineLine = 20003;       // routine-name line: routine and subject
inline constexpr int32_t kSubjectLine = 20009;       // routine-name line: subject only
inline constexpr int32_t kLinearDevice = 20561;      // no linear model for this device kind
inline constexpr int32_t kCircuitLineTail = 1019998; // circuit-file line; next message joins it
inline constexpr int32_t kRepeatsSuppressed =
    2010981;                                     // how many of one message were not shown (count, sample)
inline constexpr int32_t kIoEndOfFile = 2010042; // I/O status negative (end of file)
inline constexpr int32_t kIoStatus20 = 2010033;  // I/O status 20
inline constexpr int32_t kIoStatus23 = 2010034;  // I/O status 23
inline constexpr int32_t kIoStatus28 = 2010035;  // I/O status 28
inline constexpr int32_t kIoStatus29 = 2010048;  // I/O status 29
inline constexpr int32_t kIoStatus30 = 2010011;  // I/O status 30
inline constexpr int32_t kIoStatus34 = 2010012;  // I/O status 34
inline constexpr int32_t kIoStatus38 = 2010036;  // I/O status 38
inline constexpr int32_t kIoStatus39 = 2010040;  // I/O status 39
inline constexpr int32_t kIoWorkFile = 2010055;  // work file, unit and status of a failure
// line reader and line buffer
inline constexpr int32_t kBufFull = 2003;             // line buffer full, line not stored
inline constexpr int32_t kBufLineTooLong = 2009;      // line over 4,500 characters, not stored
inline constexpr int32_t kBufOverflow = 2010058;      // buffer would pass its size (excess)
inline constexpr int32_t kCircuitArrayFull = 2010059; // compiled circuit array full
inline constexpr int32_t kShellUnavailable = 2010083; // "!" shell command not available
inline constexpr int32_t kTooManyFields = 2010084;    // line with more than 500 fields
// answers of the dialogues at the end of their input
inline constexpr int32_t kNoAnswerQuits =
    2010174; // the question met by the end takes its quit (question, answer)
inline constexpr int32_t kNoAnswerLeaves =
    2010175;                                      // the question met by the end has no quit answer (question)
inline constexpr int32_t kAskedPastEnd = 2010176; // a dialogue asked on after the end (questions)

// --- numerical library
inline constexpr int32_t kMatrixSingular = 155; // inversion refused; detail 1 singular, 2 ill-conditioned
inline constexpr int32_t kZeroReciprocal = 156; // reciprocal of a zero complex value (caller, element type)
inline constexpr int32_t kBesselNegArg = 159;   // order-0/1 Bessel function of a negative argument
inline constexpr int32_t kWorkStorage = 1100;   // work storage (FFT plan, circuit arrays) not set up
inline constexpr int32_t kDataValuesTooMany = 291;    // data lines: too many values, or no line layout
inline constexpr int32_t kExtrapolated = 1010424;     // data extrapolated beyond its table (frequency)
inline constexpr int32_t kCircuitNoRoom = 20374;      // compiled circuit array has no room for the data
inline constexpr int32_t kInterpNoMemory = 20576;     // interpolation work arrays not allocated
inline constexpr int32_t kDataRecordAbsent = 2010117; // tabulated-data record absent (record number)
inline constexpr int32_t kEllipModulusRange = 20008;  // elliptic ratio modulus outside (0, 1)

// --- line physics
inline constexpr int32_t kMsSubstrateEr = 20139;       // substrate permittivity outside [1, 200]
inline constexpr int32_t kMsSubstrateTand = 20141;     // substrate loss value outside [0, 100]
inline constexpr int32_t kMsTwoPlaneFailed = 20221;    // two-plane (low cover) model failed
inline constexpr int32_t kMsGoldFilm = 20225;          // thin-film law of gold cannot be evaluated
inline constexpr int32_t kMsMetalResis = 20226;        // metal resistivity could not be found
inline constexpr int32_t kMsMetalThickness = 20248;    // named metal layer without a thickness
inline constexpr int32_t kMsLayerThickness = 20253;    // resistivity layer without a thickness
inline constexpr int32_t kMsWeffEr = 20265;            // permittivity below 1 (effective width)
inline constexpr int32_t kMsWeffWidth = 20294;         // width not positive (effective width)
inline constexpr int32_t kMsCoverRange = 20330;        // coupled-cover fit outside its range
inline constexpr int32_t kMsWidthRatio = 20372;        // width ratio outside [0.01, 100]
inline constexpr int32_t kMsMetalPos = 20380;          // metal-layer position outside the array
inline constexpr int32_t kMsMetalSpecPos = 20381;      // direct metal specification outside the array
inline constexpr int32_t kMsSubstratePos = 20388;      // substrate position outside the array
inline constexpr int32_t kMsFieldForm = 20393;         // unknown parameter-field form
inline constexpr int32_t kMsMetalIndex = 20425;        // metal index outside 1..23
inline constexpr int32_t kMsSubstrateKind = 20426;     // unknown substrate kind
inline constexpr int32_t kMsErTooHigh = 20438;         // permittivity above 128
inline constexpr int32_t kMsSubstrateHeight = 20523;   // substrate height outside (0, 10]
inline constexpr int32_t kMsFreqHeight = 20564;        // frequency-height product too large
inline constexpr int32_t kMsThickness = 20637;         // strip thickness outside the model's range
inline constexpr int32_t kMsSynthesisFailed = 2010091; // width synthesis did not reach the target
// coupled microstrip
inline constexpr int32_t kCplNoNormalModes = 20164;       // no real pair of normal modes
inline constexpr int32_t kCplCoverBelowSubstrate = 20350; // cover below the substrate height
inline constexpr int32_t kCplCoverGapRatio = 20472;       // gap ratio outside [0.02, 3.6] under a cover
inline constexpr int32_t kCplCoverWidthRatio = 20473;     // width ratio outside [0.02, 8] under a cover
inline constexpr int32_t kCplLowCoverFailed = 20498;      // low-cover conformal model failed
inline constexpr int32_t kCplResonanceFailed = 2010092;   // transverse resonance of an unequal pair not found
inline constexpr int32_t kCplLineYModes = 2010098;        // mode data give no coupled-line admittance
inline constexpr int32_t kCplCoplanarRange = 20347;       // coplanar pair: er, thickness or dimension range
inline constexpr int32_t kCplSubstrateKind = 20275;       // pair analysis: wrong substrate kind
inline constexpr int32_t kCplPairDimension = 20354;       // microstrip pair: a ratio outside 0.1..10
// stripline family
inline constexpr int32_t kSlOffsetWidthRatio = 20117;   // offset strips: wide strip too narrow for the offset
inline constexpr int32_t kSlOffsetWidthOrder = 20209;   // offset strips: second strip wider than the first
inline constexpr int32_t kSlOffsetImpRatio = 20231;     // offset strips: Z0e not above Z0o
inline constexpr int32_t kSlDelwFailed = 20303;         // strip capacitance: elliptic ratio failed
inline constexpr int32_t kSlCopSynNoConv = 20316;       // coupled-strip synthesis did not converge
inline constexpr int32_t kSlOffAnlNoConv = 20317;       // offset-strip analysis found no impedances
inline constexpr int32_t kSlCopSynKind = 20333;         // unknown coupled-strip kind
inline constexpr int32_t kSlBdsdNoConv = 20435;         // broadside modulus search did not converge
inline constexpr int32_t kSlOffsetNegWidth = 20437;     // offset strips: second width far below zero
inline constexpr int32_t kSlSingularJacobian = 20440;   // coupled-strip synthesis: singular Jacobian
inline constexpr int32_t kSlOffsetUnrealisable = 20500; // offset strips: no realisable widths
inline constexpr int32_t kSlThickness = 20509;          // stripline t/b above 0.25 or w below t
inline constexpr int32_t kSlCoupledGeometry = 20642;    // edge-coupled strips: thickness out of range
inline constexpr int32_t kSlBroadsideSpacing = 20646;   // broadside strips do not fit between the planes
inline constexpr int32_t kSlBroadsideRatio = 20648;     // broadside or offset separation not below b
// coplanar lines
inline constexpr int32_t kCpwModulus = 20649; // coplanar modulus w/(w + 2s) not below 1
// slotline and element microstrip
inline constexpr int32_t kSlotThinSubstrate = 20101;  // slotline substrate below 0.01 wavelength
inline constexpr int32_t kSlotThickSubstrate = 20102; // slotline substrate too thick for the model
inline constexpr int32_t kSlotNoRoot = 20567;         // slotline resonance search found no root
inline constexpr int32_t kMsElmGyroLimit = 20326;     // frequency below the gyromagnetic limit 2.8*MSAT
inline constexpr int32_t kMsElmRemanence = 20348;     // saturation magnetisation below the remanence
inline constexpr int32_t kMsElmWidthRatio = 20352;    // element microstrip w/h outside [0.01, 100]
// multiconductor solver, enclosure cut-off and the generic single-line driver
inline constexpr int32_t kMcplNoPower = 20215;        // zero modal power or impedance not formed
inline constexpr int32_t kMcplRemainderBasis = 20216; // remainder without basis functions
inline constexpr int32_t kMcplGalerkinBasis = 20217;  // Galerkin matrix without basis functions
inline constexpr int32_t kMcplFieldEr = 20282;        // outer layer permittivity 0
inline constexpr int32_t kMcplFieldFreq = 20283;      // zero frequency in the modal power
inline constexpr int32_t kMcplZeroFreq = 20285;       // Green's function at zero frequency
inline constexpr int32_t kMcplNoTables = 20461;       // basis tables cannot be allocated
inline constexpr int32_t kMcplNoRoot = 20507;         // a mode not found after the scan
inline constexpr int32_t kMcplSlotsCutOff = 2010274;  // slots: no mode propagates (below the cut-off)
inline constexpr int32_t kSlotUnsettled = 2010275;    // slot line: figures still moving at the largest basis
inline constexpr int32_t kSlotOtherMode = 2010319;    // slot line: a mode above, the slot's not told apart
inline constexpr int32_t kMcplLimits = 2010101;       // solver call outside its counts, sizes or f > 0
inline constexpr int32_t kKezOneSections = 2010102;   // line element: section count outside 1..4
inline constexpr int32_t kKezOneGyroOrRef = 20223;    // line element: gyromagnetic limit or solver at F
inline constexpr int32_t kKezOneLength = 20244;       // line element: section length below -1
inline constexpr int32_t kKezOneZeroSize = 20297;     // line element: zero width or spacing
inline constexpr int32_t kKezOneCplEr18 = 20344;      // two-strip section: er above 18
inline constexpr int32_t kKezOneCplEr6to18 = 20345;   // two-strip section: er outside 6..18
inline constexpr int32_t kKezOneCplOpen1 = 20356;     // two-strip section -1 without cover: ranges
inline constexpr int32_t kKezOneCplOpen2 = 20357;     // two-strip section -2 without cover: ranges
inline constexpr int32_t kKezOneCplCover2 = 20358;    // two-strip section -2 under a cover: ranges
inline constexpr int32_t kKezOneCplCover1 = 20359;    // two-strip section -1 under a cover: ranges
inline constexpr int32_t kKezOneRemanence = 20366;    // line element: MREM not below MSAT
inline constexpr int32_t kKezOneKind = 20520;         // line element: unknown substrate kind
inline constexpr int32_t kKezOneBoxWidth = 20562;     // line element: box not wider than the line
inline constexpr int32_t kKezOneOffset = 20609;       // offset stripline: offset not below b - t
inline constexpr int32_t kKezOneSlotCutoff = 20618;   // slot element below the box cut-off
inline constexpr int32_t kKezOneLowWidth = 20625;     // low-frequency model: width not above 0
inline constexpr int32_t kKezOneCpwWidth = 20627;     // coplanar element: width not above 0
inline constexpr int32_t kKezOneCpwGap = 20628;       // coplanar element: spacing not above 0
inline constexpr int32_t kKezOneEngineKind = 20659;   // model not available here (line, device family)

// --- line program
inline constexpr int32_t kLineUnitCode = 253;            // unit or medium code out of range
inline constexpr int32_t kLineNoAcplSynthesis = 254;     // no synthesis for this configuration
inline constexpr int32_t kLineBadKeyword = 255;          // keyword line not understood
inline constexpr int32_t kLineListUnit = 256;            // unknown unit word in the listing
inline constexpr int32_t kLineNoCoupled = 257;           // no coupled models for this medium
inline constexpr int32_t kLineDimUnit = 258;             // dimension with an unknown unit
inline constexpr int32_t kLineValueUnit = 259;           // value with a unit of the wrong kind
inline constexpr int32_t kLineRatioOnMs = 295;           // width ratio on microstrip
inline constexpr int32_t kLineZeNotAboveZo = 1128;       // even-mode impedance not above odd-mode
inline constexpr int32_t kLineNeedEr = 2006;             // relative permittivity below 1
inline constexpr int32_t kLineNeedFreq = 2007;           // a frequency is required
inline constexpr int32_t kLineNeedInput = 2008;          // a required input is missing
inline constexpr int32_t kLineRoughness = 20269;         // roughness not below metal thickness
inline constexpr int32_t kLineTooLong = 2010096;         // command line over the limit
inline constexpr int32_t kLineNonFinite = 2010097;       // result not finite
inline constexpr int32_t kLineCouplingRange = 2010109;   // coupling (dB) not above 0
inline constexpr int32_t kLineSynthesisMissed = 2010110; // a synthesis did not reach its target (target)
inline constexpr int32_t kLineOffsetRange = 2010111;     // offset strip: BL not below B - T
inline constexpr int32_t kLineSweepTooLarge = 2010112;   // sweep points over the limit (count, limit)
inline constexpr int32_t kLineBatchUnreadable = 2010113; // batch file cannot be read (name, reason)
inline constexpr int32_t kLineRowNotFinite = 2010114;    // a report row holds a value that is not finite
inline constexpr int32_t kLineValueNotNumber = 2010246;  // a keyword's value is no number (keyword, text)
inline constexpr int32_t kLineValueMissing = 2010247;    // a keyword has no value (keyword)
inline constexpr int32_t kLineValueBelow = 2010248;      // a value below its least (keyword, least, text)
inline constexpr int32_t kLineValueNotAbove = 2010249;   // a value not above its bound (keyword, bound, text)
inline constexpr int32_t kLineUnknownWord = 2010250;     // a word of the line is no keyword (text)
inline constexpr int32_t kLineUnknownWordNear = 2010192; // the same, with the keyword meant (text, keyword)
inline constexpr int32_t kLineTooManyValues = 2010251;   // a keyword has more values than it takes (keyword)
inline constexpr int32_t kLineLawOutside =
    2010252; // a dispersion law used outside its range (figure, law, range, where)
inline constexpr int32_t kLineLawBeyond =
    2010253; // a dispersion law too far outside for a valid figure (same)
// microstrip, stripline, coaxial-cable and twin-lead calculators
inline constexpr int32_t kMsSynCoveredZ0 = 210;     // synthesis: covered-strip impedance outside 1..1000 ohms
inline constexpr int32_t kMsSynThickStrip = 211;    // synthesis: strip thicker than half the width tried
inline constexpr int32_t kMsWidthShown = 264;       // displayed width of 10000 or more, shown as 9999.9
inline constexpr int32_t kMsMagnetization = 265;    // magnetic substrate: MSAT not above MREM
inline constexpr int32_t kMsBelowGyro = 266;        // frequency below 2.8 MSAT MHz (real: that limit)
inline constexpr int32_t kAcplEr = 267;             // asymmetric pair: ER outside 1..18
inline constexpr int32_t kAcplGap = 268;            // asymmetric pair: S/H outside 0.1..10
inline constexpr int32_t kAcplW1 = 269;             // asymmetric pair: W1/H outside 0.1..10
inline constexpr int32_t kAcplW2 = 270;             // asymmetric pair: W2/H outside 0.1..10
inline constexpr int32_t kMsSynNoConv = 271;        // coupled synthesis: no convergence in 400 iterations
inline constexpr int32_t kMsSynSingular = 272;      // coupled synthesis: singular Jacobian (iteration, w, s)
inline constexpr int32_t kMsSynZ0TooHigh = 1127;    // synthesis: Z0 above 1000/sqrt((ER+1)/2) (ER, limit)
inline constexpr int32_t kTemZ0NotPositive = 20105; // coax/twin synthesis: Z0 not above 0
inline constexpr int32_t kTemErBelowOne = 20107;    // coax/twin: ER below 1
inline constexpr int32_t kCabDoNotPositive = 20116; // coax synthesis: Do not above 0
inline constexpr int32_t kCabDNotBelowDo = 20621;   // coax analysis: D not below Do
inline constexpr int32_t kTemDNotPositive = 20634;  // coax/twin analysis: D not above 0
inline constexpr int32_t kTwinDNotBelowS = 20635;   // twin analysis: D not below S
inline constexpr int32_t kTwinSNotPositive = 20636; // twin synthesis: S not above 0
inline constexpr int32_t kLineDimNotPositive = 2010100; // a dimension of the line is not above 0 (name)
// suspended-substrate, slotline, coplanar-waveguide and fin-line calculators
inline constexpr int32_t kFinKeffNotPositive = 125; // fin line: effective permittivity not above 0
inline constexpr int32_t kFinModelRange = 134;      // fin line: the model's range was left
inline constexpr int32_t kFinB1OverA = 135;         // fin line: B1/A not below 1
inline constexpr int32_t kFinWOverB1 = 136;         // fin line: W/B1 outside [1/32, 1)
inline constexpr int32_t kFinHOverAMin = 137;       // fin line: H/A below its bound (text)
inline constexpr int32_t kFinHOverAMax = 138;       // fin line: H/A above its bound (text)
inline constexpr int32_t kFinErBilateral = 139;     // bilateral fin line: ER above the bound (real)
inline constexpr int32_t kFinB1LambdaMin = 140;     // fin line: B1/lambda0 below the bound (real)
inline constexpr int32_t kFinB1LambdaMax = 141;     // fin line: B1/lambda0 above the bound (real)
inline constexpr int32_t kFinEr = 142;              // fin line: ER outside (1, 3.75)
inline constexpr int32_t kFinNoWidth = 143;         // fin-line synthesis: no W in 100 model calls
inline constexpr int32_t kFinBelowCutoff = 207;     // fin line: free-space wavelength above 2 A
inline constexpr int32_t kSsSolverFailed = 208;     // suspended stripline: the solver failed
inline constexpr int32_t kSlotSolverFailed = 209;   // slotline: solver failed or two sweeps at once
inline constexpr int32_t kCpwCoverLow = 260;        // coplanar: HU below 0.01 H
inline constexpr int32_t kCpwWiderThanBox = 262;    // coplanar: W + 2G wider than the box
inline constexpr int32_t kCpwSynMedium = 263;       // coplanar synthesis: medium not cpw or gcpw
inline constexpr int32_t kCpwNoWidth = 290;         // coplanar synthesis: no width in 100 steps
// Lange coupler program, network model and element
inline constexpr int32_t kLngSynUnit = 145;        // synthesised coupler: length unit not mils or mm
inline constexpr int32_t kLngSynEightStrips = 146; // synthesised coupler of 8 strips cannot be analysed
inline constexpr int32_t kLngBadDimension = 147;   // dimension not positive, thickness negative or ER below 1
inline constexpr int32_t kLngStripCount = 148;     // strip count not 2, 4 or 6
inline constexpr int32_t kLngSubstrips = 149;      // strips times substrips above 60
inline constexpr int32_t kLngWireCount = 150;      // bond-wire count not above 0
inline constexpr int32_t kLngWireDiameter = 151;   // bond-wire diameter not above 0
inline constexpr int32_t kLngWireSeparation = 152; // several wires: separation not above the diameter
inline constexpr int32_t kLngSweepFields = 153;    // sweep range not three numbers
inline constexpr int32_t kLngSweepRange = 154;     // sweep range inconsistent
inline constexpr int32_t kLngThickness = 292;      // synthesis: conductor thickness above 100
inline constexpr int32_t kLngSpacingSearch = 293;  // synthesis: spacing search cannot reach the target
inline constexpr int32_t kLngBendHeight = 20136;   // mitred bend: substrate height not above 0
inline constexpr int32_t kLngElmWireSep = 20207;   // element: wire separation not above the diameter
inline constexpr int32_t kLngElmSubstrate = 20302; // element: substrate definition not readable
inline constexpr int32_t kLngElmVariant = 20400;   // element: variant neither 1 nor 2
inline constexpr int32_t kLngElmLength = 20474;    // element: coupling length above 1 m or not derivable
inline constexpr int32_t kLngElmSubKind = 20529;   // element: substrate not of the microstrip kind
inline constexpr int32_t kLngElmInstance = 20565;  // element: instance number outside 1..10
inline constexpr int32_t kLngElmStrips = 20566;    // element: strip count outside 2..8
inline constexpr int32_t kLngElmAngle = 20699;     // element: end angle not strictly inside 0..90 degrees
inline constexpr int32_t kLngAnswerStore = 2010103; // the answer store cannot be made or read
inline constexpr int32_t kLngStaticOrder = 2010104; // static solution: system order above its capacity

// --- desktop program
inline constexpr int32_t kGuiLineTooLong = 2010085;        // deck line over 179 characters, deck not sent
inline constexpr int32_t kGuiBadDocument = 2010086;        // "%s is not a valid KEZ document."
inline constexpr int32_t kGuiSettingsUnreadable = 2010116; // settings file there but unreadable
inline constexpr int32_t kGuiNoDisplay = 2010177;          // the window: no display is named
inline constexpr int32_t kGuiDisplayUnusable = 2010178; // the window: the display cannot be opened (display)
inline constexpr int32_t kGuiCannotWrite = 2010087;     // a file the program writes cannot be opened
inline constexpr int32_t kGuiExportNoSettings =
    2010088; // the design environment's settings file is missing (path)
inline constexpr int32_t kGuiExportNoKey =
    2010089; // a key of the design environment's settings is missing (path, key)
inline constexpr int32_t kGuiExportNoProject =
    2010090; // the project directory is missing or not a directory (path)
inline constexpr int32_t kGuiExportNoSymbol = 2010093; // the symbol file cannot be read (path)
inline constexpr int32_t kGuiExportNoParams = 2010094; // the symbol file holds no parameter line (path)
inline constexpr int32_t kGuiExportCannotWrite =
    2010095; // the schematic file cannot be written (path, reason)
inline constexpr int32_t kGuiExportNotifyFailed =
    2010099; // the design environment could not be told (file, reason)
inline constexpr int32_t kGuiCouplerField = 2010145; // a coupler form field needs a number (label)

// --- engine
inline constexpr int32_t kNoCircuitLoaded = 2010001;    // circuit save asked with no circuit loaded
inline constexpr int32_t kSaveOpenFailed = 2010003;     // circuit save: file cannot be opened (name)
inline constexpr int32_t kSaveOpenFailedPlot = 2010004; // the same, plot form
inline constexpr int32_t kScratchOpenFailed = 2010007;  // scratch units cannot be opened
inline constexpr int32_t kScratchReadFailed = 10072;    // scratch record store: read failed
inline constexpr int32_t kScratchCreateFailed = 10077;  // overflow file cannot be created
inline constexpr int32_t kScratchSeekFailed = 10078;    // positioning in the overflow file failed
inline constexpr int32_t kScratchWriteFailed = 10079;   // nothing written to the overflow file
inline constexpr int32_t kCircuitNotFound = 2010080;    // circuit file or directory not found (path)
inline constexpr int32_t kPathTooLong = 2010081;        // circuit-file path over 259 characters
inline constexpr int32_t kReentrantCall = 2010120;      // an export called from a callback of another (name)
inline constexpr int32_t kRunFailed = 2010082;          // a run step failed (export or step name)
inline constexpr int32_t kTextTooLong = 2010105;        // a host's text over its limit (what, limit)
inline constexpr int32_t kUpdateLineNotFound = 198;     // optimised-value update: line not in its statement
inline constexpr int32_t kUpdateBadUnit = 199;          // optimised-value update: unit suffix not known
inline constexpr int32_t kTooManyOptVars = 1032;        // more than %d variables for this optimisation
inline constexpr int32_t kFreqListBad = 10074;          // per-frequency value list damaged (status, detail)
inline constexpr int32_t kFreqEntryBad = 10075;         // per-frequency value entry damaged
inline constexpr int32_t kFileWriteFailed =
    2010038; // a file of the run cannot be written; the old one stays (name)
inline constexpr int32_t kPrintOpenFailed = 2010053;  // the print file cannot be opened (unit)
inline constexpr int32_t kPrintCloseFailed = 4010017; // the print unit cannot be closed
inline constexpr int32_t kNoKind12Record = 5010001;   // no record of kind 12 in the compiled circuit

// --- linear network analysis: network-parameter conversions
inline constexpr int32_t kYtoSDenominator = 20119;  // Y to S: one-port denominator or reference zero
inline constexpr int32_t kZtoSDenominator = 20120;  // Z to S: one-port denominator zero
inline constexpr int32_t kToSReference = 20121;     // Y or Z to S: a reference without real part
inline constexpr int32_t kStoYReference = 20122;    // S to Y: a reference without real part
inline constexpr int32_t kStoZReference = 20124;    // S to Z: a reference without real part
inline constexpr int32_t kStoYDenominator = 20126;  // S to Y: one-port denominator zero
inline constexpr int32_t kStoZDenominator = 20127;  // S to Z: one-port denominator zero
inline constexpr int32_t kChainToYSingular = 20148; // chain to Y: A and B both zero
inline constexpr int32_t kChainToZSingular = 20149; // chain to Z: C zero
inline constexpr int32_t kYToChainSingular = 20156; // Y to chain: Y21 zero
inline constexpr int32_t kZToChainSingular = 20163; // Z to chain: Z21 zero
inline constexpr int32_t kStoChainSingular = 20172; // S to chain: S21 zero
inline constexpr int32_t kToSSingular = 20173;      // to S: singular denominator or solve
inline constexpr int32_t kStoYSingular = 20174;     // S to Y: singular denominator or solve
inline constexpr int32_t kInvYZSingular = 20175;    // Y/Z inversion or S to Z: singular
inline constexpr int32_t kInverseSingular = 20258;  // dense inverse: singular matrix
inline constexpr int32_t kYreducePivot = 20112;     // constraint reduction: pivot below 1e-25
inline constexpr int32_t kCircuitPosition =
    2010115; // compiled-circuit position outside 1..50,000 (position, words)
inline constexpr int32_t kNoTerminals = 20583;     // stamping: the element has no terminals
inline constexpr int32_t kOver23Terminals = 20585; // more than 23 terminals, ports or port nodes (23)
inline constexpr int32_t kNotNoiseRecord = 20188;  // not a two-port noise record
inline constexpr int32_t kCouplingPositions =
    20588;                                         // sparse reduction: coupling positions out of range (i, j)
inline constexpr int32_t kCouplingRefused = 20589; // follows kCouplingPositions
inline constexpr int32_t kEntryPoolFull = 20570;   // sparse reduction: entry pool exhausted
inline constexpr int32_t kPortReducedNoY = 20551;  // port-reduced form of several ports has no Y
inline constexpr int32_t kNotPortReduced = 20232;  // a port-reduced conversion got another kind
inline constexpr int32_t kPortReducedToZ = 20123;  // port-reduced form to Z: singular block
inline constexpr int32_t kPortReducedToChain = 20118; // port-reduced two-port to chain: refused
inline constexpr int32_t kHybridSingular = 20270;     // hybrid or chain conversion: zero pivot

// --- optimisation, yield and statistics
inline constexpr int32_t kTabWrapped = 86;   // warning: a tabulated distribution starts again at row 1 (name)
inline constexpr int32_t kTabExhausted = 87; // a tabulated distribution has too few rows (name)
inline constexpr int32_t kStatNormalNoDraw = 2010265;  // truncated normal: no deviate in [a, b] (a, b, pairs)
inline constexpr int32_t kStatCorrelatedRow = 2010266; // correlated normal parameter without a row (t, rows)
inline constexpr int32_t kStatTableNoValue =
    2010267;                                      // no value of a table column within bounds (name, column)
inline constexpr int32_t kSourcePowerR = 2010268; // power variable of a source with R <= 0 (source, R)
// the optimisers' shared reports and the gradient search's stop reasons
inline constexpr int32_t kOptStoppedByUser = 200;     // gradient search interrupted by user
inline constexpr int32_t kOptTrialFailed = 308;       // an analysis of the optimisation failed
inline constexpr int32_t kOptFirstFailed = 309;       // the first analysis of the optimisation failed
inline constexpr int32_t kOptFirstNotConverged = 311; // the first nonlinear analysis did not converge
inline constexpr int32_t kOptReanalysisFailed = 1206; // periodic re-analysis failed (iteration; warning)
inline constexpr int32_t kGradAllAtBoundary = 25001;  // stop: every variable at a boundary
inline constexpr int32_t kGradTooSmall = 25002;       // stop: gradient values too small
inline constexpr int32_t kGradInsignificant = 25003;  // stop: insignificant improvement
inline constexpr int32_t kGradMinimumAtLimit = 25004; // stop: minimum with variables at a limit
inline constexpr int32_t kGradLocalMinimum = 25005;   // stop: local minimum
inline constexpr int32_t kGradGoalsReached = 25006;   // stop: goals reached
// warning: a nonlinear optimisation ended further from its goals than its start (end, start objective)
inline constexpr int32_t kNlOptStartKept = 2010466;
inline constexpr int32_t kLineSearchCap = 2010395;   // a line search reached its evaluations (count; warning)
inline constexpr int32_t kOptRetriesExhausted = 312; // the analyses of a random-search trial kept failing
inline constexpr int32_t kOptFinalFailed = 1207;     // the final full analysis failed (warning)
inline constexpr int32_t kLmNoResiduals = 2010575;   // a least-squares run without residuals
// Device values written in SPICE's conventions (warnings at the value's field).
inline constexpr int32_t kDevTnomKelvin = 2010556;      // TNOM below 200 K: meant in Celsius?
inline constexpr int32_t kDevTnomNotGiven = 2010557;    // no TNOM away from 298 K: nothing scales
inline constexpr int32_t kDevPmosVt0Negative = 2010558; // a PMOS's VT0 below zero
inline constexpr int32_t kDevMosNoTox = 2010559;        // a level-2/3 MOSFET without TOX
inline constexpr int32_t kDevBvWithoutIbv = 2010560;    // BV with the default IBV of 1e-10 A
inline constexpr int32_t kDevXtfWithoutItf = 2010561;   // XTF with ITF at 1e30 A: XTF does nothing
inline constexpr int32_t kMmlSubproblemCap =
    2010775; // the minimax subproblem reached its turns (turns; warning)
// the optimisation control and the phase-shifter set-up
inline constexpr int32_t kPortListKind = 10012; // a port of the goal circuit has a kind it cannot list
inline constexpr int32_t kYieldKindRefused =
    2010196;                                        // a yield optimisation with a kind other than 0, 1 (kind)
inline constexpr int32_t kOptKindUnknown = 2010960; // an optimiser kind outside 0..3 (kind)
inline constexpr int32_t kNlKindUnknown = 2010961;  // a nonlinear analysis kind outside 1..7 (kind)
inline constexpr int32_t kNlOptKindRefused = 2010962; // minimax or Levenberg-Marquardt on a nonlinear load

// --- circuit-file input
inline constexpr int32_t kCircuitLineEcho = 1019999; // one text verbatim: an echoed line, a model error text
inline constexpr int32_t kCircuitNameRefused = 1015025; // circuit label reserved or given twice (label)
inline constexpr int32_t kTooManyCircuits = 1234;       // more circuit names than the table holds (limit)
inline constexpr int32_t kNoiseDataMissing = 1010399;   // noise data named but never given (name)
inline constexpr int32_t kModelNotFound = 1010355;      // model named but not defined (name)
inline constexpr int32_t kRefNotLast = 1015070;         // circuit reference is not the line's last field
inline constexpr int32_t kRefParens = 1015071;          // circuit reference with unbalanced parentheses
inline constexpr int32_t kRefNoCircuit = 1015072;       // circuit reference names no circuit (word)
inline constexpr int32_t kTooManyBlocks = 2010106;      // more blocks than the reader keeps (limit)
inline constexpr int32_t kInstancesPending = 2010107;   // circuit instanced but never defined (name)
inline constexpr int32_t kForwardInstance = 2010108;    // instance before its circuit where it must follow
inline constexpr int32_t kCircuitUsesItself = 2010144;  // circuit used inside itself, directly or not (name)
inline constexpr int32_t kPositionOutside = 2010118;   // a word names a position outside 1..50,000 (position)
inline constexpr int32_t kRecordUnreadable = 2010119;  // an element record cannot be loaded (position)
inline constexpr int32_t kEquationRefused = 2010124;   // equation code refused (equation index, reason)
inline constexpr int32_t kEquationDomain = 2010166;    // equation not evaluable, with its line (line, reason)
inline constexpr int32_t kFreqListFull = 1010345;      // frequency list full, item dropped (count)
inline constexpr int32_t kLookupOutside = 2010133;     // a looked-up value outside its table (what, value)
inline constexpr int32_t kOutListFull = 2010134;       // OUT line: 18th group-delay or 10th kind word (word)
inline constexpr int32_t kGoalNotInDecibels = 1010457; // goal table in dB refused for this goal (keyword)
// completion checks after reading
inline constexpr int32_t kVarSharesLocation = 1010327;   // two variables on one value word
inline constexpr int32_t kCircuitUnused = 1010328;       // warning: circuit named but never used (name)
inline constexpr int32_t kNoFrequencies = 1010329;       // the file gives no frequencies
inline constexpr int32_t kVarBelowBound = 1010330;       // variable value below its lower bound
inline constexpr int32_t kVarAboveBound = 1010331;       // variable value above its upper bound
inline constexpr int32_t kTooManySlots = 1010333;        // more than 100 parameter slots
inline constexpr int32_t kGoalTermNotInOutput = 1010338; // goal one-port termination not in the OUT block
inline constexpr int32_t kReadSummary = 1010339;         // errors found in the file (count)
// nonlinear blocks (NEXC, NOUT, NVAR, NOPT)
inline constexpr int32_t kNlBlockTwice = 1010103;      // a second block of its kind
inline constexpr int32_t kNlNoPorts = 1010342;         // the circuit store has no ports
inline constexpr int32_t kNlNoRoom = 1010341;          // no room for the record
inline constexpr int32_t kNlNoPort = 1010401;          // source without its port number
inline constexpr int32_t kNlPortRange = 1010402;       // port number outside the circuit's ports
inline constexpr int32_t kNlNoList = 1010059;          // "<" or ">" of the harmonic list missing
inline constexpr int32_t kNlListComma = 1010412;       // "," inside a harmonic list
inline constexpr int32_t kNlHarmNumber = 1010068;      // harmonic index missing or malformed
inline constexpr int32_t kNlHarmNoH = 1010060;         // "h" missing or empty list
inline constexpr int32_t kNlHarmNoSign = 1010061;      // sign missing before a further index
inline constexpr int32_t kNlHarmRefused = 1010062;     // indices not allowed, or text after the last
inline constexpr int32_t kNlListEnd = 1010417;         // the list's field does not end with ">"
inline constexpr int32_t kNlValueMissing = 1010026;    // value missing or malformed
inline constexpr int32_t kNlSweepNotHere = 1010064;    // a sweep in the phase's place
inline constexpr int32_t kNlDcTrailing = 1010028;      // a field after the value of a DC source
inline constexpr int32_t kNlProbeValue = 1010434;      // only plain values with probes
inline constexpr int32_t kNlBadRange = 1010076;        // the three "?" values are malformed
inline constexpr int32_t kNlMixedUnits = 1010063;      // "watt" mixed with "dbm" or "db"
inline constexpr int32_t kNlBadSweep = 1010278;        // sweep limits or step refused; CTRL: fields after END
inline constexpr int32_t kNlNoEnd = 1010181;           // end of input before the block's "end"
inline constexpr int32_t kNlUnknownOutput = 1010031;   // unknown output keyword; NOPT: its conditions
inline constexpr int32_t kNlListNoComma = 1010413;     // ">" before the "," of a two-port list
inline constexpr int32_t kNlTermPort = 1010349;        // termination port outside the circuit's ports
inline constexpr int32_t kNlTermTwice = 1010415;       // a port terminated twice
inline constexpr int32_t kNlBadImpedance = 1010080;    // resistance outside 1e-15 .. 1e9
inline constexpr int32_t kNlBadAdmittance = 1010416;   // conductance outside 1e-15 .. 1e9
inline constexpr int32_t kNlTooManyOutputs = 1010069;  // a sixth output
inline constexpr int32_t kNlRecordFull = 1010079;      // no room for the output record
inline constexpr int32_t kNlBlockGivenTwice = 1010040; // a second block of its kind (block name)
inline constexpr int32_t kNoptBadOutput = 1010348;     // NOPT goal: output keyword or port refused
inline constexpr int32_t kNoptNoValue = 1010350;       // NOPT: a number is missing; CTRL: real or integer
inline constexpr int32_t kNoptUnitMismatch = 1010351;  // NOPT source: the two values' units differ
inline constexpr int32_t kNoptRangeUnit = 1010352;     // NOPT goal: second unit differs; CTRL: no on/off
inline constexpr int32_t kNoptNegWeight = 1010067;     // NOPT goal: negative weight
inline constexpr int32_t kNoptUnitRefused = 1010286;   // NOPT goal: unit word not allowed for the output
inline constexpr int32_t kNoptFdevTone1 = 1010405;     // NOPT tone: "fdev" for tone 1
inline constexpr int32_t kNoptNegFreq = 1010403;       // NOPT tone: negative frequency
inline constexpr int32_t kNoptFdevSigns = 1010156;     // NOPT tone: deviations of different signs
inline constexpr int32_t kNoptEmptyGroup = 1010066;    // NOPT: a goal group without items
inline constexpr int32_t kNoModelEntry = 2001;         // model reference without its model entry
inline constexpr int32_t kNotAModel = 2002;            // the referenced name is no model of this type
inline constexpr int32_t kStepAbandoned = 1000; // closes 2001, 2002 (the element), 1086 and the record keys
inline constexpr int32_t kModelLacksPar = 1181; // parameter not in the model's list (name)
inline constexpr int32_t kNoStateMatch = 1226;  // no state of the table matches (table, value)
inline constexpr int32_t kNegativeAmbient = 20568;   // ambient temperature below 0 (value)
inline constexpr int32_t kAmbientOutside = 20569;    // "tambient" outside the compiled circuit
inline constexpr int32_t kModelNameNumber = 1010368; // a number where a model name is due (field)
inline constexpr int32_t kNameTooLong = 1015073;     // store name over its limit (length, kind, limit)
// reader error codes as their keys
inline constexpr int32_t kRdStrayLine = 1010111;        // code 1: line outside a block names no circuit
inline constexpr int32_t kRdKeywordNotAlone = 1010112;  // code 2: block keyword not alone on its line
inline constexpr int32_t kRdNotAWord = 1010113;         // code 3: circuit line begins with no word
inline constexpr int32_t kRdUnknownName = 1010115;      // code 5: no element and no circuit of that name
inline constexpr int32_t kRdUnterminated = 1010116;     // code 6: block without its "end" line
inline constexpr int32_t kRdCode22 = 1010119;           // code 22
inline constexpr int32_t kRdTooManyPortNodes = 1010123; // code 13: more nodes than the ports take
inline constexpr int32_t kRdTooFewPortNodes = 1010124;  // code 14: fewer nodes than the ports take
inline constexpr int32_t kRdBadTrailer = 1010127;       // code 17: unexpected field after the nodes
inline constexpr int32_t kRdNoNodes = 1010133;          // code 24: line without node fields
inline constexpr int32_t kRdNoFreq = 1010150;           // code 41: no FREQ block
inline constexpr int32_t kRdEndNotAfterPorts = 1010151; // code 42: "end" does not follow the n-port line
inline constexpr int32_t kRdTooManyNodes = 1010219;     // code 111: node list full (limit)
inline constexpr int32_t kRdNameTooLong = 1010229;      // code 121: name over 64 characters (limit)
inline constexpr int32_t kRdDefinedTwice = 1010277;     // code 172: circuit defined twice
inline constexpr int32_t kRdUnlistedCode = 1010294;     // a code without a key of its own (code)
inline constexpr int32_t kRdTooManyPoints = 1010299;    // code 2005: frequency points (limit)
inline constexpr int32_t kRdCode286 = 1010379;          // code 286
inline constexpr int32_t kRdNegativeNode = 1010425;     // code 191: negative node number
inline constexpr int32_t kRdMissingBreak = 1010430;     // code 2061: element keyword after the nodes
inline constexpr int32_t kRdNodeRange = 2010165;        // code 2062: node number above the range (field)
inline constexpr int32_t kRdNotWhole = 2010289;         // code 2063: a whole number with a fraction (field)
inline constexpr int32_t kRdOrderAboveLines = 2010290; // a harmonic order above the line limit (field, limit)
inline constexpr int32_t kRdOrderBelowLeast = 2010503; // an order below its least (field, least, item)
inline constexpr int32_t kRdToneNumber = 2010504;      // a tone number outside 1 .. 3 (field)
inline constexpr int32_t kNlLineOutsidePlan = 2010505; // a NEXC line the FREQ orders leave out (list, orders)
inline constexpr int32_t kRdNoSpectrumPlan = 2010318;  // a harmonic-balance FREQ block read with no plan
inline constexpr int32_t kRdTableNotFinite = 2010291;  // a table value that is no finite number (field)
inline constexpr int32_t kRdTableNotNumber = 2010292;  // a table value that is no number (field)
inline constexpr int32_t kDataFileLineTail = 2010293;  // data-file line; next message joins it (line, file)
inline constexpr int32_t kDeckLineTail =
    2010191; // line of a command deck; next message joins it (line, deck)
inline constexpr int32_t kDataFreqNotRising =
    2010294; // a table frequency not above the one before (f, before)
inline constexpr int32_t kDataFreqNegative = 2010295;   // a negative table frequency (field)
inline constexpr int32_t kFileWriteFailedWhy = 2010296; // a file not written, and why (name, reason)
inline constexpr int32_t kResultsNoneSolved = 2010297;  // results file kept: no point solved (name; warning)
inline constexpr int32_t kResultsNoneSolvedNoFile =
    2010496;                                         // no results file written: no point solved (name)
inline constexpr int32_t kCitiNotFinite = 2010298;   // CITI file with a value no table holds (file)
inline constexpr int32_t kCitiNotRising = 2010299;   // CITI frequencies not rising (file)
inline constexpr int32_t kRdZeroTone = 2010171;      // code 2070: harmonic-balance tone at 0 Hz
inline constexpr int32_t kRdLineTooLong = 1015068;   // code 205: logical line over its limit (limit)
inline constexpr int32_t kTooManyProbes = 1228;      // code 210: probes of a file (limit)
inline constexpr int32_t kTooManyInstances = 1229;   // code 209: instances of a block (limit)
inline constexpr int32_t kRdUnknownParam = 1010132;  // codes 23..95 from here: unknown parameter
inline constexpr int32_t kRdCode40 = 1010149;        // code 40 (limit)
inline constexpr int32_t kRdKeywordTwice = 1010053;  // codes 96 and 140: a keyword given twice
inline constexpr int32_t kRdCode101 = 1010209;       // codes 101..139 from here (those it raises)
inline constexpr int32_t kRdCode143 = 1010250;       // codes 143..153 from here (those it raises)
inline constexpr int32_t kRdNumberDue = 1010128;     // code 154: number due after a keyword, or given twice
inline constexpr int32_t kRdBadDecibels = 1010261;   // codes 155..163 from here: malformed dB value
inline constexpr int32_t kRdNamedNoValue = 1010270;  // codes 165..188 from here: named value not given
inline constexpr int32_t kRdNotInStore = 1010049;    // code 189: instanced circuit not in the nonlinear store
inline constexpr int32_t kRdGroundsDiffer = 1010423; // code 190: grounded port terminals on different nodes
inline constexpr int32_t kRdCode194 = 1010448;       // code 194
inline constexpr int32_t kRdCode196 = 1010451;       // code 196 at its field (field text)
inline constexpr int32_t kRdCode199 = 1010455;       // codes 199..200 from here (199 with its field)
inline constexpr int32_t kRdGoalDecibels = 1010458;  // codes 201..204 from here: goal table in dB refused
inline constexpr int32_t kRdUnknownGoalWord = 1010460; // codes 203..204 from here: unknown goal word
inline constexpr int32_t kRdSweepPoints = 1010032; // code 206: sweep of more points than the limit (limit)
inline constexpr int32_t kRdCode506 = 1010092;     // codes 506..524 from here (those it raises)
inline constexpr int32_t kRdTimeSet = 1010295;    // codes 2001..2004 from here: TIME set misplaced or misused
inline constexpr int32_t kRdTimeFields = 1010300; // codes 2006..2029 from here: TIME not two numbers
inline constexpr int32_t kRdCode2048 = 1010056;   // code 2048
inline constexpr int32_t kRdCode2049 = 1010343;   // code 2049
inline constexpr int32_t kRdStepTooSmall = 1010400; // code 2050: STEP below 1e-6 of the stop frequency
inline constexpr int32_t kRdSweepLimits = 1010046;  // code 2060: sweep limits negative or both 0
// element type registration
inline constexpr int32_t kUdmKeywordTooLong = 1015026; // element keyword over 8 characters (name)
inline constexpr int32_t kUdmParNameTooLong = 1015028; // parameter name over 8 characters (name)
inline constexpr int32_t kUdmKeywordBuiltin = 1015029; // keyword of a built-in element (keyword)
inline constexpr int32_t kUdmKeywordTwice = 1015030;   // keyword of a user-defined element (keyword)
inline constexpr int32_t kUdmNlTerminals = 1015031;    // nonlinear model terminals not 1..5 (keyword, 6)
inline constexpr int32_t kUdmParTwice = 1015032;       // parameter repeated in a model (name, model)
inline constexpr int32_t kUdmParReserved = 1015033;    // parameter named NAME or MOD (name, model)
inline constexpr int32_t kUdmLinTerminals = 1015039;   // linear model terminals not 1..23 (keyword, 24)
// user-defined models: the names of a nonlinear row, the model call and its matrix conversion
inline constexpr int32_t kUdmPortNameLength = 1015035;   // port name not one character (name)
inline constexpr int32_t kUdmPortNameReserved = 1015036; // port name M, P or Q (name)
inline constexpr int32_t kUdmPortNamesFew = 1015037;     // fewer port names than ports
inline constexpr int32_t kUdmVoltNamesFew = 1015038;     // fewer voltage names than ports less one
inline constexpr int32_t kUdmPortNameSurplus = 1015040;  // warning-like: port name beyond N (name)
inline constexpr int32_t kUdmVoltNameSurplus = 1015041;  // voltage name beyond N-1 (name)
inline constexpr int32_t kUdmVoltNameLength = 1015042;   // voltage name not two characters (name)
inline constexpr int32_t kUdmParNameCut = 1015069;       // warning: parameter name cut to 8 (model, name)
// Services of nonlinear user-defined models: a refused call (port numbers a, b; P the model's ports).
inline constexpr int32_t kUdmIPort = 1015043;       // HudmSetI: port outside 1..P (a, P)
inline constexpr int32_t kUdmINull = 1015044;       // HudmSetI: no values
inline constexpr int32_t kUdmQPort = 1015045;       // HudmSetQ: port outside 1..P (a, P)
inline constexpr int32_t kUdmQNull = 1015046;       // HudmSetQ: no values
inline constexpr int32_t kUdmDIdVPort = 1015047;    // HudmSetdIdV: port outside 1..P (index, P)
inline constexpr int32_t kUdmDIdVNull = 1015048;    // HudmSetdIdV: no values
inline constexpr int32_t kUdmDQdVPort = 1015049;    // HudmSetdQdV: port outside 1..P (index, P)
inline constexpr int32_t kUdmDQdVNull = 1015050;    // HudmSetdQdV: no values
inline constexpr int32_t kUdmNoisePort = 1015051;   // HudmSetNLNmat: port outside 1..P (index, P)
inline constexpr int32_t kUdmNoiseNull = 1015052;   // HudmSetNLNmat: no values
inline constexpr int32_t kUdmFlickerPort = 1015053; // HudmSetKFlicker: port outside 1..P (a, P)
inline constexpr int32_t kUdmFlickerNull = 1015054; // HudmSetKFlicker: no values
inline constexpr int32_t kUdmIv1Count = 1015060;    // HudmSetIV1: count below 1
inline constexpr int32_t kUdmIv1Null = 1015061;     // HudmSetIV1: no values
inline constexpr int32_t kUdmIv2Ports = 1015062;    // HudmSetIV2: fewer than 2 ports (P)
inline constexpr int32_t kUdmIv2Count = 1015063;    // HudmSetIV2: count below 1
inline constexpr int32_t kUdmIv2Null = 1015064;     // HudmSetIV2: no values
inline constexpr int32_t kUdmIv3Ports = 1015065;    // HudmSetIV3: fewer than 3 ports (P)
inline constexpr int32_t kUdmIv4Ports = 1015066;    // HudmSetIV4: fewer than 4 ports (P)
inline constexpr int32_t kUdmModelFailed = 2012;    // the model function returned non-zero
inline constexpr int32_t kUdmModelThrew = 2013;     // an exception left the model function
inline constexpr int32_t kUdmYIndex = 2014;         // admittance entry outside 1..N
inline constexpr int32_t kUdmNIndex = 2015;         // noise entry outside 1..N
inline constexpr int32_t kUdmYNaN = 2016;           // admittance entry not a number
inline constexpr int32_t kUdmNNaN = 2017;           // noise entry not a number
inline constexpr int32_t kUdmRefused = 2018;        // the model set refused entries
inline constexpr int32_t kUdmConvOrderLow = 2020;   // conversion order below 1
inline constexpr int32_t kUdmConvFromKind = 2021;   // conversion source kind not 1..4
inline constexpr int32_t kUdmConvToKind = 2022;     // conversion target kind not 1..4
inline constexpr int32_t kUdmConvInRe = 2023;       // entry real part NaN (row, column)
inline constexpr int32_t kUdmConvInIm = 2024;       // entry imaginary part NaN (row, column)
inline constexpr int32_t kUdmConvZrefRe = 2025;     // reference real part NaN (port)
inline constexpr int32_t kUdmConvZrefIm = 2026;     // reference imaginary part NaN (port)
inline constexpr int32_t kUdmConvOrderHigh = 2027;  // conversion order above 23 (order)
inline constexpr int32_t kUdmConvChainOrder = 2028; // chain kind with an order other than 2
inline constexpr int32_t kUdmConvNull = 2029;       // conversion matrix missing

// A name beside the circuit that holds something the engine did not write (name, the file's kind)
inline constexpr int32_t kBesideLink = 2010217;       // a symbolic link
inline constexpr int32_t kBesideNotRegular = 2010218; // a folder, FIFO, socket or device
inline constexpr int32_t kBesideNotOurs = 2010219;    // a regular file the engine did not write
// A name of a temporary's shape that holds something the programs cannot prove they wrote (name)
inline constexpr int32_t kUnprovenTemporary = 2010126;
// A file sought without regard to case, where several names differ from it in case alone (path, names)
inline constexpr int32_t kNameCaseClash = 2010220;

// element models
inline constexpr int32_t kElmNotFinite = 2010121;     // element matrix not finite (keyword)
inline constexpr int32_t kElmParOutOfRange = 2010122; // element parameter out of range (parameter)
inline constexpr int32_t kElmNoConvergence = 2010123; // element model did not converge (routine)
inline constexpr int32_t kNPortDataMissing = 2010139; // N-port data of the element are missing
// lumped elements, sources and the element dispatcher
inline constexpr int32_t kElmNotRlc = 20404;        // element type not R, L, C or one of their combinations
inline constexpr int32_t kElmNotLinear = 20181;     // element type not usable in a linear analysis
inline constexpr int32_t kElmNotSource = 20408;     // element not a controlled source
inline constexpr int32_t kElmValue = 20626;         // element value not above 0, or its Q frequency negative
inline constexpr int32_t kElmQFrequency = 2010147;  // q= or q1= without f= (keyword, q name)
inline constexpr int32_t kIndTurns = 20595;         // inductor: turns N not above 0
inline constexpr int32_t kIndFactor = 20596;        // inductor: inductance factor AL not above 0
inline constexpr int32_t kCapExponent = 20601;      // capacitor: Q exponent EXP outside -6..6
inline constexpr int32_t kCoilDiameters = 20613;    // outer diameter DO not above the inner diameter DI
inline constexpr int32_t kCoilWireGauge = 20614;    // air-core coil: wire gauge AWG outside 9..46
inline constexpr int32_t kCoilWireDiameter = 20615; // wire diameter above the coil diameter
inline constexpr int32_t kCircIsolation = 20161;    // circulator: isolation IS negative
inline constexpr int32_t kCircInsertion = 20166;    // circulator: insertion loss IL negative
inline constexpr int32_t kCircReturnLoss = 20171;   // circulator: return loss RL negative
inline constexpr int32_t kCircReference = 20208;    // circulator: reference impedance R + jX zero
inline constexpr int32_t kCircIsolatorNode = 20469; // isolator: third node not ground
inline constexpr int32_t kCircPower = 20643;        // circulator: a port's losses above its power
inline constexpr int32_t kOpaGain = 20286;          // operational amplifier: gain A zero
// transmission-line elements
inline constexpr int32_t kElmVelocity = 20289;     // velocity factor V not above 0
inline constexpr int32_t kElmRefFreq = 20145;      // reference frequency F zero
inline constexpr int32_t kElmLineVariant = 20455;  // line element variant not known
inline constexpr int32_t kElmNotStub = 20328;      // element neither an open nor a short stub
inline constexpr int32_t kElmSubstrateRef = 20310; // substrate reference of the element not readable
inline constexpr int32_t kBendEr = 20214;          // bend: substrate permittivity not below 128
inline constexpr int32_t kBendWidth = 20436;       // bend: strip width below 0.225 substrate heights
inline constexpr int32_t kCabElmVelocity = 20108;  // cable: velocity factor V outside (0, 1]
inline constexpr int32_t kCabElmLength = 20106;    // cable: length P zero
inline constexpr int32_t kTapLineR1 = 20288;       // tapered line: impedance R1 not above 0
inline constexpr int32_t kTapLineKV = 20362;       // tapered line: K or V not above 0
inline constexpr int32_t kTapLineR2 = 20553;       // tapered line: impedance R2 not above 0
inline constexpr int32_t kTapLineVariant = 20399;  // tapered line: variant not known
inline constexpr int32_t kTaperImpedance = 20319;  // multi-section taper: an end impedance not below 200 ohms
inline constexpr int32_t kTaperWidth = 20250;      // multi-section taper: an end width not above 0
inline constexpr int32_t kTaperLength = 20475;     // multi-section taper: length not above 1e-10 m
inline constexpr int32_t kTaperMagnetic = 20320;   // multi-section taper: magnetic substrate refused
inline constexpr int32_t kTaperWideEnd = 20550;    // multi-section taper: wide end not below half a wave
// coupled inductors, tapped inductor, transformers
inline constexpr int32_t kInductanceMatrix = 20367; // coupled inductors: inductance matrix not positive
inline constexpr int32_t kTrfVariant = 20401;       // transformer, tapped inductor: variant or substrate
inline constexpr int32_t kTrfNodes = 20153;         // two-winding transformer of more than 18 nodes
inline constexpr int32_t kPtrfTurns = 20299;        // planar transformer: turns N or substrate refused
inline constexpr int32_t kPtrfDimensions = 20243;   // planar transformer: a size not above 0, or no metal
inline constexpr int32_t kPtrfSubstrate = 20412;    // planar transformer: substrate not microstrip
inline constexpr int32_t kPtrfL1 = 20593;           // planar transformer: L1 below 4 N (W + S) + W
inline constexpr int32_t kPtrfL2 = 20594;           // planar transformer: L2 below 4 N (W + S) + W
// coupled lines and open ends
inline constexpr int32_t kCplElmVariant = 20397;  // coupled lines: variant not known
inline constexpr int32_t kCplElmMagnetic = 20322; // coupled lines: magnetic substrate refused
inline constexpr int32_t kCplElmStatic = 20355;   // coupled microstrip: static mode values outside the model
inline constexpr int32_t kOcplGap = 20135;        // open coupled section: gap below 0.1 substrate heights
inline constexpr int32_t kOcplEr = 20140;         // open coupled section: permittivity outside 1..128
inline constexpr int32_t kOcplEnds = 20180;       // open coupled section: open ends not eliminated (singular)
inline constexpr int32_t kMsOrSlSubstrate = 20449; // open end, taper: not microstrip or stripline
// filter elements
inline constexpr int32_t kFilterOrder = 20654;       // filter: order N outside the filter's range
inline constexpr int32_t kFilterEdge = 20655;        // filter: band edge frequency not above 0
inline constexpr int32_t kFilterBand = 20656;        // filter: upper band edge not above the lower
inline constexpr int32_t kFilterAttenuation = 20657; // filter: band edge attenuation below 1 dB
inline constexpr int32_t kFilterQ = 20658;           // filter: unloaded Q not above 1
// N-port data elements
inline constexpr int32_t kNPortFormat = 20211;         // format code not a matrix kind 1..6
inline constexpr int32_t kNPortPerturbation = 20227;   // statistical perturbation of the data failed
inline constexpr int32_t kNPortNotConvertible = 20228; // data of this matrix kind cannot be converted
inline constexpr int32_t kNPortNoAdmittance = 2010426; // n-port data without Y (keyword, nodes, Hz)
inline constexpr int32_t kNPortPorts = 20296;     // too many ports, or format 0 under a statistical clamp
inline constexpr int32_t kNPortTolRecord = 20383; // toleranced record with a non-zero reserved word
inline constexpr int32_t kNPortForm = 20417;      // wanted matrix form not 1..6
inline constexpr int32_t kNPortNoiseTolRecord = 20556;    // toleranced noise record: reserved word not 0
inline constexpr int32_t kNPortNoiseDistribution = 20557; // noise tolerance distribution code outside 0..10
inline constexpr int32_t kNPortNoiseDraw = 20558;         // tabulated draw of a noise tolerance failed
inline constexpr int32_t kNPortConfig = 20605;            // two-port common-terminal configuration not 2 or 3
inline constexpr int32_t kNPortChainPivot = 20606;        // chain matrix cannot move its common terminal
inline constexpr int32_t kNPortMoveForm = 20607;          // common terminal moved only in Y or chain form
inline constexpr int32_t kNPortSoSs = 20651;              // options so and ss set together
inline constexpr int32_t kNPortSoShs = 20652;             // options so and shs set together
inline constexpr int32_t kNPortSsShs = 20653;             // options ss and shs set together
// opto-electronic elements
inline constexpr int32_t kLdGain = 20147;         // laser diode: differential gain zero
inline constexpr int32_t kLdResistance = 20470;   // laser diode: junction resistance or transfer factor zero
inline constexpr int32_t kLdThreshold = 20528;    // laser diode: bias not above threshold plus leakage
inline constexpr int32_t kModelUndefined = 20552; // lifetime, gain product or temperature zero
// transistors
inline constexpr int32_t kBipAlpha = 20150;         // bipolar: common-base current gain not below 1
inline constexpr int32_t kFetNoiseNegative = 20234; // FET: minimum noise figure or noise resistance negative
inline constexpr int32_t kFetVariant = 20241;       // FET: variant does not exist
inline constexpr int32_t kFetGammaOpt = 20246;      // FET: |optimum source reflection| outside 0..1
inline constexpr int32_t kFetNoiseFreq = 20247;     // FET: noise data frequency not above 0
inline constexpr int32_t kFetNoiseRef = 20252;      // FET: noise data reference impedance not above 0
inline constexpr int32_t kFetNoiseFit = 20279;      // FET: noise coefficients cannot be fitted
inline constexpr int32_t kFetFlicker = 20563;       // FET: flicker-noise exponent outside 0.25..3
inline constexpr int32_t kFetBias = 20572;          // FET: internal bias of the physical model not solved
inline constexpr int32_t kFetPositive = 20573;      // FET: a parameter not above 0 (parameter)
inline constexpr int32_t kFetVia = 20574;           // FET: a via parameter not valid (parameter)
inline constexpr int32_t kTcRecordValues = 20341;   // temperature-coefficient record of too few values
inline constexpr int32_t kTcRecordOutside = 20389;  // temperature-coefficient record not in the circuit

// DATA items, DIST block, keyed stores and data-file translation
inline constexpr int32_t kTabSampleRemainder =
    81;                                      // warning: samples cut to a multiple of the tables (name, rest)
inline constexpr int32_t kTabNoSamples = 82; // tabulated distribution without samples (routine)
inline constexpr int32_t kTabTooManySamples = 83; // more samples than fit (routine, limit)
inline constexpr int32_t kTabTableNumber = 84;    // table number outside 1..tables (name)
inline constexpr int32_t kTabFewerSamples = 85;   // fewer samples than tables (name)
inline constexpr int32_t kNegativePivot = 307;    // warning: negative pivot of the correlation matrix (value)
inline constexpr int32_t kUnknownBlockWord = 1010159;  // reader error 50; a word that is no keyword (word)
inline constexpr int32_t kTrnLibMissing = 2010063;     // transistor library missing or unreadable (file)
inline constexpr int32_t kTrnLibBroken = 3010043;      // transistor library broken or over 1,100 entries
inline constexpr int32_t kTabRowTooLong = 3010047;     // table row over 20,000 characters
inline constexpr int32_t kNoiseZeroGammaOpt = 2010125; // noise row with |Gamma opt| 0 refused (row)
inline constexpr int32_t kTwoPortFirst = 1015004;      // two-port translation codes -1..-7 from here
inline constexpr int32_t kTwoPortOther = 1015011;      // two-port translation, any other code
inline constexpr int32_t kCitiDataFailed = 1015012;    // DATA reader: CITI translation failed (file)
inline constexpr int32_t kCitiOther = 1015024;         // CITI translation, any other code
inline constexpr int32_t kDataPortsDiffer =
    1010454; // circuit table named by records of differing ports (name)
inline constexpr int32_t kDataRepeatedFreq = 1010346;     // warning: inline data repeat a frequency (value)
inline constexpr int32_t kDataFileUnreadable = 1010414;   // data file unreadable or of no known kind (file)
inline constexpr int32_t kDataTwoPortFailed = 1010426;    // data file: two-port translation failed (file)
inline constexpr int32_t kDataFileRepeatedFreq = 1010427; // data file repeats a frequency (file, value)
inline constexpr int32_t kDataFileMixed = 1010435;        // data file mixes forms (file)
inline constexpr int32_t kDataFileCountEof =
    1010436; // warning: section count differs, data to the end (file)
inline constexpr int32_t kDataFileCountLine = 1010449; // warning: section count differs (file, line)
inline constexpr int32_t kDataSectionMissing =
    1010189;                                    // reader error 80; section not in the data file (word)
inline constexpr int32_t kDataTypeWord = 20210; // data-file head line with an unknown type word (word)

// Linear output tables and their dialogue.
inline constexpr int32_t kSpoolNotOpened = 192;       // the print spool did not open
inline constexpr int32_t kNoCircuitNamed = 193;       // no circuit named and none current
inline constexpr int32_t kNoNoiseData = 195;          // no noise data for the circuit (name)
inline constexpr int32_t kNeedsTwoPort = 196;         // the output code needs a two-port (typed text)
inline constexpr int32_t kNotMatchable = 313;         // both conjugate matches asked, not matchable
inline constexpr int32_t kLinOutMatTable = 2010127;   // matrix table cannot be printed at this point
inline constexpr int32_t kLinOutGroupDelay = 2010128; // group delay cannot be computed
inline constexpr int32_t kLinOutCode = 2010129;       // no table for the output code
inline constexpr int32_t kLinOutRequest = 2010130;    // stored output request not usable
inline constexpr int32_t kLinOutPorts = 2010131;      // circuit with more ports than the tables show
inline constexpr int32_t kLinOutTable = 2010132;      // table not printable from the stored result

// Line editor of the circuit text and its saved versions.
inline constexpr int32_t kEdVerFieldCount = 3010006;  // sav: wrong number of fields
inline constexpr int32_t kEdVerReserved = 3010007;    // sav: reserved version name
inline constexpr int32_t kEdVerExists = 3010008;      // sav: version file exists
inline constexpr int32_t kEdUndFieldCount = 3010009;  // und: wrong number of fields
inline constexpr int32_t kEdUndUnknown = 3010010;     // und: name not in the list (name)
inline constexpr int32_t kEdUndOpen = 3010011;        // und: version file cannot be opened
inline constexpr int32_t kEdUndClose = 3010012;       // und: version file cannot be closed
inline constexpr int32_t kEdDirFields = 3010013;      // dir with extra fields
inline constexpr int32_t kEdDelRemove = 3010014;      // del: version file cannot be removed (name)
inline constexpr int32_t kEdDelUnknown = 3010015;     // del: name not in the list (name)
inline constexpr int32_t kEdDelNoNames = 3010016;     // del without names (tuning mode)
inline constexpr int32_t kEdUndEditMode = 3010048;    // und in edit mode
inline constexpr int32_t kEdDirEditMode = 3010049;    // dir in edit mode
inline constexpr int32_t kEdUnknownCommand = 3010050; // unknown command
inline constexpr int32_t kEdTuneNoGetRet = 3010051;   // get or ret in tuning mode
inline constexpr int32_t kEdTuneNoAdd = 3010052;      // add or ins without a delimiter in tuning mode
inline constexpr int32_t kEdAddMode = 3010053;        // add mode begins
inline constexpr int32_t kEdFindNoDelim = 3010054;    // fin without a delimiter
inline constexpr int32_t kEdChangeNoDelim = 3010055;  // cha without a delimiter
inline constexpr int32_t kEdBadString = 3010056;      // string command: empty or unterminated search string
inline constexpr int32_t kEdReread = 3010057;         // kil: circuit file read again
inline constexpr int32_t kEdNotScr = 3010058;         // get or put: field is not scr
inline constexpr int32_t kEdScratchEmpty = 3010059;   // get from an empty scratch text
inline constexpr int32_t kEdHelpUnknown = 3010060;    // help for an unknown command word
inline constexpr int32_t kEdRetypeMode = 3010061;     // ret: the next line replaces the current line
inline constexpr int32_t kEdPurgeFailed = 3010062;    // pur: file cannot be opened or deleted
inline constexpr int32_t kEdPutOpen = 3010063;        // put: destination file cannot be opened (name)
inline constexpr int32_t kEdSaveOpen = 3010064;       // sav: file cannot be opened (name)
inline constexpr int32_t kEdPutNothing = 3010066;     // put: nothing to copy
inline constexpr int32_t kEdBadCount = 3010067;       // string command: count is not a number
inline constexpr int32_t kEdTuneEmptyLine = 3010068;  // tuning mode: change would empty a line
inline constexpr int32_t kEdNotFound = 3010069;       // string command: not found or fewer occurrences
inline constexpr int32_t kEdVerNumber = 3010070;      // sav: name is a number
inline constexpr int32_t kEdVerFull = 3010071;        // sav: list full
inline constexpr int32_t kEdEmptyBuffer = 3010072;    // a command that needs lines on an empty buffer
inline constexpr int32_t kEdVerWrite = 3010073;       // sav: version file cannot be written
inline constexpr int32_t kEdKillOpen = 3010074;       // kil: circuit file cannot be opened
inline constexpr int32_t kEdNotSaved = 3010075;       // end: changes not saved
inline constexpr int32_t kEdGetOpen = 3010076;        // get: file cannot be opened
inline constexpr int32_t kEdInsertMode = 3010077;     // insert mode begins
inline constexpr int32_t kEdSaveName = 3010078;       // sav: bad file name (field)
inline constexpr int32_t kEdLineTooLong = 3010079; // line over 4500 characters after a change (line, excess)
inline constexpr int32_t kEdVerLast = 3010080;     // sav: the last free entry is used
inline constexpr int32_t kTuneSweepTooLong = 2010135; // tuning sweep of more than 100,000 steps (steps)

// Console tuning tools.
inline constexpr int32_t kTuneEditorResult =
    323; // tuning editor: the interactive command ended with a result
inline constexpr int32_t kTuneUnknownCommand = 3010017; // tuning prompt: unknown command
inline constexpr int32_t kTuneBackupsFull = 3010083;    // tuning backups: limit reached, none made
inline constexpr int32_t kTuneRereadBad = 3010085;      // re-read of a tuned line: no element or named value
inline constexpr int32_t kTuneRereadNoLabel = 3010086;  // re-read: a circuit name without its colon
inline constexpr int32_t kTuneCheckCount = 3010087;     // line check: the field count changed
inline constexpr int32_t kTuneCheckKind = 3010088;      // line check: a field changed its kind
inline constexpr int32_t kTuneCheckWord = 3010089;      // line check: a word changed
inline constexpr int32_t kTuneCheckGroup = 3010090; // line check: a group changed other than around a value
inline constexpr int32_t kTuneLineModeFailed = 3010091; // line mode: the tuned line could not be read again
inline constexpr int32_t kTunePauseAnswer = 3010092;    // pause: answer not understood
inline constexpr int32_t kTuneTextTooLong = 3010093;    // tuning command over 100 characters
inline constexpr int32_t kTuneNoElement = 3010094;      // tuning command: element name not in the list
inline constexpr int32_t kTuneFieldCount = 3010095;     // tuning command: wrong field count
inline constexpr int32_t kTuneParamName = 3010096;    // tuning command: parameter name not 1 to 8 characters
inline constexpr int32_t kTuneValueNumber = 3010097;  // tuning command: a value is not a plain number
inline constexpr int32_t kTunePercent = 3010098;      // tuning command: the last field is not %
inline constexpr int32_t kTuneStepOrder = 3010099;    // tuning command: stop - start below the step
inline constexpr int32_t kTuneNoValue = 3010100;      // tuning command: the parameter holds no value
inline constexpr int32_t kTuneNoParam = 3010101;      // tuning command: no parameter of that name
inline constexpr int32_t kTuneNamedNumber = 3010102;  // tuning command: named value not a plain number
inline constexpr int32_t kTuneNamedPercent = 3010103; // tuning command: named value, last field not %
inline constexpr int32_t kTuneRereadEquation = 3010104; // re-read: the named value is an equation

// Linear run: the per-frequency solve and the run sequence.
inline constexpr int32_t kRunCommandLevel = 91;         // run status 17/2
inline constexpr int32_t kRunCommandPop = 92;           // run status 17/4
inline constexpr int32_t kRunNoCircuit = 93;            // run status 31
inline constexpr int32_t kRunNoFrequencies = 94;        // run status 76
inline constexpr int32_t kRunOutputRequest = 95;        // run status 213/3
inline constexpr int32_t kRunOutputCircuit = 96;        // run status 214/1
inline constexpr int32_t kRunOutputPorts = 97;          // run status 214/3-6
inline constexpr int32_t kRunOutputKind = 98;           // run status 215/1
inline constexpr int32_t kRunSolveFailed = 99;          // run status 501/1-2 linear
inline constexpr int32_t kRunSolveMemory = 100;         // run status 501/3
inline constexpr int32_t kRunSolveSingular = 101;       // run status 501/4
inline constexpr int32_t kRunPortMatrix = 102;          // run status 502/9, 711/6, 712/4
inline constexpr int32_t kRunNoiseData = 103;           // run status 502/12
inline constexpr int32_t kRunTwoPortOnly = 104;         // run status 502/13
inline constexpr int32_t kRunGroupDelay = 105;          // run status 502/16
inline constexpr int32_t kRunTermination = 106;         // run status 502/17
inline constexpr int32_t kRunStabilityWarn = 107;       // run status 502/19 (warning)
inline constexpr int32_t kRunResponseFailed = 108;      // run status 502/19, 503
inline constexpr int32_t kRunScratchRead = 109;         // run status 709/2
inline constexpr int32_t kRunScratchWrite = 110;        // run status 711/4, 712/1
inline constexpr int32_t kRunScratchCreate = 305;       // run status 709/1
inline constexpr int32_t kRunNlSolveFailed = 1156;      // run status 501/1-2 nonlinear
inline constexpr int32_t kTuneNone = 131;               // tuning: the circuit has no tunable variable
inline constexpr int32_t kTuneTooMany = 132;            // tuning: more than 15 tunable variables
inline constexpr int32_t kBlkCompareFailed = 10002;     // linear run: the block comparison row failed
inline constexpr int32_t kRunOutputCode = 10003;        // linear run: output code without a row
inline constexpr int32_t kTuneStepMode = 10004;         // tuning step: mode outside 1..3
inline constexpr int32_t kTuneEntryKind = 10005;        // tuning step: the entry is no longer tunable
inline constexpr int32_t kBlkCompareMode = 10006;       // block comparison: mode not 1 or 2
inline constexpr int32_t kBlkCompareKinds = 10007;      // one-port comparison: block kinds not 2 and 3
inline constexpr int32_t kRefTerminalCount = 20577;     // block reference: terminal count outside 1..23 (23)
inline constexpr int32_t kStoredKindBelowOne = 20578;   // block reference: stored kind word below 1
inline constexpr int32_t kUnknownRecord = 20579;        // circuit walk: record type not known
inline constexpr int32_t kPivLogOverflow = 20580;       // element reduction: pivot-pair log full (557)
inline constexpr int32_t kNonlinearUdmInLinear = 20650; // nonlinear user model in a linear walk (name)
inline constexpr int32_t kSolveCapacity = 2010136;      // nodal matrix past its capacity limit (n, m)
inline constexpr int32_t kUnmappedStatus = 2010137;     // failure status without a message (status, sub)
inline constexpr int32_t kTuneCountRefused = 2010138;   // tuning: refused step count or analysis total

// Goal sweep of the statistical and optimisation evaluations.
inline constexpr int32_t kSweepTooManyGoals = 117;    // more than 20 goals active at one frequency (count)
inline constexpr int32_t kSweepGoalClass = 118;       // goal response class outside 1..4 (class)
inline constexpr int32_t kSweepGoalForm = 119;        // goal form code outside 1..8 (code)
inline constexpr int32_t kSweepType9 = 120;           // goal measure type 9 is not available
inline constexpr int32_t kSweepType10 = 121;          // goal measure type 10 is not available
inline constexpr int32_t kSweepNoGoalPoints = 10442;  // goal point count 0
inline constexpr int32_t kSweepNoValue = 10444;       // type-1 goal measure has no value
inline constexpr int32_t kSweepGdAperture = 10445;    // group-delay goal with aperture 0
inline constexpr int32_t kSweepGdDenominator = 10446; // group-delay denominator not above 0
inline constexpr int32_t kSweepStabilityK = 10447;    // K goal without S class and two ports
inline constexpr int32_t kSweepMeasureType = 10448;   // goal measure type outside 1..12 (type)
inline constexpr int32_t kSweepTermKind = 10449;      // goal termination kind not 1, 2, 12, 14 (kind)
inline constexpr int32_t kSweepGoalPoints = 10450;    // goal point count outside 1..500 (count)
inline constexpr int32_t kSweepPortForm = 10451;      // goal circuit port form unusable (form)
inline constexpr int32_t kSweepTermRef = 10452;       // goal termination reference outside the circuit
inline constexpr int32_t kSweepTermTiny = 10453;      // goal termination admittance too small to invert
inline constexpr int32_t kGoalValuesFull = 2010143;   // goal value list full (500 values)
inline constexpr int32_t kGoalDefinition = 2010142;   // goal definition out of range (what, value)
// The goal evaluation of the optimisers.
inline constexpr int32_t kGoalDevsFull = 276;    // more than 500 goal deviations in one pass
inline constexpr int32_t kGoalEvalError = 10062; // goal evaluation error (status and detail follow)
inline constexpr int32_t kPhsGoalDevBad =
    10063; // phase-shifter deviation: request or element (request, element)
inline constexpr int32_t kGoalPortConvForm = 10064; // goal matrix form outside 1..3 (form)
inline constexpr int32_t kGoalPortConvKind = 10065; // goal matrix stored kind not usable (kind)
inline constexpr int32_t kPhsGoalSqRequest = 10066; // phase-shifter error: request not 1 or 2 (request)
inline constexpr int32_t kPhsGoalSqElement = 10067; // phase-shifter error: element not 1..4 (element)
inline constexpr int32_t kGoalVswrUnity = 10454; // standing-wave goal: |reflection| within 1e-14 of 1 (port)
inline constexpr int32_t kGoalS12Tiny = 10455;   // |S21|/|S12| goal: |S12| below 1e-14
inline constexpr int32_t kGoalNoDbNotice = 2010865; // a goal response of 0 taken as -760 dB (once per run)
// The objective evaluation of the optimisers, the yield estimate and the response-surface model.
inline constexpr int32_t kRespModelBuild = 273;       // the response-surface model could not be built
inline constexpr int32_t kRespModelMap = 274;         // a variable maps to no parameter of the model
inline constexpr int32_t kStatSampleFailed = 275;     // the statistical sampler failed
inline constexpr int32_t kYieldSampleLimit = 2010935; // yield sample count outside 0..200 (N, limit)
inline constexpr int32_t kModelParamLimit = 2010936;  // model parameters above 4 (limit, m)
inline constexpr int32_t kWeightStoreFull = 2010937;  // no room for the sample weights (N, first element)

// Response evaluation for the data manager.
inline constexpr int32_t kRespTooManyPoints = 20050;   // more points requested than analysed (q, N)
inline constexpr int32_t kRespRunIncomplete = 2010213; // the last sweep ended early (points held, N)
inline constexpr int32_t kRespNoPorts = 20051;         // response circuit has no ports (circuit)
inline constexpr int32_t kRespPortOutside = 20052;     // port index outside the circuit (name, i, j)
inline constexpr int32_t kRespZeroTermination = 20053; // termination of zero magnitude
inline constexpr int32_t kRespTermCircuitKind = 20054; // termination circuit neither one-port nor reference
inline constexpr int32_t kRespTermRecordKind = 20055;  // termination record kind not 1 or 2 (kind)
inline constexpr int32_t kRespNoEvaluation = 20056;    // code without evaluation, two ports or noise data
inline constexpr int32_t kRespConversion = 20057;      // conversion failed or gave another kind
inline constexpr int32_t kRespNoPairs = 20058;         // group delay without frequency pairs
inline constexpr int32_t kRespSamePort = 20059;        // VSWR, RHO or RTL between two ports (i, j)
inline constexpr int32_t kRespFailed = 20062;          // some responses could not be evaluated
inline constexpr int32_t kRespRequestIndex = 2010141;  // request index out of range (response, index)

// Data manager: vectors, string lists, the n-dimensional matrix, the tools layer, the device tables
// and the DC operating-point annotation.
inline constexpr int32_t kDmText = 8034000; // a whole message as its one text (text)

// Response requests, the data-file reader and the unit parser of the data manager.
inline constexpr int32_t kReqNoMemory = 8034001;       // no memory for the request's objects
inline constexpr int32_t kReqRunVarCount = 8034002;    // not exactly one running variable
inline constexpr int32_t kReqRunVarKind = 8034003;     // running variable neither FREQ/TONE nor TIME
inline constexpr int32_t kReqProbeCircuit = 8034004;   // circuit not in the probe data (name)
inline constexpr int32_t kReqProbeNode = 8034005;      // node not in the probed circuit (node)
inline constexpr int32_t kReqProbePath = 8034006;      // path name not a probed child (name)
inline constexpr int32_t kReqTermPort = 8034009;       // termination port outside the circuit (port)
inline constexpr int32_t kReqTermLarge = 8034010;      // termination impedance too large (port)
inline constexpr int32_t kReqFreqNoMatch = 8034011;    // requested frequency not analysed (value)
inline constexpr int32_t kReqUnknownCircuit = 8034012; // circuit not known (name)
inline constexpr int32_t kReqBadResponse = 8034013;    // response refused for the ports (i, j)
inline constexpr int32_t kReqNoResponse = 8034014;     // no valid response id
inline constexpr int32_t kReqTermOnePort = 8034015;    // termination circuit not a one-port (name, port)
inline constexpr int32_t kReqNoRunVar = 8034016;       // request without a running variable
inline constexpr int32_t kReqProbeQuantity = 8034017;  // probe request for other than a voltage
inline constexpr int32_t kReqTermRef = 8034018;        // not a reference-termination circuit (name, port)
inline constexpr int32_t kDataFileOpen = 8034111;      // data file cannot be opened (name)
inline constexpr int32_t kDataFileSweep = 8034114;     // sweep of the data file's variable failed
inline constexpr int32_t kUnitActive = 8034115;        // unit parser already active
inline constexpr int32_t kUnitNotActive = 8034116;     // unit parser not active at its end
inline constexpr int32_t kUnitMode = 8034117;          // unit parser mode unknown (mode)
inline constexpr int32_t kUnitOutside = 8034118;       // unit read with the parser inactive (field)
inline constexpr int32_t kDataFileLonger = 8034119;    // more rows than sweep points (warning)
inline constexpr int32_t kDataFileFields = 8034120;    // row with too few fields (row)
inline constexpr int32_t kDataFileField = 8034121;     // field not convertible (column, row)
inline constexpr int32_t kDataFileShorter = 8034122;   // fewer rows than sweep points (warning)
inline constexpr int32_t kReqNotLinear = 8034123;      // response not available in linear mode
inline constexpr int32_t kRunVarType = 8034131;        // running-variable types differ (new, first)
inline constexpr int32_t kRunVarDevice = 8034133;      // device running variable differs (new)
inline constexpr int32_t kRunVarOther = 8034134;       // running variable does not match (new)
inline constexpr int32_t kRunVarSource = 8034135;      // source running variable differs (new)
inline constexpr int32_t kVnaSetting = 2010875;        // instrument-link setting invalid (key, file, why)
inline constexpr int32_t kDmMatrixRank = 8032000;      // matrix dimension count not valid (count)
inline constexpr int32_t kDmMatrixType = 8032001;      // matrix element type outside 0..7 (type)
inline constexpr int32_t kDmNoMemory = 8032002;        // no memory for a data-manager object
inline constexpr int32_t kDmNoMemoryKb = 8032003;      // follows kDmNoMemory: the size asked for (kilobytes)
inline constexpr int32_t kDmNoMatrix = 8032004;        // no matrix given
inline constexpr int32_t kDmMatrixIndex = 8032005;     // matrix index out of range
inline constexpr int32_t kDevFamilyOutside = 2010285;  // device family code outside the tables (code)
inline constexpr int32_t kDevTableFull = 2010286;      // device table full (table, family)
inline constexpr int32_t kDcAnnotRefused = 2010287;    // DC annotation item refused (what, value)
inline constexpr int32_t kUserModelNames = 2010288;    // user model gives too few names (family, count)

// The nonlinear results extraction: loading and the query checks.
inline constexpr int32_t kXtNoBase = 8032006;          // no results named for extraction
inline constexpr int32_t kXtUnreadable = 8032007;      // results or display file unreadable (name, status)
inline constexpr int32_t kQcUnknownResponse = 8032009; // unknown response (id)
inline constexpr int32_t kQcPortRange = 8032010;       // port out of range (port)
inline constexpr int32_t kQcNoLine = 8032011;          // harmonic names no line (label)
inline constexpr int32_t kQcNoSource = 8032012;      // no source at the input port and harmonic (port, label)
inline constexpr int32_t kQcNoHarmonic = 8032013;    // harmonic specification missing
inline constexpr int32_t kQcNoAxis = 8032014;        // no axis
inline constexpr int32_t kQcNotQuantity = 8032015;   // not a circuit quantity (id)
inline constexpr int32_t kQcUnknownDevice = 8032016; // unknown device or node (name)
inline constexpr int32_t kQcStatePort = 8032017;     // state-variable port out of range (port, name)
inline constexpr int32_t kQcDeviceWave = 8032018;    // wave quantity of a device (key)
inline constexpr int32_t kQcUnknownTerminal = 8032019;  // unknown terminal (terminal, device)
inline constexpr int32_t kQcQuantityPort = 8032020;     // quantity port out of range (port)
inline constexpr int32_t kQcAxisKind = 8032022;         // invalid axis kind
inline constexpr int32_t kQcSelection = 8032028;        // selection value not in the results (value)
inline constexpr int32_t kQcToneNotSwept = 8032029;     // tone not swept (tone)
inline constexpr int32_t kQcSameDimension = 8032030;    // two axes on one dimension
inline constexpr int32_t kQcSourceNotSwept = 8032031;   // source not swept (port, label)
inline constexpr int32_t kQcSpectrumAxis = 8032032;     // spectrum axis not allowed
inline constexpr int32_t kQcTimeAxis = 8032033;         // time axis not allowed
inline constexpr int32_t kQcSingleFreq = 8032034;       // single frequency needs a tone sweep
inline constexpr int32_t kQcDeviceQuantity = 8032036;   // unknown device quantity (key, terminal, device)
inline constexpr int32_t kQcHarmonicIgnored = 8032037;  // warning: harmonic ignored
inline constexpr int32_t kQcCharAxis = 8032038;         // invalid characteristic axis (key, terminal, device)
inline constexpr int32_t kQcCharNotHere = 8032039;      // characteristic axis not allowed here
inline constexpr int32_t kQcSelectionIgnored = 8032041; // warning: selection ignored
inline constexpr int32_t kQcSpectrumFirst = 8032043;    // spectrum axis not first
inline constexpr int32_t kQcTimeFirst = 8032044;        // time axis not first
inline constexpr int32_t kQcCharRepeated = 8032046;     // characteristic axis repeated
inline constexpr int32_t kQcCharOtherDevice = 8032047;  // axis of another device
inline constexpr int32_t kQcCharAxisCount = 8032048;    // wrong number of characteristic axes
inline constexpr int32_t kQcManyValues = 8032049;       // more than one value beyond the second axis
inline constexpr int32_t kQcNoOutputRow = 8032051;      // response not in the output table
inline constexpr int32_t kXtNoPoint = 8032053;          // results file holds no point
inline constexpr int32_t kQcNoRunVar = 8032054;         // no running variable
inline constexpr int32_t kQcRunVarKind = 8032055;       // running variable of another kind
inline constexpr int32_t kQcRunVarNumber = 8032056;     // warning: running variable of another number
inline constexpr int32_t kNlUnknownRunVar = 8032059;    // sweep view of an unknown running variable (name)
inline constexpr int32_t kQcNotPortData = 8032060;      // response not available from port data (key)
inline constexpr int32_t kQcUnknownCircuit = 8032061;   // unknown circuit or path (name)
inline constexpr int32_t kQcTermPort = 8032062;         // termination port out of range (port)
inline constexpr int32_t kQcTermNegative = 8032063;     // negative termination resistance
inline constexpr int32_t kQcNoNoiseData = 8032064;      // noise data missing (key)
inline constexpr int32_t kQcNoisePowerNotComputed = 2010173; // warning: a noise power asked for (key)
inline constexpr int32_t kQcTwoPorts = 8032065;              // two ports needed (key)
inline constexpr int32_t kQcEqualPorts = 8032067;            // equal ports (key)
inline constexpr int32_t kQcEqualMatrixPorts = 8032068; // equal ports for a matrix response (key, port, port)
inline constexpr int32_t kQcNeedsPortData = 8032069;    // response needs small-signal results (key)
inline constexpr int32_t kQcQuantityPortData =
    8032070; // quantity not available from small-signal results (key)
inline constexpr int32_t kQcSourceNoHarmonic = 8032073;     // source axis without harmonic
inline constexpr int32_t kXtNotPrepared = 8032074;          // extraction after a failed check
inline constexpr int32_t kQcNoResponseRecord = 8032075;     // no response record
inline constexpr int32_t kQcNoResponseId = 8032076;         // no response id
inline constexpr int32_t kQcNoQuantityRecord = 8032078;     // no quantity record
inline constexpr int32_t kQcNoQuantityId = 8032079;         // no quantity id
inline constexpr int32_t kQcUnknownId = 8032080;            // unknown response
inline constexpr int32_t kQcNoNyquist = 8032082;            // Nyquist plot not available
inline constexpr int32_t kQcNotAvailable = 8032083;         // response not available (key)
inline constexpr int32_t kQcQuantityNotAvailable = 8032084; // quantity not available (key)
inline constexpr int32_t kQcNoSweepColumn = 8032086;        // no sweep column
inline constexpr int32_t kQcDigmodNoAxis = 8032087;         // digital modulation without axis
inline constexpr int32_t kQcDigmodTime = 8032088;           // digital modulation needs a time axis (key)
inline constexpr int32_t kQcDigmodSpectrum = 8032089;       // digital modulation needs a spectrum axis (key)
inline constexpr int32_t kQcDigmodNoSpectrum = 8032090;     // digital modulation refuses a spectrum axis
inline constexpr int32_t kQcDigmodNoTime = 8032091;         // digital modulation refuses a time axis
inline constexpr int32_t kQcNodeIsDevice = 8032092;         // node names a device (name)
inline constexpr int32_t kQcUnknownNode = 8032093;          // unknown node (name)
// The values of the extraction's queries.
inline constexpr int32_t kXvFormMismatch = 8032023;  // value form differs from the result's
inline constexpr int32_t kXvCountMismatch = 8032024; // value count does not fit the result
inline constexpr int32_t kXvNotOnAxis = 8032025;     // the point lies on no value of an axis
inline constexpr int32_t kXvNotQuantity = 8032026;   // not a circuit quantity at extraction (id)
inline constexpr int32_t kXvCharAxes = 8032027;      // more than two characteristic axes
inline constexpr int32_t kXvCharAxis = 8032040;      // characteristic axis unresolved
inline constexpr int32_t kXvEmptyTable = 8032050;    // characteristic table without rows (device)
inline constexpr int32_t kXvNoPortData1 = 8032066;   // no port data at a point (key, value, path)
inline constexpr int32_t kXvNoPortData2 = 8032071;   // no port data at a point (key, value, value, path)
inline constexpr int32_t kXvStability = 8032072;     // stability figure failed (key)
inline constexpr int32_t kXvUnknownPortId = 8032077; // unknown response from port data (id)
inline constexpr int32_t kXvNoPortData = 8032085;    // no port data (key, path)
// The semantic actions of response expressions.
inline constexpr int32_t kExprNotValue = 8034031;       // whole expression neither a result nor a constant
inline constexpr int32_t kExprOperand = 8034032;        // arithmetic operand without a result (operator)
inline constexpr int32_t kExprHarmIndices = 8034034;    // a fourth index for a harmonic term
inline constexpr int32_t kExprPortPair = 8034035;       // two-digit port pair outside 10..99
inline constexpr int32_t kExprTransform = 8034036;      // time-domain transform failed
inline constexpr int32_t kExprNotNamed = 8034037;       // V or I running variable without a name ("V"/"I")
inline constexpr int32_t kExprLevelDb = 8034038;        // level not a single value in dB
inline constexpr int32_t kExprCirclePoint = 8034039;    // circle point not a constant
inline constexpr int32_t kExprMismatchRatio = 8034040;  // mismatch ratio <= 0
inline constexpr int32_t kExprMapPoint = 8034043;       // mapping point not a constant ("Y", "IZ", "Z")
inline constexpr int32_t kExprMapVary = 8034044;        // mapping point with both parts free
inline constexpr int32_t kExprRunVarHarm = 8034045;     // branch or probe running variable with harmonics
inline constexpr int32_t kExprSourceTerms = 8034046;    // source running variable without exactly one term
inline constexpr int32_t kExprIntersect = 8034047;      // intersection operand of the wrong kind (what)
inline constexpr int32_t kExprTdNoPoints = 8034049;     // time-domain transform of a response without points
inline constexpr int32_t kExprTdNoData = 8034050;       // time-domain transform of a value without result
inline constexpr int32_t kExprTdKind = 8034051;         // time-domain kind does not fit the transform
inline constexpr int32_t kExprTdNoTimes = 8034052;      // no time points
inline constexpr int32_t kExprHarmTerms = 8034054;      // more than two harmonic terms in one term
inline constexpr int32_t kExprAdmittance = 8034055;     // admittance termination not a constant
inline constexpr int32_t kExprAdmittanceZero = 8034056; // admittance termination of zero
inline constexpr int32_t kExprDataOption = 8034057;     // data-file option not known
inline constexpr int32_t kExprLevelHigh = 8034058;      // decibel level above 180
// The response-expression front end.
inline constexpr int32_t kExprProduction = 8034091;  // production number outside 1..304
inline constexpr int32_t kExprNoFunction = 8034092;  // production selects no function
inline constexpr int32_t kExprNoData = 8034093;      // function of a value without data (keyword)
inline constexpr int32_t kExprNotLiteral = 8034094;  // constant asked of a value that is no literal
inline constexpr int32_t kExprSyntax = 8034095;      // syntax error (position, lexeme or "eof")
inline constexpr int32_t kExprMaRi = 8034098;        // MA or RI failed ("MA" or "RI")
inline constexpr int32_t kExprLexical = 8034099;     // text the language does not know (lexeme)
inline constexpr int32_t kExprNoSequence = 8034100;  // no expression sequence started
inline constexpr int32_t kExprNoRunVar = 8034101;    // response without a running variable
inline constexpr int32_t kExprDerivNoData = 8034102; // derivative of a value without data
inline constexpr int32_t kExprDerivPoints = 8034103; // derivative with fewer than two x points
inline constexpr int32_t kExprDerivKind = 8034104;   // derivative of complex, circle or region data
inline constexpr int32_t kExprDerivOrder = 8034105;  // derivative over x not strictly monotonic

// Port-matrix processing and node-voltage-probe data.
inline constexpr int32_t kProbeNode = 8030070;       // probe node not in the circuit (node)
inline constexpr int32_t kProbeNoCircuit = 8030071;  // probe without a circuit
inline constexpr int32_t kProbePath = 8030072;       // probe path name not found (name)
inline constexpr int32_t kPortDataOutside = 2010415; // port matrix or probe data outside 23 ports

// Circuit elaboration before a harmonic-balance run.
inline constexpr int32_t kElabOscProbes = 1225;    // two or more oscillator probes in a search (warning)
inline constexpr int32_t kElabDevices = 1227;      // more nonlinear devices than the limit (limit)
inline constexpr int32_t kElabUnknowns4 = 1233;    // more device unknowns than the limit (limit)
inline constexpr int32_t kElabDevElement = 1070;   // dev element: nsv differs from nprt + naux (number)
inline constexpr int32_t kElabOuterPorts = 1071;   // more circuit and bias ports than the limit (limit)
inline constexpr int32_t kElabPairs = 1072;        // more terminal pairs than the limit (limit)
inline constexpr int32_t kElabDevicePorts = 1073;  // device port total above the limit (limit)
inline constexpr int32_t kElabNoDevicePort = 1074; // no device port
inline constexpr int32_t kElabNoOuterPort = 1075;  // no circuit port and no bias element
inline constexpr int32_t kElabAllPorts = 1076;     // device and outer ports past the limit (limit)
inline constexpr int32_t kElabPortsOverUnk = 1078; // more device ports than unknowns (unknowns, ports)
inline constexpr int32_t kElabUnknowns = 1079;     // unknown total above 10

// Device libraries and model cards.
inline constexpr int32_t kLibEncrypted = 2010140;    // library skipped: it is encrypted (file name; warning)
inline constexpr int32_t kLibNoName = 1010356;       // ".lib" line without a usable file name
inline constexpr int32_t kLibNameLong = 1010357;     // library file name over 260 characters
inline constexpr int32_t kLibNested = 1010358;       // ".lib" inside an included library
inline constexpr int32_t kCardParam = 1010359;       // no list holds the parameter; CTRL: no such option
inline constexpr int32_t kCardFields = 1010360;      // model card with fewer than 3 fields (".model")
inline constexpr int32_t kCardName = 1010361;        // model name field is not a name
inline constexpr int32_t kCardParen = 1010362;       // "(" or ")" missing (mark, "beginning" or "end")
inline constexpr int32_t kCardKind = 1010363;        // kind word is no element keyword (word)
inline constexpr int32_t kCardKindDiffers = 1010364; // model kind differs from its element (model)
inline constexpr int32_t kCardRefused = 1010366;     // labels, names or models in a card (what)
inline constexpr int32_t kCardRequired = 1010367; // required parameter missing ("linear"/"nonlinear", model)
inline constexpr int32_t kCardTwice = 1010372;    // parameter given twice (parameter, model; warning)
inline constexpr int32_t kLibNotFound = 1010373;  // library file not found (path)
inline constexpr int32_t kLibIo = 1010374;        // other I/O failure on a library (status, path)
inline constexpr int32_t kLibInFile = 1010431;    // precedes an error inside a library (file name)
inline constexpr int32_t kCardExprFailed = 1010131;  // value expression could not be compiled
inline constexpr int32_t kCardBadField = 1010428;    // value field of an unusable kind
inline constexpr int32_t kCardMarkedField = 1010432; // value field of kind -1
inline constexpr int32_t kCardNoisName = 1010054;    // "nois" without a name
inline constexpr int32_t kCardLpnp = 1015055;        // lpnp parameter in a bipolar card ("LPNP")
inline constexpr int32_t kCardArrayFull = 1117;      // compiled circuit array full (what)
// What a name does for a device: a value the harmonic-balance device leaves unread, and SPICE's
// names on the cards of its kinds (d, npn, pnp, nmos, pmos, njf, pjf, nmf).
inline constexpr int32_t kDevParUnread = 2010536; // warning: unread parameter (name, keyword, instead)
inline constexpr int32_t kDevParUnreadNone =
    2010537;                                       // warning: the same with nothing instead (name, keyword)
inline constexpr int32_t kCardSubstrate = 2010538; // warning: substrate parameter of a 3-node bip (name)
inline constexpr int32_t kCardNoCounterpart = 2010539; // SPICE name without a counterpart (name, kind)
inline constexpr int32_t kCardOnlyLevel = 2010540;   // another LEVEL than the kind's one (kind, level, level)
inline constexpr int32_t kCardKindNoModel = 2010541; // a kind with no model here (kind, the kind to write)
// A MOSFET parameter of other levels than the device's (name, level, the levels that use it).
inline constexpr int32_t kDevParOtherLevel = 2010543; // warning
// A second element or instance of a name already used in its circuit (name, line of the first).
inline constexpr int32_t kRdNameTwice = 2010542;

// Nonlinear device evaluation.
inline constexpr int32_t kDevTableRef = 2010195; // a reference outside its table (what, value)
// The device blocks of the Newton-Krylov solver.
inline constexpr int32_t kDevBlockShort =
    2010895; // caller's array shorter than the layout (array, held, needed)
// Device parameter records and their checks (each test report stays open; 1023 closes it).
inline constexpr int32_t kDevCheckFailed = 1023;     // the device's parameters failed (kind word, label)
inline constexpr int32_t kDevParPositive = 1024;     // must be greater than zero (name)
inline constexpr int32_t kDevParNonNegative = 1025;  // must not be negative (name)
inline constexpr int32_t kDevTempPositive = 1026;    // TJ or TNOM must be greater than zero (name)
inline constexpr int32_t kDevParAbove = 1027;        // exceeds its upper bound (name, bound)
inline constexpr int32_t kDevParOrder = 1028;        // two values in the wrong order (name, name)
inline constexpr int32_t kDevParNegative = 1029;     // must be negative (name)
inline constexpr int32_t kDevTableLong = 1147;       // tabulated device data too long (limit)
inline constexpr int32_t kDevCubicUnused = 1158;     // a cubic FET's unused values not left at -999
inline constexpr int32_t kDevValuesReplaced = 1164;  // parameter values out of range were replaced (warning)
inline constexpr int32_t kDevElementLoad = 1182;     // the device's element cannot be loaded (name)
inline constexpr int32_t kDevTempRepeat = 2019;      // TJ or TNOM not greater than zero, repeated (name)
inline constexpr int32_t kDevParNotFinite = 2010335; // parameter value not finite (name)
inline constexpr int32_t kDevParRange = 2010336;     // parameter outside its allowed range (name, limit)
inline constexpr int32_t kDevPnpLimitSign = 1153;    // pnp characteristic bound not negative (name)
inline constexpr int32_t kDevPnpLimitOrder = 1154;   // pnp characteristic bounds out of order (name, name)
inline constexpr int32_t kDevPolarityTwice = 1173;   // two polarity keywords on one transistor
// DC characteristic curves of the devices.
inline constexpr int32_t kIvNoRoutine = 1095; // no characteristic routine for the device's family (warning)
inline constexpr int32_t kIvFailed = 1096; // the device's characteristic left empty (element name; warning)
// The DC pre-analysis, its display file and the DC operating point.
inline constexpr int32_t kDspDeviceRecord = 1099; // a device's display-file record not written (name, device)
inline constexpr int32_t kDcPointStart = 1106;    // note: the DC operating point is being solved
inline constexpr int32_t kDcPointSolved = 1107;   // note: the DC operating point was solved
inline constexpr int32_t kUdmDcFailed = 1015067;  // warning: a user-defined device's DC curves failed (name)
inline constexpr int32_t kDspWriteFailed = 2010039; // warning: the display file not written (working file)
// --- matching-network synthesis
inline constexpr int32_t kSynInterpSingular = 222; // characteristic interpolation singular (warning)
inline constexpr int32_t kSynCountLimit = 223;     // element count above the structure's limit
inline constexpr int32_t kSynOddTotal = 224;       // a structure that needs an even element total
inline constexpr int32_t kSynInterpFailed = 225;   // gain function not interpolated: options again
inline constexpr int32_t kSynRootsFailed = 226;    // roots of the gain or reflection polynomial not found
inline constexpr int32_t kSynNoGain = 227;         // MIL or RIP before a gain function exists
inline constexpr int32_t kSynNotFactored = 228;    // MIL before the gain function was factored
inline constexpr int32_t kSynNothingSaved = 229;   // PRI or LIS with no saved network
inline constexpr int32_t kSynNoLoad = 230;         // SAV while the working network has no load
inline constexpr int32_t kSynNoParasiticCandidate = 231; // the parasitic's kind is not among the candidates
inline constexpr int32_t kSynNoCandidate = 232;          // the element named is not offered
inline constexpr int32_t kSynValueTooLarge = 233;        // typed element value too large (largest)
inline constexpr int32_t kSynValueTooSmall = 234;        // typed element value too small (smallest)
inline constexpr int32_t kSynNoPole = 235;               // no pole or zero for the element class still needed
inline constexpr int32_t kSynNothingExtracted = 236;     // REP with nothing extracted
inline constexpr int32_t kSynGbwNoSolution = 315;        // gain-bandwidth search failed (information)
inline constexpr int32_t kSynClassMissing = 237;         // no element of the parasitic's class ("lp"/"hp")
inline constexpr int32_t kSynNortonNoCandidate = 238;    // no like pair for a Norton transformation
inline constexpr int32_t kSynNortonOutOfReach = 239;     // the wanted termination is out of reach
inline constexpr int32_t kSynCannotSplit = 240;          // the element is no stub or lumped element
inline constexpr int32_t kSynNotAdjacent = 241;          // the elements are not adjacent (in order)
inline constexpr int32_t kSynNotIdentical = 242;         // the elements to combine are not identical
inline constexpr int32_t kSynNoExchange = 243;           // no identity exchanges the pair
inline constexpr int32_t kSynNoTransformation = 244;     // no identity transforms the pair
inline constexpr int32_t kSynTransformNotUseful = 245;   // a swap or fixed pair cannot move the load
inline constexpr int32_t kSynTerminationRange = 246;     // desired termination out of range (both ends)
inline constexpr int32_t kSynIndexRange = 247;      // network walk left its entries (routine, index, range)
inline constexpr int32_t kSynElementCode = 248;     // element code of no list (routine, word, ranges, code)
inline constexpr int32_t kSynTermination = 316;     // termination not above 0
inline constexpr int32_t kSynValueMisfit = 2010979; // a value the written circuit cannot hold (file, value)
inline constexpr int32_t kSynFileOpen = 2010315;    // circuit file cannot be opened (name; warning)
inline constexpr int32_t kSynNoAnswer = 2010316;    // no usable answer; the synthesis leaves (answers)
inline constexpr int32_t kSynFailed = 2010317;      // the synthesis ended on a failure status
// The structures the gain-bandwidth calculation refuses (counted elements, reason).
inline constexpr int32_t kSynGbwStructure = 2010435;
// A network list full: nothing of the element or network was added (entries).
inline constexpr int32_t kSynNetworkFull = 2010475;
// --- nonlinear device evaluation
inline constexpr int32_t kPrstFamily = 20590;      // a parasitic two-port asked of a family that has none
inline constexpr int32_t kPortTempConflict = 1212; // two given noise temperatures differ at a port (port)
inline constexpr int32_t kPrstPortEntry = 2010825; // device-port pair list entry beyond it (entry, count)
// --- harmonic-balance solver
inline constexpr int32_t kHbLinearSolve = 1102;     // linear subnetwork not solved at a line (frequency)
inline constexpr int32_t kHbSourceNoDcPath = 1103;  // source port without DC path to a device (port; warning)
inline constexpr int32_t kHbBiasNoDcPath = 2010464; // a bias element without DC path to a device (name)
inline constexpr int32_t kHbSweptSingularDc = 1105; // current-source block singular at DC
inline constexpr int32_t kHbSweptSingular = 1167;   // current-source block singular at a line
inline constexpr int32_t kHbProbeStore = 1196;      // node-voltage probe store not opened
inline constexpr int32_t kHbSizeLimit = 2010245;    // size outside the solver's limits (name, value, limit)
inline constexpr int32_t kHbGridFull = 1085;        // product grid of the Jacobian full (limit)
inline constexpr int32_t kHbBandedLarger = 1086;    // banded Jacobian storage above dense; 1000 follows
inline constexpr int32_t kHbSingularJacobian = 1088; // Newton Jacobian or a preconditioner block singular
inline constexpr int32_t kHbResidualCount = 1109;    // residual count differs from the unknowns; 1000 follows
inline constexpr int32_t kHbConditionFailed = 1183;  // condition estimate of the Newton Jacobian failed
inline constexpr int32_t kHbOutputUnavailable =
    1092; // an objective term's output is unavailable at the first iteration
// User-defined device elements and plug-in model devices in harmonic balance.
inline constexpr int32_t kUsrDevNumber = 1089; // user-subroutine number outside 1..16 (number, 16)
inline constexpr int32_t kUsrDevFailed = 1090; // a user device routine reported an error (number)
inline constexpr int32_t kUsrDevUnset = 1091;  // a required user routine output left unset (what; number)
inline constexpr int32_t kHbPluginNoSpectra =
    2010915; // plug-in device without its derivative spectra (device)
// Control options (the CTRL block, the host's options record) and the nonlinear run entry.
inline constexpr int32_t kCtrlNoKeyword = 1010389;       // a keyword option given no word (option)
inline constexpr int32_t kCtrlBadKeyword = 1010390;      // a word that is no keyword of the option (word)
inline constexpr int32_t kCtrlNotOnOff = 1010391;        // an on/off option given another word
inline constexpr int32_t kCtrlNotStored = 1010392;       // no room to store an option value
inline constexpr int32_t kCtrlNotAbove = 1010393;        // value not above its minimum (option, min)
inline constexpr int32_t kCtrlNotBelow = 1010394;        // value not below its maximum (option, max)
inline constexpr int32_t kCtrlBelowMin = 1010395;        // value below its minimum (option, min)
inline constexpr int32_t kCtrlAboveMax = 1010396;        // value above its maximum (option, max)
inline constexpr int32_t kCtrlOutsideHalfOpen = 1010397; // value outside (min, max] (option, min, max)
inline constexpr int32_t kCtrlOutsideClosed = 1010398;   // value outside [min, max] (option, min, max)
inline constexpr int32_t kCtrlNotFinite = 2010980;       // an option's value is no finite number (option)
inline constexpr int32_t kHbAboveTolerance = 1133;       // warning: a one-point run ended above hbtol
inline constexpr int32_t kSweepPointFailed = 1155; // warning: a sweep point failed after two were accepted
// warning: how far the run stopped from hbtol (iterations, error, error / hbtol, hbtol, maxiter)
inline constexpr int32_t kHbStoppedAboveTol = 2010970;
// warning: a line stopped above hbreltol (iterations, line, port, off, off / hbreltol, hbreltol, maxiter)
inline constexpr int32_t kHbLinesAboveRelTol = 2010971;
// warning: the error norm stopped above hbtol short of maxiter (iterations, error, error / hbtol, hbtol)
inline constexpr int32_t kHbStoppedNotReduced = 2010201;
inline constexpr int32_t kOscStoppedNotReduced = 2010465;  // the same of an oscillator (frequency first)
inline constexpr int32_t kHbReachedThroughDrive = 2010519; // note: the first point reached through its drive
// note: the drive steps did not reach the first point (solves, the first level that converged)
inline constexpr int32_t kHbDriveStepsFailed = 2010520;
// warning: the plan's highest-order lines carry more than 1e-3 of a port's largest line (port, plan,
// share); ...AtCap: one more order would need more than 31 lines (port, lines, plan, share)
inline constexpr int32_t kHbPlanTruncated = 2010521;
inline constexpr int32_t kHbPlanTruncatedAtCap = 2010522;
// warning: as kHbPlanTruncated, with the order at which a one-tone plan's lines, falling with the
// power of the order they fall with over its upper orders, would carry less than 1e-3 (port, order, plan,
// share, power of the fall)
inline constexpr int32_t kHbPlanTruncatedOrder = 2010305;
// warning: a line stopped above hbreltol short of maxiter (iterations, line, port, off, off / hbreltol,
// hbreltol)
inline constexpr int32_t kHbLinesNotSettled = 2010202;
inline constexpr int32_t kSweepStoppedUnconverged = 2010203; // warning: a sweep ended early (accepted points)
// Where a sweep stopped early and how its last calculation ended (point, values; iterations, error
// norm, its ratio to hbtol, hbtol[, maxiter]), and the stored points off the requested values (count,
// stored, list) and the requested points left out (count, list); warnings.
inline constexpr int32_t kSweepStopPointAtLimit = 2010497;
inline constexpr int32_t kSweepStopPointNotReduced = 2010498;
inline constexpr int32_t kSweepStopPointFailed = 2010499;
// A sweep cut short by its point limit (option maxnstep): the limit, stored points, last point,
// the sweep's end and the largest limit; at the largest limit (limit, last point, end).
inline constexpr int32_t kSweepPointLimit = 2010462;
inline constexpr int32_t kSweepPointLimitMost = 2010463;
inline constexpr int32_t kSweepPointsOffGrid = 2010500;
inline constexpr int32_t kSweepPointsLeftOut = 2010501;
// A goal-block line of a nonlinear file that begins with neither a circuit nor a goal word (word).
inline constexpr int32_t kGoalLineNamesNoCircuit = 2010502;
// warning: a linearised analysis leaves out an RF source (port, harmonic indices)
inline constexpr int32_t kSrcLinearisedLeftOut = 2010204;
// Options given in a way that leaves their value in doubt (at their field, or by the run).
inline constexpr int32_t kRecordFlagNotOnOff = 2010214; // a record switch not 0 or 1 (name, value)
inline constexpr int32_t kCtrlExtraFields = 2010215;    // a field after a CTRL value (field, option)
inline constexpr int32_t kCtrlSetAgain = 2010216;       // warning: a CTRL option set again (option, line)

// Nonlinear records of the compiled circuit (each closed by kStepAbandoned), the spectrum plan and
// the sampling plan.
inline constexpr int32_t kNlBiasPortBeyond = 1033; // bias port beyond the HB port count (port, total)
inline constexpr int32_t kNvarSubEntry = 1034;     // NVAR sub-entry beyond its entry's count
inline constexpr int32_t kNoutMissing = 1035;      // no NOUT record
inline constexpr int32_t kNoutEntry = 1036;        // NOUT entry beyond the count
inline constexpr int32_t kNoutTermPort = 1037;     // port beyond the NOUT terminations
inline constexpr int32_t kNoptGoal = 1038;         // goal beyond the NOPT goal count
inline constexpr int32_t kNoptItem = 1039;         // item beyond the goal's item count
inline constexpr int32_t kNoptCondItem = 1040;     // condition item beyond the goal's item count
inline constexpr int32_t kNoptMissing = 1041;      // no NOPT record
inline constexpr int32_t kNoptFewResponses = 1042; // goal 1 has fewer response items
inline constexpr int32_t kNoptRespItem = 1043;     // response item beyond the goal's item count
inline constexpr int32_t kNoptTermPort = 1044;     // port beyond the NOPT terminations
inline constexpr int32_t kHbUnknownType = 1050;    // unknown analysis type (closed by 1000)
inline constexpr int32_t kHbOptionRange = 1051;    // option outside its range (name, low, high)
inline constexpr int32_t kHbIStopRange = 1052;     // istop other than 0 or 1 (name)
inline constexpr int32_t kHbImdOrder = 1053;       // intermodulation order below its minimum (minimum)
inline constexpr int32_t kHbGainNoSource =
    1054; // gain or return loss without a source (quantity, line, port)
inline constexpr int32_t kHbTooManyGoals = 1055;   // goals past the table (12)
inline constexpr int32_t kHbTooManyOutputs = 1056; // outputs past the table (6)
inline constexpr int32_t kHbOutPort = 1057;        // output port out of range (definition, ports)
inline constexpr int32_t kHbOutLine = 1058;        // output line absent (definition)
inline constexpr int32_t kHbOutPort2 = 1059;       // output second port out of range (definition, port)
inline constexpr int32_t kHbOutLine2 = 1060;       // output second line absent (definition)
inline constexpr int32_t kHbOutEffDb = 1061;       // efficiency asked in dB (definition)
inline constexpr int32_t kHbTooManySweeps = 1065;  // sweep entries past the table (limit)
inline constexpr int32_t kHbOscWrongType = 1129;   // oscillator analysis of a non-oscillator type
inline constexpr int32_t kHbOscTypeNoOsc = 1130;   // oscillator type without oscillator analysis
inline constexpr int32_t kHbOscNoiseType = 1157;   // oscillator noise analysis of a type other than 15
inline constexpr int32_t kHbNoiseImd = 1159;       // noise analysis of the intermodulation type
inline constexpr int32_t kHbMixerType = 1161;      // small-signal mixer analysis of the wrong type
inline constexpr int32_t kHbNoiseSidebands = 1162; // multi-tone noise analysis with a sideband count not 1
inline constexpr int32_t kHbMixerSidebands = 1163; // small-signal mixer analysis with a sideband count not 1
inline constexpr int32_t kHbOscLinearised = 1169;  // oscillator and linearised analysis together
// oscillator search
inline constexpr int32_t kOscNoOscillation = 1135;    // no oscillation found, no sweep ran (fLow, fHigh)
inline constexpr int32_t kOscSolveFailed = 1136;      // the search's solves fail (frequency)
inline constexpr int32_t kOscRefAmplitude = 1184;     // reference fundamental amplitude out of range
inline constexpr int32_t kOscRefAmplitudePrev = 1185; // ... with a previous solution loaded
inline constexpr int32_t kOscNoBracket = 1208;        // no oscillation found in the swept range (fLow, fHigh)
inline constexpr int32_t kOscFoundOutsideRange = 2010516; // warning: found outside the range (range, f)
inline constexpr int32_t kOscNoGain = 2010517; // note: no gain anywhere in the swept band (fLow, fHigh)
inline constexpr int32_t kOscGainNoBracket = 2010518; // note: gain without a bracket (gain fLow, fHigh)
// note: the search lost the oscillation after a bracket from every probe amplitude (amplitudes, frequency)
inline constexpr int32_t kOscLostAfterBracket = 2010306;
// warning: the search's frequency scan stopped at its point limit (limit, frequency, end, largest)
inline constexpr int32_t kOscScanPointLimit = 2010467;
// warning: the oscillation found is not a stable limit cycle (frequency, the growing mode's frequency,
// its harmonic, its multiplier per period)
inline constexpr int32_t kOscNotStable = 2010320;
// warning: no stable oscillation elsewhere in the range; the unstable one kept (frequency, mode frequency,
// multiplier)
inline constexpr int32_t kOscUnstableKept = 2010321;
// note: the search went on and found a stable oscillation (frequency)
inline constexpr int32_t kOscStableFoundFurther = 2010322;
inline constexpr int32_t kHbLinearisedOptim = 1187; // linearised analysis with an optimisation
inline constexpr int32_t kHbNyquistNoSweep = 1191;  // Nyquist stability without a swept tone (tones)
inline constexpr int32_t kHbTooManySamples = 1062;  // sample count above its limit (count, 16000)
inline constexpr int32_t kHbTooManyLines = 1063;    // line count above its limit (count, limit)
inline constexpr int32_t kHbPlanTooLarge =
    2010187; // the same at the HARM or INTM item (plan, count, limit, plan that fits, its count)
inline constexpr int32_t kHbCoincidentSwept = 1064; // coincident lines while a tone is swept
inline constexpr int32_t kToneCounts = 1081;        // tone frequency counts disagree
inline constexpr int32_t kToneListLong = 1082;      // tone list too long (tone, 1001)
inline constexpr int32_t kToneNegative = 1083;      // negative tone frequency (tone)
inline constexpr int32_t kNvarDupEntry = 1084;      // NVAR sub-entry to compare beyond the count
inline constexpr int32_t kNoiseNoTone2 = 1148;      // noise analysis without a second tone record
inline constexpr int32_t kTermMismatch = 1197;      // warning: NOUT and NOPT terminations differ (port)
inline constexpr int32_t kPrevSolMismatch = 1211;   // warning: previous-solution entries ignored
inline constexpr int32_t kRfEntriesFull = 1013;     // RF spectral entries past the table (limit)

// The start state of a harmonic-balance run and the variables file.
inline constexpr int32_t kNvarDuplicate = 1021;  // NVAR entry given twice (element, indices)
inline constexpr int32_t kNvarNoLine = 1022;     // NVAR entry on no spectral line (element, indices)
inline constexpr int32_t kVarFileMissing = 1118; // warning: no variables file (name)
inline constexpr int32_t kVarFileNoEnd = 1119;   // variables file ends before "end" (name)
inline constexpr int32_t kVarFileLine = 1120;    // variables-file line unusable (line number)
inline constexpr int32_t kVarFileDcLimit = 1121; // DC value outside its limits (which limit, state)
inline constexpr int32_t kVarFileKind = 1122;    // kind other than fix or opt (line number)
inline constexpr int32_t kNvarDevice = 2010845;  // NVAR entry outside the devices (device, voltage)

// The harmonic-balance unknowns and the large-signal sources.
inline constexpr int32_t kUsrDevUnreadable = 1002; // user-defined device element unreadable (closed by 1000)
inline constexpr int32_t kUsrDevRoutine = 1003;    // user-subroutine number outside 1..limit (limit)
inline constexpr int32_t kUsrDevEmptySlot = 2010172; // dev element naming an empty routine slot (name, slot)
inline constexpr int32_t kUsrDevSwitches = 1004;     // both exclusive switches of a user-defined device
inline constexpr int32_t kUsrDevDelay = 1005;        // negative delay of a user-defined state (state)
inline constexpr int32_t kAuxPortLinked = 1006;      // auxiliary port on a built-in state (closed by 1000)
inline constexpr int32_t kSrcPortRange = 1007;       // source port outside the ports (port, terminated)
inline constexpr int32_t kSrcNoLine = 1008;          // RF source on no spectral line (port)
inline constexpr int32_t kSrcTwoAtPort = 1009;       // a DC and an RF source, or two DC sources (port)
inline constexpr int32_t kSrcDcFull = 1010;          // more DC-line sources than the table (limit)
inline constexpr int32_t kSrcNegative = 1015;        // negative source level (port)
inline constexpr int32_t kSrcLimitsOrder = 1016;     // upper limit not above the lower (port)
inline constexpr int32_t kSrcOutsideLimits = 1017;   // source value outside its limits (port)
inline constexpr int32_t kSrcCoincident = 1019;      // warning: RF sources on one line (the indices)
inline constexpr int32_t kSrcKindClash = 1166;       // current and voltage sources at one port (port)
inline constexpr int32_t kUsrDevNoise = 1175;        // noise analysis with user-defined devices
inline constexpr int32_t kUsrDevMixer = 1176;        // small-signal mixer with user-defined devices
inline constexpr int32_t kUsrDevLinearised = 1177;   // linearised analysis with user-defined devices
inline constexpr int32_t kSrcSweepLengths = 1186;    // swept source lists of different lengths
inline constexpr int32_t kStabSweepBoth = 1192;      // stability: swept tone and swept source together
inline constexpr int32_t kStabSweepTwo = 1193;       // stability: two or more swept sources
inline constexpr int32_t kStabSweepNone = 1194;      // stability: nothing swept
inline constexpr int32_t kStabNyquistSource = 1195;  // Nyquist stability with a swept source
inline constexpr int32_t kSrcModulatedMany = 1198;   // modulated source with two or more RF sources
inline constexpr int32_t kNlGoalNoSource = 1172;     // NOPT goal condition on a source not in the circuit
inline constexpr int32_t kStabSwitchEarly = 1189;   // stability: switch refused in the first ten steps (step)
inline constexpr int32_t kStabSwitchRefused = 1190; // stability: switch refused later (step, previous step)
inline constexpr int32_t kSrcNoResistance = 2010655;    // power level at a port without resistance (port)
inline constexpr int32_t kNlRecordUnreadable = 2010355; // record read outside the array (code, position)

// Robust file handling of a run.
inline constexpr int32_t kAppendRefused = 2010167;   // append file with a second name or not regular (name)
inline constexpr int32_t kWriteFailed = 2010168;     // a write to a file of the run failed (name, reason)
inline constexpr int32_t kRepeatedWarning = 2010169; // one warning given for many lines (count)

// The Newton-Krylov preconditioner.
inline constexpr int32_t kPrecondStates = 2010170; // device states do not fill the blocks (device)

// The harmonic-balance results file.
inline constexpr int32_t kResultsElementMissing = 2010615; // circuit element of the description (circuit)
inline constexpr int32_t kResultsCountBeyond = 2010616;    // count beyond its table (name, value, limit)
inline constexpr int32_t kResultsFileBusy = 2010978;       // another run is writing the results file (name)

// The harmonic-balance point solve.
inline constexpr int32_t kHbStartOverflow = 1112; // the start point's objective is beyond 1e48
inline constexpr int32_t kHbStatePolish = 1113;   // information: a state-only solve follows the goals

// The harmonic-balance run controller.
inline constexpr int32_t kTooManyPoints = 1114;   // a sweep past the solution path's rows (count, 1001)
inline constexpr int32_t kPathOptSlots = 2010146; // optimised values past the path's slots (count, 4)

// The harmonic-balance text report.
inline constexpr int32_t kReportCountBeyond = 2010795; // count beyond its arrays (table, count, value, limit)

// Device noise sources of the harmonic-balance noise pass.
inline constexpr int32_t kNoiseTableRefused = 2010181; // malformed noise table of a device (device)
inline constexpr int32_t kNoiseStoreShort = 2010182;   // noise store too small for a device's block (device)

// The harmonic-balance noise and small-signal mixer analysis.
inline constexpr int32_t kNoiseToneRange = 1188; // second tone beyond the sidebands (f1, f2)
inline constexpr int32_t kNoiseSidebandOutside =
    2010197;                                            // warning: row's frequency off the sidebands (row, f)
inline constexpr int32_t kNoiseConvSingular = 2010198;  // singular conversion matrix (row or 0)
inline constexpr int32_t kNoiseZeroReference = 2010199; // warning: unusable determinant reference
inline constexpr int32_t kNoiseWorkShort = 2010200;     // work array of the pass too short (name, need, have)
inline constexpr int32_t kNoiseRowTwoTones = 2010950;   // one-tone noise row in a two-tone plan (entry)
inline constexpr int32_t kNoiseRowOneTone = 2010951;    // mixer noise row in a one-tone plan (entry)
inline constexpr int32_t kNoiseNotConverged = 2010476;  // warning: noise row of an unconverged point
inline constexpr int32_t kNoutRowNotComputed = 2010477; // warning: a NOUT row this run leaves out

// Mistakes of a circuit file named with what was meant, and group delay without its pairs.
inline constexpr int32_t kRdUnknownNameNear = 2010988; // code 5, with a correction (word, nearest)
inline constexpr int32_t kRdStrayLineNear = 2010989;   // code 1, with a correction (word, nearest)
inline constexpr int32_t kRdSpiceLine = 2010190; // a SPICE dot-line (its word, what a circuit file writes)
inline constexpr int32_t kRdNotAParam = 2010990; // no parameter of the element (word, keyword)
inline constexpr int32_t kRdNotAParamNear = 2010991; // the same, with a correction (word, keyword, nearest)
inline constexpr int32_t kRdItemUndefined =
    2010188; // a bare name no item of the file has, where an element takes one (word, keyword, word)
inline constexpr int32_t kRdItemUndefinedNear =
    2010189;                                         // the same, with the nearest item (word, keyword, item)
inline constexpr int32_t kRdUnitApart = 2010992;     // a unit apart from its number (unit)
inline constexpr int32_t kRdRequiredParam = 2010993; // a required parameter missing (name, keyword)
inline constexpr int32_t kReqGdNoPairs = 2010994;    // group delay without group-delay pairs (i, j, i, j)

// Mistakes of a circuit file said with what went wrong where the older messages named several causes.
inline constexpr int32_t kRdBlockNotEnded = 2010356;  // a block keyword inside a block (open keyword, line)
inline constexpr int32_t kNlSweepZeroStep = 2010357;  // a swept source with a step of 0
inline constexpr int32_t kNlExpSweepLimits = 2010358; // an exponential sweep's start, stop or point count
inline constexpr int32_t kNlOutputPortPair =
    2010359;                                       // a two-port NOUT output without two port digits (keyword)
inline constexpr int32_t kNlOutputPort = 2010360;  // a NOUT output without its port number (keyword)
inline constexpr int32_t kExprEndsEarly = 2010361; // an expression that ends before it is complete (length)
inline constexpr int32_t kRdEndFields = 2010362;   // fields after a block's "end"
inline constexpr int32_t kNlSweepStepAway = 2010363; // a swept source's step leads away from its stop
// The units of a circuit file's numbers: a suffix of another quantity, a SPICE scale letter, a
// temperature that reads like Celsius
inline constexpr int32_t kRdUnitQuantity =
    2010337; // (suffix, its quantity, subject, quantity, suffixes, base)
inline constexpr int32_t kRdUnitPlainNumber =
    2010338;                                         // a suffix on a plain number (suffix, quantity, subject)
inline constexpr int32_t kRdUnitPerLength = 2010339; // (suffix, quantity, subject, per-length suffixes)
inline constexpr int32_t kRdCelsiusHabit = 2010340;  // a temperature below 200 K (as written, K, lead, lead)
inline constexpr int32_t kRdScaleLetter = 2010341;   // a SPICE scale letter (word, letters, instead)
// Named values of another quantity than their use, and the words of a tuning definition's refusal
inline constexpr int32_t kRdNamedUnitQuantity =
    2010221; // (name, line, as written, its quantity, subject, quantity, suffixes, base)
inline constexpr int32_t kRdNamedUnitPlain =
    2010222; // on a plain number (name, line, written, quantity, subject)
inline constexpr int32_t kRdGoalTableUnitQuantity =
    2010183; // a goal table's value (table, line, as written, its quantity, goal, quantity, suffixes, base)
inline constexpr int32_t kRdGoalTableUnitPlain =
    2010184; // of a goal of plain numbers (table, line, written, quantity, goal)
inline constexpr int32_t kRdComplexGoalTableUnitQuantity =
    2010185; // a complex goal's table (table, line, written, its quantity, goal, quantity, value, suffixes,
             // base)
inline constexpr int32_t kRdComplexGoalTableUnitPlain =
    2010186; // a value a complex goal reads as a plain number (table, line, written, quantity, goal, value)
inline constexpr int32_t kTuneDefFields = 2010223; // a tuning value of another field count (text, fields)
inline constexpr int32_t kTuneDefNotNumber =
    2010224; // a tuning value field that is no plain number (text, role)
inline constexpr int32_t kTuneDefPercent = 2010225;     // a sweep's fourth field other than % (text)
inline constexpr int32_t kTuneDefSweep = 2010226;       // a sweep that does not reach its stop (text)
inline constexpr int32_t kTuneDefNoValue = 2010227;     // a parameter without a value of its own (name, line)
inline constexpr int32_t kTuneDefNoLine = 2010228;      // a line with nothing to tune (line, lines)
inline constexpr int32_t kTuneDefNoParam = 2010229;     // no parameter of the name on the line (name, line)
inline constexpr int32_t kLinOutNoAnswer = 2010230;     // a console answer the question does not take (text)
inline constexpr int32_t kOptNoGoalsHere = 2010231;     // an optimisation of a file without goals
inline constexpr int32_t kOptNoVariablesHere = 2010232; // an optimisation of a file without ? values
inline constexpr int32_t kRdUnknownSuffix =
    2010233; // a number with a suffix of none of ours (word, suffix, instead)
inline constexpr int32_t kRdNoSuchValue =
    2010234; // a word that is neither a number nor a named value (word, word)
inline constexpr int32_t kRdNoPortLine = 2010235; // a circuit block without its port line (keyword, line)
inline constexpr int32_t kRdPortLineNotLast = 2010236; // lines between the port line and "end" (port line)
inline constexpr int32_t kRdNodesBeyond =
    2010237; // a node field beyond an element's nodes (word, keyword, nodes)
inline constexpr int32_t kRdStepBelowStop =
    2010238; // a STEP step below 1e-6 of the stop (text, Hz, stop Hz, text)
inline constexpr int32_t kNlPortBeyond = 2010239; // a port beyond the circuit's ports (port, ports, ports)
inline constexpr int32_t kNlOutputNear = 2010240; // an output keyword near a known one (word, nearest)
inline constexpr int32_t kExprFunctionNear = 2010241; // a misspelt function of an expression (name, nearest)
inline constexpr int32_t kElabUnknownsAt = 2010242;   // a device beyond the unknowns' limit (unknowns, limit)
// Messages that say what to do: a substrate value's range, a data file's path and the system's
// reason, a word near a known one, an output line's words, a file without a FREQ block, a port
// beyond a circuit's ports
inline constexpr int32_t kRdSubstrateBound = 2010342;  // (keyword, value, keyword, range)
inline constexpr int32_t kRdDataFileMissing = 2010343; // (file as named, reason, path looked at)
inline constexpr int32_t kRdWordNear = 2010344;        // a word near a known one (word, nearest)
inline constexpr int32_t kOutWordUnknown = 2010345;    // (word, circuits with ports)
inline constexpr int32_t kRdNoFreqBlock = 2010346;     // the file has no FREQ block
inline constexpr int32_t kReqPortBeyond = 2010347;     // (circuit, ports, port asked, ports)
inline constexpr int32_t kNoptBlockMissing = 2010348;  // an optimisation (kind 4) of a file without NOPT
inline constexpr int32_t kRdLayerThickness = 2010349;  // code 285: a word where a layer's thickness is due

// The element-line limit of a circuit file, named for what it counts.
inline constexpr int32_t kRdTooManyElementLines = 2010456; // element lines of the whole file (limit)
// Responses that do not exist at a point: one warning per response, circuit and reason (response,
// circuit, first frequency in Hz, frequencies without a value, frequencies asked).
inline constexpr int32_t kRespNoEntry = 2010457;        // the port relations do not fix the entry
inline constexpr int32_t kRespNoTransmission = 2010458; // S12 S21 = 0
inline constexpr int32_t kRespNoGain = 2010459;         // a gain that would be negative or infinite
inline constexpr int32_t kRespNoMatch = 2010460;        // no simultaneous match
inline constexpr int32_t kRespNoFiniteValue = 2010461;  // the formula has no finite value
// Response expressions: points without a value and finite values among the markers (the response
// and its circuit, the first point, how many points of how many); a goal band no analysed
// frequency lies in (the band's line, the analysed frequencies nearest to it).
inline constexpr int32_t kExprNoValue = 2010300;     // points an expression gives no value
inline constexpr int32_t kExprLargeValue = 2010301;  // a finite value at or beyond 1e36 (and its size)
inline constexpr int32_t kGoalNotAnalysed = 2010302; // a goal band that holds no analysed frequency
inline constexpr int32_t kMmlNoObjective = 2010303;  // a minimax run without deviations to minimise
// Counts out of their range (at their field); CITI files: the rows their counts announce
inline constexpr int32_t kCountRange = 2010576;     // a count not from 1 to the limit (field, limit)
inline constexpr int32_t kCitiFewRows = 2010577;    // an array ending early (array, rows, values)
inline constexpr int32_t kCitiManyRows = 2010578;   // a row past the variable's values (array, row, values)
inline constexpr int32_t kCitiNoArray = 2010579;    // a BEGIN with no array left (arrays)
inline constexpr int32_t kCitiFewValues = 2010580;  // a variable list ending early (values, count)
inline constexpr int32_t kCitiManyValues = 2010581; // a variable list value past its count (value, count)
inline constexpr int32_t kCitiSegCount = 2010582;   // a SEG count other than the VAR count (field, count)
inline constexpr int32_t kCitiUnfilled = 2010583;   // a DATA array no BEGIN block fills (array)
// CITI files: the matrix entries their DATA names give, and files cut inside a block
inline constexpr int32_t kCitiBadIndex = 2010205;  // a DATA name that is no S[i,j] (name, most ports)
inline constexpr int32_t kCitiTwice = 2010206;     // an entry named twice (name, row, column, first line)
inline constexpr int32_t kCitiOutside = 2010207;   // an entry outside the matrix (name, ports, arrays)
inline constexpr int32_t kCitiCutArray = 2010208;  // the file ends inside a BEGIN block (array, rows, values)
inline constexpr int32_t kCitiCutList = 2010209;   // the file ends inside the variable list (values, count)
inline constexpr int32_t kCitiNoValues = 2010210;  // a variable no SEG line or list gives values (name)
inline constexpr int32_t kCitiBeforeVar = 2010211; // a SEG or BEGIN line before the VAR line (keyword)
inline constexpr int32_t kCitiSecondVar = 2010212; // a second VAR line (first variable, its line)
// Two-port exchange files: the option line and the port count of the name (each at its place)
inline constexpr int32_t kTouchstoneOptionWord = 2010584;   // a word the option line does not hold (word)
inline constexpr int32_t kTouchstoneOptionTwice = 2010585;  // an option given twice (word, what it sets)
inline constexpr int32_t kTouchstoneHybrid = 2010586;       // H or G parameters (word)
inline constexpr int32_t kTouchstoneNoReference = 2010587;  // R without its value
inline constexpr int32_t kTouchstoneBadReference = 2010588; // R not finite or not above 0 (value)
inline constexpr int32_t kTouchstonePortsOfName =
    2010589; // rows of another port count (ports, fields, fields)
// CTRL options: whole numbers and the nearest option name
inline constexpr int32_t kCtrlNotWhole =
    2010590;                                  // an integer option with a fraction or beyond int (name, value)
inline constexpr int32_t kCtrlNear = 2010591; // no option of this name; the nearest one (name, nearest)
// Messages that tell what is wrong: a kind mark after a number, a step away from the stop, a
// routine line without a subject; the line program's sweeps and repeated keywords
inline constexpr int32_t kRdKindMark = 2010592; // a kind-marking suffix a parameter does not take (suffix)
inline constexpr int32_t kRdFreqStepAway = 2010593;   // a FREQ step that leads away from the stop
inline constexpr int32_t kRoutineOnlyLine = 2010594;  // routine-name line without a subject (routine)
inline constexpr int32_t kLineStepNotAbove = 2010595; // a sweep step not above 0 (keyword, value)
inline constexpr int32_t kLineStopNotAbove = 2010596; // a sweep stop not above its start (keyword, value)
inline constexpr int32_t kLineKeywordTwice = 2010597; // a keyword given twice on one line (keyword)
// The line media's own models used outside their ranges, and pairs in the wrong order
inline constexpr int32_t kLineModelOutside =
    2010396; // a medium's model outside its range (figure, model, range, where)
inline constexpr int32_t kLineModelBeyond =
    2010397; // a medium's model too far outside for a valid figure (same)
inline constexpr int32_t kLineEvenBelowOdd =
    2010398; // a pair's even-mode impedance below its odd-mode one (model, ZE, ZO)
inline constexpr int32_t kLineSolverUnsettled = 2010399; // the field solver's figures did not settle
inline constexpr int32_t kLineModelInaccurate =
    2010304; // a model used where it was measured less accurate (figure, model, accuracy, region, where,
             // error, instead)

// The line calculator's ends: a printed document that computed nothing, a coupler dialogue left
// without its answers
inline constexpr int32_t kGuiPrintNothingRun = 2010364; // the document leaves empty what a run needs (fields)
inline constexpr int32_t kLngAnswerMissing = 2010365;   // a dialogue question without an answer (question)
inline constexpr int32_t kLngDeckEndsInDialogue = 2010366; // answer lines that no END ran (count)
// Two-port figures: a circuit of another port count, a two-port that transmits nothing forward,
// an entry of 0 whose phase a group delay would need (response, circuit, ...)
inline constexpr int32_t kReqNeedsTwoPort =
    2010269; // a two-port figure of an n-port (response, circuit, ports)
inline constexpr int32_t kRespNoForward = 2010270; // S21 = 0: no noise figure (as kRespNoEntry)
inline constexpr int32_t kRespNoPhase = 2010271;   // Sij = 0: no group delay (as kRespNoEntry)
inline constexpr int32_t kOutNeedsTwoPort =
    2010272; // an OUT table of two-port figures (table, circuit, ports)
inline constexpr int32_t kXvUndetermined =
    2010273; // a results file's port matrix fixes no such form (name, circuit)
// Ideal parts that determine no port relation of their circuit (circuit, repeated relations,
// currents alike)
inline constexpr int32_t kIdealPartsUndetermined = 2010254;
// Data files read by what they declare: Touchstone rows of another length than their place, CITI
// variables that are no frequency
inline constexpr int32_t kTouchstoneRowLength = 2010148; // a row of 1 port (fields, ports, fields)
inline constexpr int32_t kTouchstoneTwoPortRowLength =
    2010149; // a two-port row of no point or noise (fields)
inline constexpr int32_t kTouchstoneLineLength =
    2010150; // a line of a point of 3+ ports (fields, n, first, others, lines)
inline constexpr int32_t kTouchstonePointCut = 2010151;        // a point of 3+ ports cut short (lines, ports)
inline constexpr int32_t kTouchstonePointAfterNoise = 2010152; // a two-port point after the noise rows
inline constexpr int32_t kTouchstoneNoPortCount = 2010153;     // a first row that begins no point (fields)
inline constexpr int32_t kCitiNotFrequency = 2010154;          // a VAR that is no frequency (name)
// Files a run reads beside its circuit, with the reason one is not read
inline constexpr int32_t kVarFileUnreadable = 2010155; // warning: the variables file unread (name, reason)
// Numbers of a response expression beyond what they can be
inline constexpr int32_t kExprNumberRange = 2010156; // a port or index beyond an int (as written)
// An output of a results file that has no row at some of its points
inline constexpr int32_t kXvNoOutputRow =
    2010157; // warning: the output's points without a row (name, circuit)
// A voltage or current asked of a linear analysis, which keeps none (the name asked of)
inline constexpr int32_t kReqNoQuantityLinear = 2010158;
// Figures without a value at some points: of a results file (name, circuit), of the noise analysis
// (output, keyword, circuit, point, frequency)
inline constexpr int32_t kXvNoForward = 2010255;     // a noise figure of a two-port transmitting nothing
inline constexpr int32_t kXvNoFiniteValue = 2010256; // a figure whose closed form is 0/0 or infinite
inline constexpr int32_t kNoiseNoTransmission =
    2010257;                                        // warning: a noise figure whose input reaches nothing
inline constexpr int32_t kNoiseNoCarrier = 2010258; // warning: a one-tone row of a carrier of 0
// The optimum source of a two-port that adds no noise (as kRespNoEntry; name and circuit in a
// results file)
inline constexpr int32_t kRespNoiseless = 2010259;
inline constexpr int32_t kXvNoiseless = 2010260;

// Suspended stripline: the box given lies outside the widths its solver takes, and the figures are
// those of another box (the box given, the box used)
inline constexpr int32_t kSsBoxReset = 2010328;
// A synthesis did not reach its target; the nearest figure its search found and where (target,
// nearest, the dimension that gave it)
inline constexpr int32_t kLineSynthesisNearest = 2010329;
// Slotline: air above or below the substrate beyond what the solver takes, computed as that (the
// field, the air given, the air used)
inline constexpr int32_t kSlotAirLimited = 2010330;
// Slotline: the substrate and the air below it guide a mode of the box above the one the solver
// found, which is not the slot's (that mode's Keff, the Keff found)
inline constexpr int32_t kSlotBoxRegionMode = 2010331;
// Slotline: a wave across the box's height lies above the slot's mode, which is not the box's
// dominant one (that wave's Keff, the Keff shown)
inline constexpr int32_t kSlotHeightMode = 2010323;
// Coupled-strip synthesis: the targets need strips or a gap narrower than the model takes (the
// least W and S as a share of B)
inline constexpr int32_t kSlCopSynBeyondRange = 2010332;

} // namespace common::msgkey
