// Names from the current circuit record of the nonlinear circuit store, and the length check.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/datamgr/matrix/circuit_store_names.h"
#include "engine/input/elements/nl_circuit_store.h"

namespace qjeng::dm {
namespace {

// A store whose one circuit is current, with the given devices, dev elements and bias elements.
NlCircuitRecord &FreshRecord() {
  int32_t status = 0;
  nlckt_reset(1, status);
  NlCircuitStore *store = nlStore();
  store->circuits.push_back(std::make_unique<NlCircuitRecord>());
  store->current = 0;
  NlCircuitRecord &r = *store->circuits.back();
  for (const char *name : {"Q1", "D7"}) {
    r.devices.emplace_back();
    r.devices.back().seq = static_cast<int32_t>(r.devices.size());
    r.devices.back().name = name;
  }
  r.biases = {{1, "VB1"}};
  return r;
}

TEST(CircuitStoreNames, NamesBySequenceNumber) {
  FreshRecord();
  EXPECT_STREQ(nlckt_device_name(0), "Q1");
  EXPECT_STREQ(nlckt_device_name(1), "D7");
  EXPECT_EQ(nlckt_device_name(2), nullptr);
  EXPECT_EQ(nlckt_device_name(-1), nullptr);
  EXPECT_STREQ(nlckt_vi_item_name(0), "VB1");
  EXPECT_EQ(nlckt_vi_item_name(1), nullptr);
  nlStore()->current = -1;
  EXPECT_EQ(nlckt_device_name(0), nullptr);
  int32_t status = 0;
  nlckt_reset(0, status);
  EXPECT_EQ(nlStore(), nullptr);
  EXPECT_EQ(nlckt_vi_item_name(0), nullptr);
}

TEST(CircuitStoreNames, FirstTooLongNameAndItsKind) {
  struct Case {
    const char *what;
    void (*grow)(NlCircuitRecord &);
    int32_t length, result;
  };
  const Case cases[] = {
      {"fits", [](NlCircuitRecord &) {}, 0, kNamesFit},
      {"circuit name",
       [](NlCircuitRecord &r) {
         r.names = {{1, std::string(11, 'n')}};
       },
       11, kCircuitNameLong},
      {"device", [](NlCircuitRecord &r) { r.devices[1].name = std::string(6, 'd'); }, 6, kDeviceNameLong},
      {"dev element",
       [](NlCircuitRecord &r) {
         r.devElements = {{1, std::string(7, 'e')}};
       },
       7, kDeviceNameLong},
      {"bias", [](NlCircuitRecord &r) { r.biases[0].name = std::string(9, 'b'); }, 9, kBiasNameLong},
      // A circuit name of 6 fits its own limit of 10; the device name after it does not fit 5.
      {"limits apart",
       [](NlCircuitRecord &r) {
         r.names = {{1, std::string(6, 'n')}};
         r.devices[0].name = std::string(8, 'd');
       },
       8, kDeviceNameLong},
  };
  for (const Case &c : cases) {
    c.grow(FreshRecord());
    int32_t length = -1, result = -1;
    nlckt_check_name_lengths(10, 5, length, result);
    EXPECT_EQ(length, c.length) << c.what;
    EXPECT_EQ(result, c.result) << c.what;
  }
  int32_t status = 0;
  nlckt_reset(0, status);
}

} // namespace
} // namespace qjeng::dm
