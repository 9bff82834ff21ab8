#pragma once

#include <cstdint>

class KRPropertyValueRef;

// The value makers that the registry of value factories registers under their type codes.
// Each reads the source holder only and returns a new holder for the caller, or null when
// the source is not what the converter takes (absent, empty, or a value of another class).
// The source kind is passed on unchanged by chained converters; these do not examine it.
using PropertyValueConvertFunction = KRPropertyValueRef* (*)(int32_t sourceKind,
                                                             const KRPropertyValueRef* source);

// 15 "PropertyKey": an 8-bit string value's text interned as a property key.
KRPropertyValueRef* ConvertToPropertyKey(int32_t sourceKind, const KRPropertyValueRef* source);
// 40044 "Identifier": an 8-bit string value's text interned as an identifier.
KRPropertyValueRef* ConvertToIdentifier(int32_t sourceKind, const KRPropertyValueRef* source);
// 50003 "Resource": a UnicodeStringValue's text lower-cased and interned as a resource name.
KRPropertyValueRef* ConvertToResource(int32_t sourceKind, const KRPropertyValueRef* source);
// 30003 "Interactable": a property vector value of maps made into an interactable list.
KRPropertyValueRef* ConvertToInteractable(int32_t sourceKind, const KRPropertyValueRef* source);
// Any code given the clone converter: a clone of the source.
KRPropertyValueRef* ConvertByClone(int32_t sourceKind, const KRPropertyValueRef* source);
