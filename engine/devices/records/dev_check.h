// What every family's check shares: the open report of a device's faults (each test adds one line,
// the closing message names the device), the finiteness and temperature tests, and the labels of
// the device's current ports.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msgkeys.h"
#include "common/numeric/numeric_hooks.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/devices/records/dev_records.h"

namespace qjeng {

// A family's reader of a device's parameter record.
using DevRecordReader = void (*)(int32_t device, std::span<double> tabData, DevParamRec &rec,
                                 int32_t &status);
// The device's record read afresh for its check: status 0 and the record, or null with status -1 when
// the device has none or the reader refused it (a stop, 1501, keeps its status).
DevParamRec *ReadRecordForCheck(int32_t device, std::span<double> tabData, DevRecordReader read,
                                int32_t &status);

// The report of one device's check. Every failed test reports its key with the parameter's name
// (severity 8) and fails the check; the tests go on, and close() ends the report with key 1023
// after a failure. status is -1 after a failure (1501 is kept). Each failure stands at the line
// that gave the value, where the reader marked it, with the line's echo and a caret at the field;
// the closing message at the element's line.
class DevCheck {
public:
  DevCheck(int32_t device, DevParamRec &rec, int32_t &status) : device_(device), rec_(rec), status_(status) {}
  ~DevCheck();
  DevCheck(const DevCheck &) = delete;
  DevCheck &operator=(const DevCheck &) = delete;

  void fail(int32_t key, std::string_view name, double bound = common::kAbsentDouble);
  // The slot's value must be greater than zero (key 1024), or not below zero (1025); a value that is
  // not a number is not greater than zero.
  void positive(int32_t slot, std::string_view name);
  void nonNegative(int32_t slot, std::string_view name);
  // Key 1028 (or the key given): two values in the wrong order.
  void order(std::string_view first, std::string_view second, int32_t key = common::msgkey::kDevParOrder);
  // Each named slot must hold a finite number (the new key with the name); run before the tests.
  void finite(std::span<const ParamSlot> slots);
  // TNOM exactly 0 becomes TJ; then TJ and TNOM must be greater than zero (1026).
  void temperatures(int32_t tjSlot = kSlotTj, int32_t tnomSlot = kSlotTnom);
  // The repeated temperature test at the end of the list (2019, "TJ" then "TNOM").
  void temperaturesLast(int32_t tjSlot = kSlotTj, int32_t tnomSlot = kSlotTnom);
  // The characteristic's curve count: not below zero (1025), at most 100 (1027, carrying 101).
  void curveCount(int32_t slot);
  // The characteristic's grid words: the drain limits put in order, a given gate minimum above its
  // maximum refused (1028), then the curve count.
  void gridWords(int32_t vdmn, int32_t vdmx, int32_t vgmn, int32_t vgmx, int32_t nplt);
  // After a failure: key 1023 with the family's kind word and the port label, trimmed.
  void close(std::string_view kindWord, std::string_view label);

  bool failed() const { return failed_; }
  DevParamRec &rec() { return rec_; }

private:
  // Before the first message: the report's messages are held until it ends.
  void open();
  // One failure: at the place of the parameter `name` (its field on the element line or on the
  // model card that gave it), with the echo of that line and a caret under the field.
  void report(int32_t key, std::span<const common::MessageArg> args, std::string_view name);
  void release();

  int32_t device_ = 0;
  DevParamRec &rec_;
  int32_t &status_;
  bool failed_ = false;
  bool holding_ = false; // the report's messages are held (the position line leads them)
  bool heldBefore_ = false;
};

// The circuit-file line (1-based) of device d's element line, 0 when the reader marked none.
int32_t DeviceLine(int32_t device);
// The place of device d's parameter (a check's name, "VA/VAF" for two spellings): its field on the
// element's line, else on the circuit file's model card that gave it, else the element's model
// reference or its line; no place when the reader marked no line.
struct ReaderPlace;
ReaderPlace DeviceParamPlace(int32_t device, std::string_view name);

// Current port j (1..3) of device d: the number the set-up assigned, or, before it has, the
// device's place among the ports of the devices in order. 0 when there is none.
int32_t DevCurrentPort(int32_t device, int32_t j);
// Labels current ports 1..count of the device with its element name and the word (ElmParName).
void LabelPorts(int32_t device, int32_t count, std::string_view word);
// The label of the device's current port j, trimmed; empty when the port has none.
std::string PortLabel(int32_t device, int32_t j);

} // namespace qjeng
