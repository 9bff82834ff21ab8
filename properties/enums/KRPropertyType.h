#pragma once

#include <cstdint>

class EnumNameTable;

// Property type codes. Containers and registries keep codes as plain 32-bit integers (a file
// may carry a code we have no row for), so the codes are an unscoped enum inside a struct:
// written KRPropertyType::Float, they convert to int32_t by themselves.
struct KRPropertyType {
    enum Code : int32_t {
#define AMV_PROPERTY_TYPE_ROW(identifier, code, name) identifier = (code),
#include "properties/enums/PropertyTypeRows.inc"
#undef AMV_PROPERTY_TYPE_ROW
    };
};

// The "KRPropertyType" name table, built on first use with its 95 rows; row 0 ("int") answers
// unknown names and codes.
const EnumNameTable& GetPropertyTypeTable();

// The code of a type name as data files write it; unknown names, and names in another case,
// give KRPropertyType::Int.
int32_t PropertyTypeFromName(const char* name);
// The data-file name of a code; codes without a row give "int".
const char* PropertyTypeName(int32_t code);
