// The base of every instrument: binding an alias to its definition, opening the device,
// checking its identity and turning command records into bus text.
#pragma once

#include "vantor/gpib_port.h"
#include "vantor/instdef.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vantor {

// Instrument kinds.
inline constexpr int kKindAnalyzer = 1;
inline constexpr int kKindPowerSupply = 2;
inline constexpr int kKindMultimeter = 3;
inline constexpr int kKindPowerMeter = 4;

// The resolved definition of an alias; it points into the definition store, which outlives it.
class CInstAlias {
public:
  CInstAlias(std::string_view name, int kind, int address);
  virtual ~CInstAlias() = default;

  const std::string &AliasName() const { return name_; }
  int Kind() const { return kind_; }
  int Address() const { return address_; }
  const CInstDefEntry *Definition() const { return definition_; }
  const std::string &IdText() const { return idText_; }

private:
  std::string name_;
  int kind_;
  int address_;
  const CInstDefEntry *definition_ = nullptr;
  std::string idText_;
};

class CInstrument {
public:
  CInstrument(std::string_view name, int kind, int address);
  virtual ~CInstrument() = default;
  CInstrument(const CInstrument &) = delete;
  CInstrument &operator=(const CInstrument &) = delete;

  int IsConnected() const { return connected_ == 1 ? 1 : 0; }
  const CInstCommand *FindCommand(int id) const;
  std::optional<std::string> BuildCommand(const CInstCommand &record) const;
  int CheckIdentity();
  int ReleaseDevice();

  std::string Name() const { return name_; }
  int Kind() const { return kind_; }
  int Address() const { return address_; }
  int Device() const { return device_; }
  std::string IdText() const { return binding_ != nullptr ? binding_->IdText() : std::string(); }

protected:
  // Outcome of sending one command of the common read/set pattern.
  enum class Sent { Yes, NoneText, Failed };

  bool opened() const { return device_ > 0; }
  // Finds, builds and sends the command of that id; the placeholder slots are set already.
  // A "NONE" text sends nothing.
  Sent SendCommand(int id);
  // Sends a query and reads its reply; a "NONE" text fails, since it yields no value.
  std::optional<std::string> Query(int id);
  // Sends a query and converts its reply with ParseFirstNumber; value is 0 on failure.
  int QueryFirstNumber(int id, double &value);
  // Reads one reply of a query already sent.
  std::optional<std::string> ReadReply() { return port_.GpibRead(device_); }

  CGpibPort port_;

private:
  std::unique_ptr<CInstAlias> binding_;
  std::string name_;
  int kind_;
  int address_;
  int device_ = -1;
  int connected_ = 0;
};

} // namespace vantor
