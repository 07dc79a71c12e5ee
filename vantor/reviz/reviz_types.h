/* Declarations that the table source written by reviz needs: prepend this header (or include it)
   before compiling MODEL.c. The fields are in the order in which reviz writes the initialisers. */
#ifndef REVIZ_TYPES_H
#define REVIZ_TYPES_H

#include <stddef.h>

enum ParameterType {
  eRealParameter,
  eIntegerParameter,
  eComplexParameter,
  eKeywordParameter,
  eModelParameter,
  eFilenameParameter,
  eSubstrateParameter,
  eMetalParameter,
  eBooleanParameter,
  eMatrixParameter,
  eRealSpecialParameter,
  eHarmonicNumParameter,
  eResistorParameter,
  eInductorParameter,
  eSourceParameter,
  eNoiseParameter,
  eDeviceNoiseParameter,
  eNPortDataParameter,
  eTunerParameter,
  eModulateParameter,
  eInvalidTypeParameter
};

enum ParameterUnit {
  eResistance,
  eCapacitance,
  eInductance,
  eLength,
  eVoltage,
  eCurrent,
  ePower,
  eConductance,
  eTime,
  eAngle,
  eTemperature,
  eFrequency,
  eDistance,
  eNone,
  eRatio,
  eAnyUnit,
  eDB,
  eDBM,
  eArea,
  eVolume,
  eInvalidUnit
};

enum ParameterClass { eLinear, eNonlinear, eParasitic };

/* A bound is open (1) or closed (0); an infinity is -1, 1, or 0 for the value. */
struct RangeSpec {
  int tilde;
  int lowerOpen;
  int upperOpen;
  int lowerInfinity;
  double lower;
  int upperInfinity;
  double upper;
};

/* One entry of a per-letter keyword table; the table ends with an empty keyword. */
typedef struct {
  const char *keyword;
  void *parameter;
  int index;
} Keywords;

/* real, metal and realsp parameters. */
struct RealParameterData {
  enum ParameterType type;
  int optional;
  enum ParameterClass usage;
  enum ParameterUnit unit;
  struct RangeSpec *range;
  double defaultValue;
};
struct MetalParameterData {
  enum ParameterType type;
  int optional;
  enum ParameterClass usage;
  enum ParameterUnit unit;
  struct RangeSpec *range;
  double defaultValue;
};

/* integer, boolean, hnum, resistor, inductor and source parameters. */
struct IntegerParameterData {
  enum ParameterType type;
  int optional;
  enum ParameterClass usage;
  struct RangeSpec *range;
  int defaultValue;
};
struct BooleanParameterData {
  enum ParameterType type;
  int optional;
  enum ParameterClass usage;
  struct RangeSpec *range;
  int defaultValue;
};

/* keylist parameters: the default key, the number of keys and the keys. */
struct KeywordParameterData {
  enum ParameterType type;
  int optional;
  enum ParameterClass usage;
  const char *defaultKey;
  int keyCount;
  char **keys;
};

/* Parameters whose default is a name. */
#define REVIZ_NAMED_PARAMETER(tag)                                                                           \
  struct tag {                                                                                               \
    enum ParameterType type;                                                                                 \
    int optional;                                                                                            \
    enum ParameterClass usage;                                                                               \
    const char *defaultName;                                                                                 \
  }
REVIZ_NAMED_PARAMETER(ModelParameterData);
REVIZ_NAMED_PARAMETER(FilenameParameterData);
REVIZ_NAMED_PARAMETER(SubstrateParameterData);
REVIZ_NAMED_PARAMETER(SourceNoiseParameterData);
REVIZ_NAMED_PARAMETER(DeviceNoiseParameterData);
REVIZ_NAMED_PARAMETER(NPortParameterData);
REVIZ_NAMED_PARAMETER(TunerParameterData);
REVIZ_NAMED_PARAMETER(ModulateParameterData);
#undef REVIZ_NAMED_PARAMETER

#endif /* REVIZ_TYPES_H */
