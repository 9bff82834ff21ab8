/*
 * Generates one name-table getter per entry of the table list and maps property type codes to
 * those getters. The rows of the listed enums sit together in one constant array, each tagged with
 * its table's id. A getter's first call picks its own rows out of that array, and later calls
 * return the same table. The property type and resource type tables have getters of their own and
 * join only in the lookup by code.
 */
#include "properties/enums/EnumCatalogue.h"

#include "core/strings/KRString.h"
#include "properties/enums/EnumNameTable.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/enums/KRUResourceType.h"

namespace {

// Ids count up from 0 in list order, and kTypeNames is filled from the same list, so an id is also
// the index of its type name.
enum class EnumTableId : int32_t {
#define AMV_ENUM_TABLE(table, getter, typeName, typeCode) table,
#include "properties/enums/EnumTableList.inc"
#undef AMV_ENUM_TABLE
};

struct CatalogueRow {
    EnumTableId table;
    EnumNameRow row;
};

// Every row of every table, each table's rows together and in table order.
constexpr CatalogueRow kRows[] = {
#define AMV_ENUM_ROW(table, value, name) {EnumTableId::table, {value, name}},
#include "properties/enums/BehaviorEnumRows.inc"
#include "properties/enums/GameFlowEnumRows.inc"
#include "properties/enums/RuleEnumRows.inc"
#include "properties/enums/SoundSurfaceTypeRows.inc"
#include "properties/enums/WorldEnumRows.inc"
#undef AMV_ENUM_ROW
};

constexpr const char* kTypeNames[] = {
#define AMV_ENUM_TABLE(table, getter, typeName, typeCode) typeName,
#include "properties/enums/EnumTableList.inc"
#undef AMV_ENUM_TABLE
};

// Runs once per table, on its getter's first call; the rows are literals, so the table
// allocates its row array and its name token and nothing else.
EnumNameTable BuildTable(EnumTableId id) {
    // The first pass only counts, so that the array can be sized once. The second adds the rows in
    // array order, which makes the first one listed for a table its default.
    int32_t count = 0;
    for (const CatalogueRow& entry : kRows) {
        count += entry.table == id ? 1 : 0;
    }
    EnumNameTable table{KRString(kTypeNames[static_cast<int32_t>(id)])};
    table.Reserve(count);
    for (const CatalogueRow& entry : kRows) {
        if (entry.table == id) {
            table.AddRow(entry.row);
        }
    }
    return table;
}

} // namespace

#define AMV_ENUM_TABLE(table, getter, typeName, typeCode)                                          \
    const EnumNameTable& getter() {                                                                \
        static const EnumNameTable instance = BuildTable(EnumTableId::table);                      \
        return instance;                                                                           \
    }
#include "properties/enums/EnumTableList.inc"
#undef AMV_ENUM_TABLE

const EnumNameTable* GetEnumTableForTypeCode(int32_t typeCode) {
    switch (typeCode) {
    case KRPropertyType::ePropertyType:
        return &GetPropertyTypeTable();
    case KRPropertyType::ResourceType:
        return &GetResourceTypeTable();
// The list expands to one case per enum, so a code listed twice, or equal to one of the two above,
// fails to build as a duplicate case.
#define AMV_ENUM_TABLE(table, getter, typeName, code)                                              \
    case code:                                                                                     \
        return &getter();
#include "properties/enums/EnumTableList.inc"
#undef AMV_ENUM_TABLE
    default:
        return nullptr;
    }
}
