// The per-device processing of each model family that ChkNLModel dispatches to: the check routines
// (reader, tests, labels; device number, model scratch array, status 0, -1 or 1501), the reader of
// family 16 that is its family's whole processing, and the probes. The model library's family
// folders fill in the family routines.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "engine/core/nonlinear/device_blocks.h"

namespace qjeng {

void ChkDiod(int32_t device, std::span<double> tabData, int32_t &status);   // family 1
void ChkMatFet(int32_t device, std::span<double> tabData, int32_t &status); // family 2
void ChkCurFet(int32_t device, std::span<double> tabData, int32_t &status); // family 3
void ChkBip(int32_t device, std::span<double> tabData, int32_t &status);    // families 4 and 12
void ChkRayFet(int32_t device, std::span<double> tabData, int32_t &status); // family 5
void ChkMosFet(int32_t device, std::span<double> tabData, int32_t &status); // family 9
void ChkDiod13(int32_t device, std::span<double> tabData, int32_t &status); // family 13
void ChkDiod14(int32_t device, std::span<double> tabData, int32_t &status); // family 14
void ChkJfet(int32_t device, std::span<double> tabData, int32_t &status);   // family 17
void RdPhysMesFet(int32_t device, std::span<double> tabData, DevParamRec &rec, int32_t &status); // 16

// The probes (families 18 and 19): name -> slot 0, r -> slot 80.
inline constexpr int32_t kSlotProbeName = 0;
inline constexpr int32_t kSlotProbeR = 80;
void RdVprb(int32_t device, DevParamRec &rec, int32_t &status);
void RdIprb(int32_t device, DevParamRec &rec, int32_t &status);
// r must be greater than zero (1024 "R"); the current port is labelled "V"; no closing message.
void ChkVprb(int32_t device, int32_t &status);
void ChkIprb(int32_t device, int32_t &status);

// The oscillator probe's label, on its first current port.
inline constexpr std::string_view kOscProbeLabel = "OSCPTR";

} // namespace qjeng
