// The power supply, power meter and multimeter, and the reply parser they share.
#pragma once

#include "vantor/instrument.h"

#include <optional>
#include <string_view>

namespace vantor {

// The first piece of the reply (split at blanks, commas, TABs and line feeds) that is a
// decimal number with an optional upper-case E or D exponent; nothing when no piece is.
std::optional<double> ParseFirstNumber(std::string_view reply);

class CPowerSupply : public CInstrument {
public:
  CPowerSupply(std::string_view name, int address) : CInstrument(name, kKindPowerSupply, address) {}

  int SetVoltage(int channel, double value) { return setChannelValue(SET_V, channel, value); }
  int SetCurrent(int channel, double value) { return setChannelValue(SET_I, channel, value); }
  int SetOverVoltage(int channel, double value) { return setChannelValue(SET_OVER_V, channel, value); }
  int SetOverCurrent(int channel, double value) { return setChannelValue(SET_OVER_I, channel, value); }
  // The integers of the status and error replies are handed back through status and error.
  int QueryStatus(int channel, int &status);
  int QueryError(int &error);
  int SupplyReadVoltage(int channel, double &value) { return readChannelValue(GET_V, channel, value); }
  int SupplyReadCurrent(int channel, double &value) { return readChannelValue(GET_I, channel, value); }

private:
  int setChannelValue(int id, int channel, double value);
  int readChannelValue(int id, int channel, double &value);
  int queryInteger(int id, int &out);
};

class CPowerMeter : public CInstrument {
public:
  CPowerMeter(std::string_view name, int address) : CInstrument(name, kKindPowerMeter, address) {}

  int ReadPower(double &value);
  // Only the first character of the channel name reaches the command.
  int SetMeterChannel(std::string_view channel);
};

// The multimeter.
class CSimpleInstrument : public CInstrument {
public:
  CSimpleInstrument(std::string_view name, int address) : CInstrument(name, kKindMultimeter, address) {}

  int MeterReadVoltage(double &value) { return readValue(RD_V, value); }
  int MeterReadCurrent(double &value) { return readValue(RD_I, value); }

private:
  int readValue(int id, double &value);
};

} // namespace vantor
