// Instrument base: construction, identity check and command formatting.
#include "vantor/instrument.h"

#include "vantor/command_format.h"
#include "vantor/notice.h"

#include <vector>

namespace vantor {

CInstAlias::CInstAlias(std::string_view name, int kind, int address)
    : name_(name), kind_(kind), address_(address) {
  if (const auto resolved = ResolveAlias(name)) {
    definition_ = resolved->entry;
    idText_ = resolved->idText;
    return;
  }
  if (const CInstAliasPair *pair = FindAliasPair(name); pair != nullptr && pair->earlierLine != 0)
    VantorNotice(name_ + ": the alias is given more than once in the definition file (lines " +
                 std::to_string(pair->earlierLine) + " and " + std::to_string(pair->line) +
                 "): it is refused");
}

CInstrument::CInstrument(std::string_view name, int kind, int address)
    : name_(name), kind_(kind), address_(address) {
  device_ = port_.GpibOpen(address, name);
  if (!opened())
    return;
  binding_ = std::make_unique<CInstAlias>(name, kind, address);
  if (binding_->Definition() == nullptr)
    return;
  connected_ = CheckIdentity() == 0 ? 1 : 0;
}

const CInstCommand *CInstrument::FindCommand(int id) const {
  if (binding_ == nullptr || binding_->Definition() == nullptr)
    return nullptr;
  const auto &commands = binding_->Definition()->commands;
  const auto it = commands.find(id);
  return it == commands.end() ? nullptr : it->second.get();
}

std::optional<std::string> CInstrument::BuildCommand(const CInstCommand &record) const {
  std::vector<CommandArg> args;
  for (int n = 0; n < record.slotCount; ++n) {
    const int slot = record.slots[static_cast<std::size_t>(n)];
    CommandArg arg;
    arg.type = PlaceholderTypeBySlot(slot);
    std::string text;
    const int got = arg.type == kSlotInteger ? GetSlotInteger(slot, arg.integer)
                    : arg.type == kSlotReal  ? GetSlotReal(slot, arg.real)
                    : arg.type == kSlotText  ? GetSlotText(slot, text)
                                             : -1;
    if (got != 0)
      return std::nullopt;
    arg.character = text.empty() ? '\0' : text[0];
    args.push_back(arg);
  }
  std::string why;
  auto result = FormatCommandText(record.text, args, why);
  if (!result) {
    const char *keyword = CommandKeyword(record.id);
    VantorNotice(name_ + ": command " + (keyword != nullptr ? keyword : std::to_string(record.id)) + " \"" +
                 record.text + "\" is not sent: " + why);
  }
  return result;
}

int CInstrument::CheckIdentity() {
  if (!opened() || port_.GpibClear(device_) != 0)
    return -1;
  const CInstCommand *query = FindCommand(RD_ID);
  if (query == nullptr)
    return -1;
  if (query->text == kNoCommandText) {
    VantorNotice(name_ + ": RD_ID is \"NONE\"; any device that answers a trigger is taken");
    if (port_.GpibTrigger(device_) != 0 || !port_.GpibRead(device_))
      return -1;
    return 0;
  }
  const auto text = BuildCommand(*query);
  if (!text || port_.GpibWrite(device_, *text) != 0)
    return -1;
  const auto reply = port_.GpibRead(device_);
  if (!reply)
    return -1;
  const std::string expected = IdText();
  if (expected.empty())
    VantorNotice(name_ + ": the identification text is empty; any device that answers is taken");
  return reply->find(expected) != std::string::npos ? 0 : -1;
}

int CInstrument::ReleaseDevice() {
  if (!opened() || port_.GpibLocal(device_) != 0)
    return -1;
  return port_.GpibOffline(device_);
}

CInstrument::Sent CInstrument::SendCommand(int id) {
  if (!opened())
    return Sent::Failed;
  const CInstCommand *record = FindCommand(id);
  if (record == nullptr) {
    const char *keyword = CommandKeyword(id);
    VantorNotice(name_ + ": the definition has no " + (keyword != nullptr ? keyword : std::to_string(id)) +
                 " command");
    return Sent::Failed;
  }
  if (record->text == kNoCommandText)
    return Sent::NoneText;
  const auto text = BuildCommand(*record);
  if (!text || port_.GpibWrite(device_, *text) != 0)
    return Sent::Failed;
  return Sent::Yes;
}

std::optional<std::string> CInstrument::Query(int id) {
  if (SendCommand(id) != Sent::Yes)
    return std::nullopt;
  return ReadReply();
}

} // namespace vantor
