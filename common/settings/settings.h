// The per-user settings file and small system helpers: the settings path and its "qjenv"
// section, environment settings for data-file lookup, the date text and the clock, text/binary
// file probing, the console "!" shell escape, the device-library probe and IExp10.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace common {

// The longest settings value used as a path; a longer value counts as absent (with a one-time
// notice on stderr naming the key), never cut.
inline constexpr std::size_t kMaxSettingText = 260;

// The settings file: in the "Home Dir" of the registry stand-in (empty: the stand-in's config
// directory), the executable's base name plus ".ini", matched case-blind against the files there
// (a new file gets the exact name); "ORV85.INI" when the executable's path is unknown.
// Empty when no home directory is known (then there are no settings).
std::string settings_file_path();
// The value of key in section "qjenv" (case-blind); empty when absent. The path is worked out
// anew at each call.
std::string settings_get(std::string_view key);
// The value (at most kMaxSettingText characters) as one int per character and a 0; returns the
// number of characters (0 when absent or too long). Cut to fit chars.
int32_t settings_get_ichr(std::string_view key, std::span<int32_t> chars);
// Blank-pads result (its size; 260 is the intended size), then stores the value of the setting
// named by the blank-padded name. A value longer than result (or than kMaxSettingText) counts as
// absent, with the one-time notice.
void GetEnvSet(std::string_view name, std::span<char> result);
// The scratch file name "qbTEMP" as one int per character and a 0.
void temp_key_ichr(std::span<int32_t> chars);
// The current local date and time as the 25-character ctime text ("Sat Dec 12 18:00:35 2026\n").
std::string cdate_text();
// flag 1: stores the current time as the start and returns 0; otherwise whole seconds since the start.
double clock_seconds(int32_t flag);
// 0 when the file cannot be opened (or is a directory), 2 when one of its first 1000 bytes is above
// 127, else 1.
int32_t file_text_kind(std::string_view fileName);
// Runs the trimmed text with /bin/sh -c and waits for it; returns 0 when it ran, 1 (refused) when
// standard input is not a terminal or the command is blank or cannot be started.
int32_t ShellCmd(std::string_view text);
// Probes a device library: status 29 when it cannot be opened, else 0; encrypted 1 when its second
// line (first 80 characters) contains "ENCRYPTED", else 0.
void lib_probe_file(std::string_view fileName, int32_t &encrypted, int32_t &status);
void lib_reader_reset();
// Puts the settings layer's state back as at start-up (shell terminal flag, the over-long notices,
// the elapsed-time clock, the library reader).
void settings_reset();
// Decimal exponent: 0 when |x| <= 1e-21 (or not finite); else e = log10|x| + 0.00001 truncated
// toward zero, less one when e is negative.
int32_t IExp10(float x);

// For tests: run ShellCmd as if standard input were a terminal.
void SetShellCmdAssumeTerminal(bool on);

} // namespace common
