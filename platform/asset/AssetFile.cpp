/*
 * Turns a block of bytes into typed objects and back, guided by field lists that a registry keeps
 * for each kind. ReadAsset first walks the object headers to learn every kind and payload span,
 * then decodes each payload through a PayloadReader, which draws on one memory budget for the
 * whole file. Records keep their values in the same order as their field list, and the lookups by
 * name, the reader and the writer all depend on that. WriteAsset picks the version, encodes with
 * Writer and then reads its own result back before handing it out. Multi-byte numbers are
 * little-endian, and a failure at any depth gives up the whole read or write.
 */
#include "platform/asset/AssetFile.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace amv::asset {

namespace {

// The value alternative each field type is kept in.
size_t AlternativeOf(FieldType type) {
    // The numbers are positions in the Value variant, so they must follow the order of its
    // alternatives. Record::Set and Writer::Fields compare them with value.index() to refuse a
    // value of the wrong type.
    switch (type) {
    case FieldType::U32:
    case FieldType::Ref:
        return 0;
    case FieldType::I32:
    case FieldType::ParentIndex:
        return 1;
    case FieldType::F32:
        return 2;
    case FieldType::String:
        return 3;
    case FieldType::Bytes:
        return 4;
    case FieldType::U16Array:
        return 5;
    case FieldType::U32Array:
    case FieldType::RefArray:
        return 6;
    case FieldType::F32Array:
        return 7;
    case FieldType::Records:
        return 8;
    }
    // Reached only by a type that none of the cases names.
    return 0;
}

// A field's value in a new record.
Value EmptyValue(const FieldSpec& field) {
    // MakeRecord, the reader's handling of newer fields and OldestVersionOf all rely on these same
    // values. Changing one changes what older files read as and which version a file needs.
    switch (field.type) {
    case FieldType::U32:
        // The explicit types pick the variant's alternative, which must be the one AlternativeOf
        // gives for the field.
        return uint32_t{0};
    case FieldType::Ref:
        return uint32_t{kNoRef};
    case FieldType::I32:
        return int32_t{0};
    case FieldType::ParentIndex:
        return int32_t{-1};
    case FieldType::F32:
        return 0.0f;
    case FieldType::String:
        return std::string();
    case FieldType::Bytes:
        // A fixed-count array starts at its full length, since the reader refuses any other count.
        // A fixedCount of 0 gives an empty array.
        return std::vector<uint8_t>(field.fixedCount);
    case FieldType::U16Array:
        return std::vector<uint16_t>(field.fixedCount);
    case FieldType::U32Array:
    case FieldType::RefArray:
        return std::vector<uint32_t>(field.fixedCount);
    case FieldType::F32Array:
        return field.defaults.empty() ? std::vector<float>(field.fixedCount) : field.defaults;
    case FieldType::Records:
        return std::vector<Record>();
    }
    return uint32_t{0};
}

// The oldest version that holds the record's values (see OldestVersionFor).
uint32_t OldestVersionOf(const std::vector<FieldSpec>& fieldSpec, const Record& record) {
    uint32_t version = 1;
    for (size_t i = 0; i < fieldSpec.size() && i < record.values.size(); ++i) {
        const FieldSpec& field = fieldSpec[i];
        const Value& value = record.values[i];
        // A newer field that still holds its empty value needs no newer version, because the
        // reader fills in the same value when the field is absent. For example, a field since
        // version 3 raises 1 to 3 only once its value differs.
        if (field.since > version && !(value == EmptyValue(field))) {
            version = field.since;
        }
        if (const auto* records = std::get_if<std::vector<Record>>(&value)) {
            for (const Record& item : *records) {
                // Nested records can need a newer version than the list that holds them, so the
                // highest one found wins.
                version = std::max(version, OldestVersionOf(field.fields, item));
            }
        }
    }
    return version;
}

// Searches linearly and leaves the position in index, which is also the position of the value in
// the record. The index means something only when the result is not null.
const FieldSpec* FieldOf(const std::vector<FieldSpec>* fieldSpec, std::string_view name,
                         size_t& index) {
    if (!fieldSpec) {
        return nullptr;
    }
    for (index = 0; index < fieldSpec->size(); ++index) {
        if ((*fieldSpec)[index].name == name) {
            return &(*fieldSpec)[index];
        }
    }
    return nullptr;
}

// Null both when the name is missing and when the field holds another type, so the typed getters
// treat the two cases alike.
template <typename T>
const T* Alternative(const Record& record, std::string_view name) {
    const Value* value = record.Find(name);
    return value ? std::get_if<T>(value) : nullptr;
}

// The fallback is one static object per type, so the getters can return a reference that stays
// valid even when the record has no such value.
template <typename T>
const T& OrEmpty(const T* value) {
    static const T empty{};
    return value ? *value : empty;
}

// Bytes of the file still to read; every take is checked against them.
class Cursor {
public:
    Cursor(const uint8_t* data, size_t size) : m_data(data), m_left(size) {}

    size_t Left() const { return m_left; }

    // Comparing with the bytes left, instead of adding to a pointer, cannot overflow however large
    // n is. On failure neither the cursor nor `at` changes.
    bool Take(size_t n, const uint8_t*& at) {
        if (n > m_left) {
            return false;
        }
        at = m_data;
        m_data += n;
        m_left -= n;
        return true;
    }

    // Builds the word from single bytes, so neither the host's byte order nor the alignment of the
    // data matters: 01 02 00 00 gives 0x0201, which is 513.
    bool U32(uint32_t& value) {
        const uint8_t* at = nullptr;
        if (!Take(4, at)) {
            return false;
        }
        value = static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
                static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
        return true;
    }

private:
    const uint8_t* m_data;
    size_t m_left;
};

// Where one object's payload lies in the caller's buffer. Nothing is copied, so the buffer must
// stay in place until the read is done.
struct ObjectSpan {
    const KindSpec* kind = nullptr;
    const uint8_t* payload = nullptr;
    size_t size = 0;
};

// The allocator's own words before each heap block.
constexpr uint64_t kHeapBlockOverhead = 16;
// The longest string kept inside its value, without a block of its own.
constexpr uint64_t kInlineString = 15;

// What a record laid out by the fields takes at the least: its place in its list and its
// block of values.
uint64_t RecordCost(const std::vector<FieldSpec>& fieldSpec) {
    return sizeof(Record) + fieldSpec.size() * sizeof(Value) + kHeapBlockOverhead;
}

// The memory the objects of one file may still take; shared by the readers of its payloads.
struct MemoryLeft {
    uint64_t bytes = 0;
    bool over = false;

    // The first refusal is final: once `over` is set, even a small cost is refused. ReadAsset
    // looks at the flag afterwards to tell a budget refusal from malformed data.
    bool Take(uint64_t cost) {
        if (over || cost > bytes) {
            over = true;
            return false;
        }
        bytes -= cost;
        return true;
    }
};

// Decodes the payload of one object. It checks references against the kinds in the object spans,
// so all spans must be filled before the first payload is read. The error text and the field path
// describe a single failure, which is why each object gets a reader of its own.
class PayloadReader {
public:
    PayloadReader(const std::vector<ObjectSpan>& objects, MemoryLeft& memory, uint32_t version,
                  std::string& error)
        : m_objects(objects), m_memory(memory), m_version(version), m_error(error) {}

    // The record's own cost (RecordCost) was taken by whoever made its place.
    bool ReadFields(Cursor& in, const std::vector<FieldSpec>& fieldSpec, uint32_t recordIndex,
                    Record& out) {
        // The record points at the field list and does not copy it, so the list must outlive the
        // record.
        out.fieldSpec = &fieldSpec;
        out.values.clear();
        out.values.reserve(fieldSpec.size());
        for (const FieldSpec& field : fieldSpec) {
            // A field newer than the file has no bytes in it. Its empty value is still pushed, or
            // every later value would sit at the wrong index.
            if (field.since > m_version) {
                out.values.push_back(EmptyValue(field));
                continue;
            }
            Value value;
            if (!ReadField(in, field, recordIndex, value)) {
                // Only the innermost failing field sets the path; the outer calls find it filled
                // and leave it. If field "item" fails in record 2 of "list", the path starts as
                // "item", becomes "list[2].item" in ReadField and stays so.
                if (m_where.empty()) {
                    m_where = field.name;
                }
                return false;
            }
            out.values.push_back(std::move(value));
        }
        return true;
    }

    const std::string& Where() const { return m_where; }

private:
    // Always returns false, so a check can report and leave in one statement.
    bool Fail(const char* what) {
        m_error = what;
        return false;
    }

    bool Charge(uint64_t cost) { return m_memory.Take(cost) || Fail("over the memory budget"); }

    // An empty array has no heap block and costs nothing, while 10 bytes cost 10 + 16 = 26.
    static uint64_t BlockCost(uint64_t bytes) {
        return bytes == 0 ? 0 : bytes + kHeapBlockOverhead;
    }

    // Reads the count in front of an array, string or record list and checks it before anything is
    // allocated from it. A fixedCount of 0 leaves the length free.
    bool Count(Cursor& in, const FieldSpec& field, size_t elementSize, uint32_t& count) {
        if (!in.U32(count)) {
            return Fail("truncated count");
        }
        if (field.fixedCount != 0 && count != field.fixedCount) {
            return Fail("count differs from the kind's fixed count");
        }
        if (count % field.countMultiple != 0) {
            return Fail("count is not a multiple the kind asks for");
        }
        // Dividing the bytes left avoids a product that could overflow. With 10 bytes left and
        // 4-byte elements, a count of 2 passes and 3 is refused.
        if (count > in.Left() / elementSize) {
            return Fail("count runs past the end of the object");
        }
        return true;
    }

    // A reference is an index into the file's objects, and it may name a later one. The range
    // check must come before the kind lookup, which indexes with the reference. An empty refKind
    // accepts every kind.
    bool CheckRef(uint32_t ref, const FieldSpec& field, bool allowNone) {
        if (ref == kNoRef && allowNone) {
            return true;
        }
        if (ref >= m_objects.size()) {
            return Fail("reference out of range");
        }
        if (!field.refKind.empty() && m_objects[ref].kind->name != field.refKind) {
            return Fail("reference to an object of another kind");
        }
        return true;
    }

    // `kept`: the array is the value itself (not turned into another), so its memory counts.
    template <typename T>
    bool Array(Cursor& in, const FieldSpec& field, std::vector<T>& out, bool kept = true) {
        uint32_t count = 0;
        if (!Count(in, field, sizeof(T), count)) {
            return false;
        }
        // Charged before the resize, so a refused array is never allocated. Strings pass kept as
        // false, because ReadField charges for the final string instead.
        if (kept && !Charge(BlockCost(uint64_t{count} * sizeof(T)))) {
            return false;
        }
        const uint8_t* at = nullptr;
        // The result needs no check: Count has already made sure that this many bytes are left.
        in.Take(size_t{count} * sizeof(T), at);
        out.resize(count);
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t word = 0;
            // Gathers each element from its lowest byte up, so the bytes 34 12 give 0x1234 on any
            // host.
            for (size_t b = 0; b < sizeof(T); ++b) {
                word |= static_cast<uint32_t>(at[i * sizeof(T) + b]) << (8 * b);
            }
            if constexpr (sizeof(T) == 1) {
                out[i] = static_cast<T>(word);
            } else if constexpr (sizeof(T) == 2) {
                out[i] = static_cast<T>(word);
            } else {
                // Copies the bits unchanged, which serves both integers and floats.
                std::memcpy(&out[i], &word, 4);
            }
        }
        return true;
    }

    static size_t MinRecordSize(const std::vector<FieldSpec>& fieldSpec) {
        return fieldSpec.size() * 4; // every field takes at least one 32-bit word
    }

    // Each case stores the alternative that AlternativeOf names for the type, so a record that was
    // read passes the type check in Writer::Fields.
    bool ReadField(Cursor& in, const FieldSpec& field, uint32_t recordIndex, Value& out) {
        switch (field.type) {
        case FieldType::U32:
        case FieldType::Ref: {
            uint32_t word = 0;
            if (!in.U32(word)) {
                return Fail("truncated value");
            }
            // Only a single reference can be optional; the entries of a RefArray must each name an
            // object.
            if (field.type == FieldType::Ref && !CheckRef(word, field, field.optional)) {
                return false;
            }
            out = word;
            return true;
        }
        case FieldType::I32:
        case FieldType::ParentIndex: {
            uint32_t word = 0;
            if (!in.U32(word)) {
                return Fail("truncated value");
            }
            const auto signedWord = static_cast<int32_t>(word);
            // A parent must come earlier in the list, so one forward pass meets parents before
            // children and no cycle can form. Record 3 may hold -1, 0, 1 or 2, but not 3 or -2.
            // The sign is tested before the cast, which would turn a negative number into a huge
            // index.
            if (field.type == FieldType::ParentIndex &&
                (signedWord < -1 ||
                 (signedWord >= 0 && static_cast<uint32_t>(signedWord) >= recordIndex))) {
                return Fail("parent index is not an earlier record");
            }
            out = signedWord;
            return true;
        }
        case FieldType::F32: {
            uint32_t word = 0;
            if (!in.U32(word)) {
                return Fail("truncated value");
            }
            float number = 0.0f;
            std::memcpy(&number, &word, 4);
            out = number;
            return true;
        }
        case FieldType::String:
        case FieldType::Bytes: {
            std::vector<uint8_t> bytes;
            if (!Array(in, field, bytes, field.type == FieldType::Bytes)) {
                return false;
            }
            if (field.type == FieldType::String) {
                // The length plus one counts the terminating zero. A string of 15 characters is
                // free, while one of 16 costs 16 + 1 + 16 = 33 bytes.
                if (bytes.size() > kInlineString && !Charge(BlockCost(bytes.size() + 1))) {
                    return false;
                }
                out = std::string(bytes.begin(), bytes.end());
            } else {
                out = std::move(bytes);
            }
            return true;
        }
        case FieldType::U16Array: {
            std::vector<uint16_t> values;
            if (!Array(in, field, values)) {
                return false;
            }
            out = std::move(values);
            return true;
        }
        case FieldType::U32Array:
        case FieldType::RefArray: {
            std::vector<uint32_t> values;
            if (!Array(in, field, values)) {
                return false;
            }
            if (field.type == FieldType::RefArray) {
                // Array checks only the count and the bytes, so each entry still has to be checked
                // as a reference before the list is accepted.
                for (const uint32_t ref : values) {
                    if (!CheckRef(ref, field, false)) {
                        return false;
                    }
                }
            }
            out = std::move(values);
            return true;
        }
        case FieldType::F32Array: {
            std::vector<float> values;
            if (!Array(in, field, values)) {
                return false;
            }
            out = std::move(values);
            return true;
        }
        case FieldType::Records: {
            uint32_t count = 0;
            if (!Count(in, field, MinRecordSize(field.fields), count)) {
                return false;
            }
            // Every record's least cost before the list is made.
            if (!Charge(BlockCost(uint64_t{count} * RecordCost(field.fields)))) {
                return false;
            }
            std::vector<Record> records(count);
            for (uint32_t i = 0; i < count; ++i) {
                // The position i becomes the record index that ParentIndex fields are checked
                // against. The recursion follows the nested field lists of the kind, not anything
                // the file says.
                if (!ReadFields(in, field.fields, i, records[i])) {
                    m_where = field.name + "[" + std::to_string(i) + "]." + m_where;
                    return false;
                }
            }
            out = std::move(records);
            return true;
        }
        }
        return Fail("unknown field type");
    }

    const std::vector<ObjectSpan>& m_objects;
    MemoryLeft& m_memory;
    uint32_t m_version;
    std::string& m_error;
    std::string m_where;
};

// Empties the output on every refusal, so a caller never sees part of a file or the version of an
// earlier read.
ReadResult Refuse(std::string text, AssetFile& out) {
    out.objects.clear();
    out.version = 0;
    return {false, std::move(text)};
}

// Encodes records into one growing buffer, in the layout PayloadReader expects. After a failure
// the buffer holds a partial object, and WriteAsset discards it.
class Writer {
public:
    Writer(uint32_t version, std::string& error) : m_version(version), m_error(error) {}

    std::vector<uint8_t> bytes;

    void U32(uint32_t value) {
        for (int b = 0; b < 4; ++b) {
            bytes.push_back(static_cast<uint8_t>(value >> (8 * b)));
        }
    }

    // Counts take 32 bits in the file, so a longer array is refused instead of being cut short.
    bool Count(size_t count) {
        if (count > std::numeric_limits<uint32_t>::max()) {
            m_error = "array too long";
            return false;
        }
        U32(static_cast<uint32_t>(count));
        return true;
    }

    bool Fields(const std::vector<FieldSpec>& fieldSpec, const Record& record) {
        if (record.values.size() != fieldSpec.size()) {
            m_error = "a record's values do not match its kind's fields";
            return false;
        }
        for (size_t i = 0; i < fieldSpec.size(); ++i) {
            const Value& value = record.values[i];
            // Checked even for fields that are then skipped as too new. Field relies on it, since
            // it chooses the encoding from the value alone.
            if (value.index() != AlternativeOf(fieldSpec[i].type)) {
                m_error = "field " + fieldSpec[i].name + " holds a value of another type";
                return false;
            }
            // Newer than the file: it holds what a new record holds.
            if (fieldSpec[i].since > m_version) {
                continue;
            }
            if (!Field(fieldSpec[i], value)) {
                return false;
            }
        }
        return true;
    }

private:
    // Encodes by the alternative held and not by field.type, so types sharing an alternative, such
    // as U32 and Ref, share an encoding. Each count comes before its elements, and the field is
    // used only for the nested list of Records.
    bool Field(const FieldSpec& field, const Value& value) {
        if (const auto* plain = std::get_if<uint32_t>(&value)) {
            U32(*plain);
        } else if (const auto* number = std::get_if<int32_t>(&value)) {
            U32(static_cast<uint32_t>(*number));
        } else if (const auto* real = std::get_if<float>(&value)) {
            uint32_t word = 0;
            std::memcpy(&word, real, 4);
            U32(word);
        } else if (const auto* text = std::get_if<std::string>(&value)) {
            if (!Count(text->size())) {
                return false;
            }
            bytes.insert(bytes.end(), text->begin(), text->end());
        } else if (const auto* raw = std::get_if<std::vector<uint8_t>>(&value)) {
            if (!Count(raw->size())) {
                return false;
            }
            bytes.insert(bytes.end(), raw->begin(), raw->end());
        } else if (const auto* shorts = std::get_if<std::vector<uint16_t>>(&value)) {
            if (!Count(shorts->size())) {
                return false;
            }
            for (const uint16_t s : *shorts) {
                bytes.push_back(static_cast<uint8_t>(s));
                bytes.push_back(static_cast<uint8_t>(s >> 8));
            }
        } else if (const auto* words = std::get_if<std::vector<uint32_t>>(&value)) {
            if (!Count(words->size())) {
                return false;
            }
            for (const uint32_t w : *words) {
                U32(w);
            }
        } else if (const auto* reals = std::get_if<std::vector<float>>(&value)) {
            if (!Count(reals->size())) {
                return false;
            }
            for (const float f : *reals) {
                uint32_t word = 0;
                std::memcpy(&word, &f, 4);
                U32(word);
            }
        } else if (const auto* records = std::get_if<std::vector<Record>>(&value)) {
            if (!Count(records->size())) {
                return false;
            }
            for (const Record& record : *records) {
                if (!Fields(field.fields, record)) {
                    return false;
                }
            }
        }
        return true;
    }

    uint32_t m_version;
    std::string& m_error;
};

} // namespace

// Null when the record has no field list, the name is unknown or the record has fewer values than
// fields. The pointer leads into `values` and lasts only as long as that vector is not
// reallocated.
const Value* Record::Find(std::string_view name) const {
    size_t index = 0;
    if (!FieldOf(fieldSpec, name, index) || index >= values.size()) {
        return nullptr;
    }
    return &values[index];
}

Value* Record::Find(std::string_view name) {
    // Casting const away is allowed here because this overload runs only on a record that is not
    // const.
    return const_cast<Value*>(static_cast<const Record*>(this)->Find(name));
}

// The value must hold exactly the field's alternative: an int32_t given to a U32 field is refused,
// not converted. Counts, reference ranges and parent order are not checked here; they come up when
// WriteAsset reads its result back.
bool Record::Set(std::string_view name, Value value) {
    size_t index = 0;
    const FieldSpec* field = FieldOf(fieldSpec, name, index);
    if (!field || index >= values.size() || value.index() != AlternativeOf(field->type)) {
        return false;
    }
    values[index] = std::move(value);
    return true;
}

uint32_t Record::U32(std::string_view name) const {
    const uint32_t* word = Alternative<uint32_t>(*this, name);
    if (word) {
        return *word;
    }
    // A missing reference must not read as 0, which is the index of the first object, so a Ref
    // field falls back to kNoRef.
    size_t index = 0;
    const FieldSpec* field = FieldOf(fieldSpec, name, index);
    return field && field->type == FieldType::Ref ? kNoRef : 0;
}

int32_t Record::I32(std::string_view name) const {
    const int32_t* number = Alternative<int32_t>(*this, name);
    return number ? *number : 0;
}

float Record::F32(std::string_view name) const {
    const float* number = Alternative<float>(*this, name);
    return number ? *number : 0.0f;
}

const std::string& Record::String(std::string_view name) const {
    return OrEmpty(Alternative<std::string>(*this, name));
}

const std::vector<uint8_t>& Record::Bytes(std::string_view name) const {
    return OrEmpty(Alternative<std::vector<uint8_t>>(*this, name));
}

const std::vector<uint16_t>& Record::U16s(std::string_view name) const {
    return OrEmpty(Alternative<std::vector<uint16_t>>(*this, name));
}

// Serves RefArray fields as well, since both types are kept in the same alternative.
const std::vector<uint32_t>& Record::U32s(std::string_view name) const {
    return OrEmpty(Alternative<std::vector<uint32_t>>(*this, name));
}

const std::vector<float>& Record::F32s(std::string_view name) const {
    return OrEmpty(Alternative<std::vector<float>>(*this, name));
}

const std::vector<Record>& Record::Records(std::string_view name) const {
    return OrEmpty(Alternative<std::vector<Record>>(*this, name));
}

// Fills one value per field in list order, the layout Find and Writer::Fields need. The record
// keeps a pointer to the list, so the list must outlive it.
Record MakeRecord(const std::vector<FieldSpec>& fieldSpec) {
    Record record;
    record.fieldSpec = &fieldSpec;
    for (const FieldSpec& field : fieldSpec) {
        record.values.push_back(EmptyValue(field));
    }
    return record;
}

Object MakeObject(const KindRegistry& registry, std::string_view kind) {
    Object object;
    object.kind = registry.Find(kind);
    // An unknown kind gives an object without a kind or any values, which WriteAsset refuses.
    if (object.kind) {
        object.payload = MakeRecord(object.kind->fields);
    }
    return object;
}

// The pointer leads into `objects`, so adding or removing objects can leave it dangling.
const Object* AssetFile::FindFirst(std::string_view kind) const {
    for (const Object& object : objects) {
        if (object.KindName() == kind) {
            return &object;
        }
    }
    return nullptr;
}

std::vector<uint32_t> AssetFile::FindAll(std::string_view kind) const {
    std::vector<uint32_t> found;
    for (size_t i = 0; i < objects.size(); ++i) {
        if (objects[i].KindName() == kind) {
            // The positions found are usable as references. Since references are plain positions,
            // removing or reordering objects changes what the stored ones name.
            found.push_back(static_cast<uint32_t>(i));
        }
    }
    return found;
}

// An empty kind accepts any object. An index past the list or an object of another kind gives
// null.
const Object* AssetFile::Resolve(uint32_t ref, std::string_view kind) const {
    if (ref >= objects.size() || (!kind.empty() && objects[ref].KindName() != kind)) {
        return nullptr;
    }
    return &objects[ref];
}

uint32_t OldestVersionFor(const AssetFile& file) {
    uint32_t version = 1;
    for (const Object& object : file.objects) {
        // An object without a kind has no field list to compare with and does not affect the
        // version.
        if (object.kind) {
            version = std::max(version, OldestVersionOf(object.kind->fields, object.payload));
        }
    }
    return version;
}

// Raises the file's version when its values need it and never lowers it: version 2 with a value
// from version 4 is written as 4, and version 5 needing only 3 stays 5.
uint32_t VersionToWrite(const AssetFile& file) {
    return std::max(file.version, OldestVersionFor(file));
}

// The floor keeps small files from being refused for the fixed costs of their records; past it the
// budget grows with the file's size.
uint64_t MemoryBudget(size_t size) {
    return std::max(kMemoryFloor, kMemoryPerFileByte * uint64_t{size});
}

ReadResult ReadAsset(const KindRegistry& registry, const uint8_t* data, size_t size,
                     AssetFile& out) {
    out.objects.clear();
    Cursor in(data, size);
    uint32_t magic = 0;
    uint32_t version = 0;
    uint32_t count = 0;
    if (!in.U32(magic) || magic != kAssetMagic) {
        return Refuse("not an asset file", out);
    }
    if (!in.U32(version) || version == 0 || version > kAssetVersion) {
        return Refuse("asset version " + std::to_string(version) + " is not supported", out);
    }
    // Each object takes at least 8 bytes, a word for the name's length and one for the payload's
    // size. With 20 bytes left at most 2 objects fit, so a false count is caught before the lists
    // are made.
    if (!in.U32(count) || count > in.Left() / 8) {
        return Refuse("object count runs past the end of the file", out);
    }
    MemoryLeft memory{MemoryBudget(size)};
    // Sets a flag beside the text, so a caller can tell a file that is too costly from one that is
    // malformed.
    const auto overBudget = [&](std::string where) {
        ReadResult refused = Refuse(std::move(where) + ": the objects would take more than " +
                                        std::to_string(MemoryBudget(size)) + " bytes in memory (" +
                                        std::to_string(kMemoryPerFileByte) + " times the file's " +
                                        std::to_string(size) + " bytes)",
                                    out);
        refused.overBudget = true;
        return refused;
    };
    // Pays for both the spans and the objects before either list is allocated.
    if (!memory.Take(uint64_t{count} * (sizeof(ObjectSpan) + sizeof(Object)))) {
        return overBudget("object count");
    }
    // Kinds first: a reference may name a later object.
    std::vector<ObjectSpan> spans(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t nameLength = 0;
        const uint8_t* name = nullptr;
        uint32_t payloadSize = 0;
        // The order of the tests is the order of the bytes: name length, name, payload size,
        // payload. Taking the payload only steps over it; its fields are decoded in the second
        // loop.
        if (!in.U32(nameLength) || !in.Take(nameLength, name) || !in.U32(payloadSize) ||
            !in.Take(payloadSize, spans[i].payload)) {
            return Refuse("object " + std::to_string(i) + " runs past the end of the file", out);
        }
        const std::string_view kindName(reinterpret_cast<const char*>(name), nameLength);
        spans[i].kind = registry.Find(kindName);
        if (!spans[i].kind) {
            return Refuse("object " + std::to_string(i) + " is of unknown kind \"" +
                              std::string(kindName) + "\"",
                          out);
        }
        spans[i].size = payloadSize;
    }
    if (in.Left() != 0) {
        return Refuse("bytes after the last object", out);
    }
    std::vector<Object> objects(count);
    for (uint32_t i = 0; i < count; ++i) {
        std::string error;
        PayloadReader reader(spans, memory, version, error);
        Cursor payload(spans[i].payload, spans[i].size);
        objects[i].kind = spans[i].kind;
        const std::string prefix = "object " + std::to_string(i) + " (" + spans[i].kind->name + ")";
        // The Record itself sits inside its Object, which the charge for the object count already
        // paid for, so only the block of values is added here.
        if (!memory.Take(RecordCost(spans[i].kind->fields) - sizeof(Record))) {
            return overBudget(prefix);
        }
        if (!reader.ReadFields(payload, spans[i].kind->fields, 0, objects[i].payload)) {
            // The budget is asked about first, because a refused charge also fails the read and
            // would otherwise be reported as a plain error.
            if (memory.over) {
                return overBudget(prefix + ", " + reader.Where());
            }
            return Refuse(prefix + ", " + reader.Where() + ": " + error, out);
        }
        // The fields must use up the payload exactly; leftover bytes mean that the data and the
        // kind's field list disagree.
        if (payload.Left() != 0) {
            return Refuse(prefix + ": bytes after the last field", out);
        }
    }
    // The output receives its objects only after every payload has passed.
    out.objects = std::move(objects);
    out.version = version;
    return {true, {}};
}

// An empty result means failure. The error text is optional and is written only in that case.
std::vector<uint8_t> WriteAsset(const KindRegistry& registry, const AssetFile& file,
                                std::string* error) {
    std::string problem;
    const uint32_t version = VersionToWrite(file);
    Writer writer(version, problem);
    writer.U32(kAssetMagic);
    writer.U32(version);
    bool ok = writer.Count(file.objects.size());
    for (size_t i = 0; ok && i < file.objects.size(); ++i) {
        const Object& object = file.objects[i];
        // Compares the pointers and not just the names, so a kind of the same name from another
        // registry is refused.
        if (!object.kind || registry.Find(object.kind->name) != object.kind) {
            problem = "object " + std::to_string(i) + " has no kind of this registry";
            ok = false;
            break;
        }
        writer.U32(static_cast<uint32_t>(object.kind->name.size()));
        writer.bytes.insert(writer.bytes.end(), object.kind->name.begin(), object.kind->name.end());
        const size_t sizeAt = writer.bytes.size();
        // Holds the place of the payload's size, which is known only once the fields are written.
        writer.U32(0);
        ok = writer.Fields(object.kind->fields, object.payload);
        // The 4 bytes of the size word do not count: with the word at 20 and the buffer ending at
        // 54, the payload is 54 - 20 - 4 = 30 bytes.
        const size_t payloadSize = writer.bytes.size() - sizeAt - 4;
        if (ok && payloadSize > std::numeric_limits<uint32_t>::max()) {
            problem = "object too large";
            ok = false;
        }
        for (int b = 0; ok && b < 4; ++b) {
            writer.bytes[sizeAt + b] = static_cast<uint8_t>(payloadSize >> (8 * b));
        }
    }
    if (ok) {
        // The reader's checks are the writer's: what it would refuse is never written.
        AssetFile check;
        // This also finds what Writer does not look at, such as references out of range, wrong
        // fixed counts, misplaced parents and objects over the memory budget.
        const ReadResult read =
            ReadAsset(registry, writer.bytes.data(), writer.bytes.size(), check);
        if (!read.ok) {
            problem = read.error;
            ok = false;
        }
    }
    if (!ok) {
        if (error) {
            *error = problem;
        }
        return {};
    }
    // The buffer is a member of a local object and not a local itself, so without the move it
    // would be copied.
    return std::move(writer.bytes);
}

} // namespace amv::asset
