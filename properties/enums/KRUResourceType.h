#pragma once

#include <cstdint>

class EnumNameTable;

// Resource type codes, as resources report them and "ResourceType" properties store them.
// Code 14 is unused. An unscoped enum inside a struct, like KRPropertyType, so that
// KRUResourceType::Texture converts to int32_t by itself.
struct KRUResourceType {
    enum Code : int32_t {
#define AMV_RESOURCE_TYPE_ROW(identifier, code, name) identifier = (code),
#include "properties/enums/ResourceTypeRows.inc"
#undef AMV_RESOURCE_TYPE_ROW
    };
};

// The "KRUResourceType" name table, built on first use with its 21 rows; row 0 ("raw")
// answers unknown names and codes.
const EnumNameTable& GetResourceTypeTable();

// The code of a resource type name; unknown names give KRUResourceType::Raw.
int32_t ResourceTypeFromName(const char* name);
// The name of a code; codes without a row (14 among them) give "raw".
const char* ResourceTypeName(int32_t code);
