/*
 * Builds one table from the shared row list on first use and answers both lookup directions from
 * it.
 */
#include "properties/enums/KRUResourceType.h"

#include "properties/enums/EnumNameTable.h"

namespace {

// The header expands the same rows into the enumerators, so a row added to the list reaches the
// enum and its name together.
constexpr EnumNameRow kResourceTypeRows[] = {
#define AMV_RESOURCE_TYPE_ROW(identifier, code, name) {KRUResourceType::identifier, name},
#include "properties/enums/ResourceTypeRows.inc"
#undef AMV_RESOURCE_TYPE_ROW
};

} // namespace

const EnumNameTable& GetResourceTypeTable() {
    static const EnumNameTable table = MakeEnumNameTable("KRUResourceType", kResourceTypeRows);
    return table;
}

int32_t ResourceTypeFromName(const char* name) {
    return GetResourceTypeTable().FindByName(name).value;
}

const char* ResourceTypeName(int32_t code) {
    return GetResourceTypeTable().FindByValue(code).name;
}
