// Test support: devices built from the element type table (keyword, variant, values by name) and
// put in the device table in order, with their elements served from the table and every message
// text of the run collected.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msg/messages.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/devices/drivers/chk_nl_model.h"
#include "engine/devices/records/dev_records.h"
#include "engine/devices/records/table_element.h"

namespace qjeng::devtest {

// Serves each device's own table element and counts the loads.
class DeviceElements final : public DeviceElementSource {
public:
  std::vector<TableElementSource> elements;
  int32_t loads = 0;
  bool Load(int32_t device) override {
    ++loads;
    return device >= 1 && device <= static_cast<int32_t>(elements.size()) &&
           elements[static_cast<size_t>(device - 1)].Load(device);
  }
  double Ambient(int32_t &status) override {
    status = 0;
    return kDefaultAmbient;
  }
};

class RecordBuilder {
public:
  RecordBuilder() {
    Clear();
    SetDeviceElementSource(&elements_);
    common::msg_add_client(&Capture);
  }
  ~RecordBuilder() {
    common::msg_remove_client(&Capture);
    SetDeviceElementSource(nullptr);
    Clear();
  }
  RecordBuilder(const RecordBuilder &) = delete;
  RecordBuilder &operator=(const RecordBuilder &) = delete;

  // Adds the next device; its family is the element's unless one is given. The device number.
  int32_t Add(std::string_view keyword, int32_t variant,
              std::vector<std::pair<std::string, float>> values = {}, int32_t family = 0) {
    TableElementSource e;
    EXPECT_TRUE(e.Build(keyword, variant)) << keyword << " " << variant;
    for (const auto &[name, v] : values)
      EXPECT_TRUE(e.Set(name, v)) << name;
    NlDevTab &tab = nlDevTab();
    tab.family.push_back(family != 0 ? family : e.family());
    tab.ports.push_back({});
    tab.count = static_cast<int32_t>(tab.family.size());
    elements_.elements.push_back(std::move(e));
    return tab.count;
  }
  // A device of a family with no element behind it.
  int32_t AddFamily(int32_t family) {
    NlDevTab &tab = nlDevTab();
    tab.family.push_back(family);
    tab.ports.push_back({});
    tab.count = static_cast<int32_t>(tab.family.size());
    elements_.elements.emplace_back();
    return tab.count;
  }
  // Device d's parameter check as the engine runs it (ChkNLModel with a model scratch array); its
  // status.
  static int32_t Check(int32_t d) {
    std::vector<double> scratch(25, 0.0);
    int32_t status = 99;
    ChkNLModel(d, scratch, status);
    return status;
  }
  int32_t loads() const { return elements_.loads; }
  static std::vector<std::string> &texts() {
    static std::vector<std::string> t;
    return t;
  }
  // Every text delivered so far, the open message included, one per line.
  static std::string AllText() {
    common::msg_flush();
    std::string all;
    for (const std::string &t : texts())
      all += t + "\n";
    return all;
  }

private:
  static void Capture(const MessageList *list) {
    for (int32_t i = 0; i < list->count; ++i)
      texts().emplace_back(list->records[i]->text);
  }
  static void Clear() {
    nlDevTab() = NlDevTab{};
    devParamRecs() = DevParamRecs{};
    ResetNoiseKinds();
    portNames().fill({});
    texts().clear();
    common::errorWords() = common::ErrorWords{};
  }
  DeviceElements elements_;
};

} // namespace qjeng::devtest
