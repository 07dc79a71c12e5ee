// Command numbers of the program's menus and toolbar. They identify the actions of the main
// frame (QAction::data) so that forms and tests can reach a command by its number.
#pragma once

namespace kez::cmd {

inline constexpr int kFileNew = 57600;
inline constexpr int kFileOpen = 57601;
inline constexpr int kFileClose = 57602;
inline constexpr int kFileSave = 57603;
inline constexpr int kFileSaveAs = 57604;
inline constexpr int kFilePrintSetup = 57606;
inline constexpr int kFilePrint = 57607;
inline constexpr int kFilePrintDirect = 57608;
inline constexpr int kFilePrintPreview = 57609;
inline constexpr int kFileMru1 = 57616;
inline constexpr int kAppExit = 57665;
inline constexpr int kAppAbout = 57664;
inline constexpr int kHelpTopics = 57667;
inline constexpr int kContextHelp = 57669;
inline constexpr int kWindowNew = 57648;
inline constexpr int kWindowCascade = 57650;
inline constexpr int kWindowTile = 57651;
inline constexpr int kViewToolbar = 59392;
inline constexpr int kViewStatusBar = 59393;
inline constexpr int kEditReset = 32771;
inline constexpr int kMicrostripSingle = 32801;
inline constexpr int kMicrostripCpl = 32802;
inline constexpr int kStriplineSingle = 32804;
inline constexpr int kStriplineCpl = 32805;
inline constexpr int kCoaxialCable = 32846;
inline constexpr int kSaveOutputAsText = 32848;
inline constexpr int kExportKez = 32849;
inline constexpr int kExportSubstrate = 32850;
inline constexpr int kSetSubstrateName = 32851;
inline constexpr int kWeb = 32852;

} // namespace kez::cmd
