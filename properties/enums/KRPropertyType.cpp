/*
 * Builds the type-name table from the same row list that generates the enum codes, so the two stay
 * in step, and offers lookups both ways.
 */
#include "properties/enums/KRPropertyType.h"

#include "properties/enums/EnumNameTable.h"

namespace {

constexpr EnumNameRow kPropertyTypeRows[] = {
#define AMV_PROPERTY_TYPE_ROW(identifier, code, name) {KRPropertyType::identifier, name},
#include "properties/enums/PropertyTypeRows.inc"
#undef AMV_PROPERTY_TYPE_ROW
};

} // namespace

const EnumNameTable& GetPropertyTypeTable() {
    static const EnumNameTable table = MakeEnumNameTable("KRPropertyType", kPropertyTypeRows);
    return table;
}

int32_t PropertyTypeFromName(const char* name) {
    return GetPropertyTypeTable().FindByName(name).value;
}

// An unlisted code does not survive a round trip: it gives "int", which reads back as Int.
const char* PropertyTypeName(int32_t code) {
    return GetPropertyTypeTable().FindByValue(code).name;
}
