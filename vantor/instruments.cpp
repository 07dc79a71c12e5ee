// Power supply, power meter and multimeter operations over the instrument base.
#include "vantor/instruments.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace vantor {

namespace {

// An exponent at least this large in magnitude makes a piece not a number.
constexpr int kMaxExponent = 309;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::optional<double> parsePiece(std::string_view piece) {
  std::string number;
  std::size_t i = 0;
  if (i < piece.size() && (piece[i] == '+' || piece[i] == '-'))
    number += piece[i++];
  int digits = 0;
  bool dot = false;
  for (; i < piece.size(); ++i) {
    if (isDigit(piece[i]))
      ++digits;
    else if (piece[i] == '.' && !dot)
      dot = true;
    else
      break;
    number += piece[i];
  }
  if (digits == 0)
    return std::nullopt;
  long exponent = 0;
  if (i < piece.size() && (piece[i] == 'E' || piece[i] == 'D')) {
    ++i;
    bool negative = false;
    if (i < piece.size() && (piece[i] == '+' || piece[i] == '-'))
      negative = piece[i++] == '-';
    int expDigits = 0;
    for (; i < piece.size() && isDigit(piece[i]); ++i, ++expDigits)
      if (exponent < kMaxExponent)
        exponent = exponent * 10 + (piece[i] - '0');
    if (expDigits == 0 || exponent >= kMaxExponent)
      return std::nullopt;
    if (negative)
      exponent = -exponent;
  }
  // A carriage return may end the number; anything else may not follow it.
  if (i < piece.size() && piece[i] != '\r')
    return std::nullopt;
  const double value = std::strtod((number + "e" + std::to_string(exponent)).c_str(), nullptr);
  if (!std::isfinite(value))
    return std::nullopt;
  return value;
}

} // namespace

std::optional<double> ParseFirstNumber(std::string_view reply) {
  std::size_t start = 0;
  while (start < reply.size()) {
    std::size_t end = reply.find_first_of(" ,\t\n", start);
    if (end == std::string_view::npos)
      end = reply.size();
    if (end > start)
      if (const auto value = parsePiece(reply.substr(start, end - start)))
        return value;
    start = end + 1;
  }
  return std::nullopt;
}

int CInstrument::QueryFirstNumber(int id, double &value) {
  value = 0.0;
  const auto reply = Query(id);
  const auto number = reply ? ParseFirstNumber(*reply) : std::nullopt;
  if (!number)
    return -1;
  value = *number;
  return 0;
}

int CPowerSupply::setChannelValue(int id, int channel, double value) {
  if (!opened())
    return -1;
  SetSlotInteger(2, channel);
  SetSlotReal(3, value);
  return SendCommand(id) == Sent::Yes ? 0 : -1;
}

int CPowerSupply::readChannelValue(int id, int channel, double &value) {
  value = 0.0;
  if (!opened())
    return -1;
  SetSlotInteger(2, channel);
  return QueryFirstNumber(id, value);
}

int CPowerSupply::queryInteger(int id, int &out) {
  out = 0;
  const auto reply = Query(id);
  if (!reply)
    return -1;
  out = std::atoi(reply->c_str());
  return 0;
}

int CPowerSupply::QueryStatus(int channel, int &status) {
  status = 0;
  if (!opened())
    return -1;
  SetSlotInteger(2, channel);
  return queryInteger(GET_STATUS, status);
}

int CPowerSupply::QueryError(int &error) {
  error = 0;
  if (!opened())
    return -1;
  return queryInteger(GET_ERROR, error);
}

int CPowerMeter::ReadPower(double &value) {
  value = 0.0;
  if (!opened() || SendCommand(RD_DBM) == Sent::Failed)
    return -1;
  return QueryFirstNumber(RD_POWER, value);
}

int CPowerMeter::SetMeterChannel(std::string_view channel) {
  if (!opened())
    return -1;
  SetSlotText(4, channel.substr(0, 1));
  return SendCommand(SET_CH) == Sent::Failed ? -1 : 0;
}

int CSimpleInstrument::readValue(int id, double &value) {
  value = 0.0;
  if (!opened())
    return -1;
  return QueryFirstNumber(id, value);
}

} // namespace vantor
