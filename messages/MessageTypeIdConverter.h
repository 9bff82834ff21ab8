#pragma once

#include <cstdint>

class KRPropertyValueRef;

// 40043 "MessageTypeID": an 8-bit string value's text as the message type id the registry
// gives it (0 for an unknown name), in an UnsignedIntPropertyValue. Null when the source is
// not an 8-bit string value. Same shape as the converters of PropertyValueConverters.h.
KRPropertyValueRef* ConvertToMessageTypeId(int32_t sourceKind, const KRPropertyValueRef* source);
