#pragma once

#include "platform/asset/AssetKinds.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace amv::asset {

inline constexpr uint32_t kAssetMagic = 0x41564d41u; // "AMVA" as stored

struct Record;

// One field's value; the alternative follows the field's type (Ref and U32 hold uint32_t,
// RefArray and U32Array std::vector<uint32_t>, ParentIndex and I32 int32_t).
using Value =
    std::variant<uint32_t, int32_t, float, std::string, std::vector<uint8_t>, std::vector<uint16_t>,
                 std::vector<uint32_t>, std::vector<float>, std::vector<Record>>;

// A list of values laid out by a field list: an object's payload or one record of a list.
struct Record {
    const std::vector<FieldSpec>* fieldSpec = nullptr;
    std::vector<Value> values;

    // The value of the named field, or null when the layout has no such field.
    const Value* Find(std::string_view name) const;
    Value* Find(std::string_view name);
    // Replaces the named field's value; false when there is no such field or the value's
    // alternative does not fit its type.
    bool Set(std::string_view name, Value value);

    uint32_t U32(std::string_view name) const; // U32 and Ref fields; 0 (kNoRef for Ref) else
    int32_t I32(std::string_view name) const;  // I32 and ParentIndex fields; 0 otherwise
    float F32(std::string_view name) const;
    const std::string& String(std::string_view name) const;
    const std::vector<uint8_t>& Bytes(std::string_view name) const;
    const std::vector<uint16_t>& U16s(std::string_view name) const;
    const std::vector<uint32_t>& U32s(std::string_view name) const; // U32Array and RefArray
    const std::vector<float>& F32s(std::string_view name) const;
    const std::vector<Record>& Records(std::string_view name) const;

    // Equal values; the layouts are not compared.
    bool operator==(const Record& other) const { return values == other.values; }
};

struct Object {
    const KindSpec* kind = nullptr;
    Record payload;

    std::string_view KindName() const { return kind ? std::string_view(kind->name) : ""; }
};

// A new record laid out by `fieldSpec`, every field at its empty value (references kNoRef).
Record MakeRecord(const std::vector<FieldSpec>& fieldSpec);
// A new object of a registered kind; an object without kind when the kind is unknown.
Object MakeObject(const KindRegistry& registry, std::string_view kind);

struct AssetFile {
    std::vector<Object> objects;
    // The version the file was read at, which a rewrite keeps; 0 for a file made anew.
    uint32_t version = 0;

    // The first object of the kind, or null.
    const Object* FindFirst(std::string_view kind) const;
    // The indices of every object of the kind, in file order.
    std::vector<uint32_t> FindAll(std::string_view kind) const;
    // The object a reference names when it has the kind (any kind when `kind` is empty).
    const Object* Resolve(uint32_t ref, std::string_view kind = {}) const;
};

struct ReadResult {
    bool ok = false;
    std::string error;       // what was refused and where, when not ok
    bool overBudget = false; // refused because its objects would take too much memory
};

// The memory the objects of a file of `size` bytes may take once read: kMemoryPerFileByte
// times its size, and never less than kMemoryFloor. Small records take far more memory than
// their bytes in the file, so a file of nothing but empty ones could take tens of times its
// size.
inline constexpr uint64_t kMemoryPerFileByte = 8;
inline constexpr uint64_t kMemoryFloor = uint64_t{16} << 20;
uint64_t MemoryBudget(size_t size);

// Reads a whole file. Every count is checked against the bytes left before anything is
// allocated, every reference against the objects present and its kind, every object's
// payload must be used up exactly and nothing may follow the last object; the memory the
// objects take (counted before each list is allocated) must stay within MemoryBudget(size).
// On failure `out` is left empty.
ReadResult ReadAsset(const KindRegistry& registry, const uint8_t* data, size_t size,
                     AssetFile& out);

// The oldest version whose files hold every value of `file`: a field newer than it holds
// only what a new record holds.
uint32_t OldestVersionFor(const AssetFile& file);
// The version a file is written at: the one it was read at, unless its values need a later
// one; a new file at the oldest that holds it, so that files without newer fields stay as
// they were.
uint32_t VersionToWrite(const AssetFile& file);

// Writes the file at VersionToWrite(file); refuses (empty result, `error` set) what the
// reader would refuse: an object without kind, a value of the wrong type, a broken count or
// reference.
std::vector<uint8_t> WriteAsset(const KindRegistry& registry, const AssetFile& file,
                                std::string* error = nullptr);

} // namespace amv::asset
