#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "resources/system/ResourceFormat.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class BinaryStreamReader;
class BinaryStreamWriter;
class ByteOrderService;
class IErrorSink;
class IMemoryReportSink;
class IKRPropertyContainer;
class IKRStream;
class KRPropertyValue;
class KRPropertyValueRef;
class PropertyKeySchema;
class PropertyRegistrationLookup;
class StringToken;

// The first bytes of a binary property-map file.
inline constexpr char kBinaryMapSignature[] = "KRBINARY";
inline constexpr uint32_t kBinaryMapSignatureLength = 8;

// Property type code to the slot of its encoding; codes without one answer kNoSlot.
class TypeSlotMap {
public:
    static constexpr int32_t kNoSlot = 19;

    TypeSlotMap();
    int32_t SlotOf(int32_t typeCode) const;

private:
    std::map<int32_t, int32_t> m_slots;
};

// Nesting deeper than this (maps in maps, vectors in pairs) is refused on reading and
// writing: a map that holds itself, or a file built to exhaust the stack, stops there.
inline constexpr int32_t kMaxBinaryMapDepth = 64;

// What the values of one file may take in memory, about: this many times the file's bytes,
// and never less than the floor. Small values each take a holder on the heap, so a file of
// one-byte booleans or empty maps would otherwise grow some two hundred times over.
inline constexpr uint64_t kBinaryMapExpansion = 16;
inline constexpr uint64_t kBinaryMapExpansionFloor = 16ull << 20;

// Reads values by type code. A reader exists only where the value can be made as its type's
// own class, so a key read back holds what was saved.
class ValueReaderRegistry {
public:
    // What a value, a map and a map's entry are charged against the budget beyond their
    // bytes of text or list.
    static constexpr uint64_t kValueCharge = 96;
    static constexpr uint64_t kMapCharge = 256;
    static constexpr uint64_t kEntryCharge = 32;

    explicit ValueReaderRegistry(const TypeSlotMap& slots) : m_slots(slots) {}

    // One value as a new holder, or null when the code has no reader or the bytes do not make
    // a value (the stream position is then of no use).
    using Reader = KRPropertyValueRef* (*)(const ValueReaderRegistry& registry,
                                           BinaryStreamReader& reader, int32_t typeCode,
                                           int32_t depth);
    Reader Find(int32_t typeCode) const;
    int32_t SlotOf(int32_t typeCode) const { return m_slots.SlotOf(typeCode); }
    KRPropertyValueRef* Read(BinaryStreamReader& reader, int32_t typeCode, int32_t depth) const;

    // entryCount and the entries of a map body into map; false when any entry fails. Set by
    // the entry reader that owns the schema.
    class IEntryReader {
    public:
        virtual ~IEntryReader() = default;
        virtual bool ReadBody(BinaryStreamReader& reader, IKRPropertyContainer& map,
                              int32_t depth) const = 0;
    };
    void SetEntryReader(const IEntryReader* entries) { m_entries = entries; }
    const IEntryReader* GetEntryReader() const { return m_entries; }

    // The budget of the file being read (reading is not reentrant). Charge answers false,
    // and every later read fails, once the budget is spent.
    void StartBudget(uint64_t bytes) const {
        m_budget = bytes;
        m_overBudget = false;
    }
    bool Charge(uint64_t bytes) const;
    bool IsOverBudget() const { return m_overBudget; }

private:
    const TypeSlotMap& m_slots;
    const IEntryReader* m_entries = nullptr;
    mutable uint64_t m_budget = ~0ull;
    mutable bool m_overBudget = false;
};

// Reads map entries: the key's text, its type from the schema, the value through its reader.
// A type without a reader of its own is read in its slot's plain form (a name, a text, a
// vector or a map) and made by the value factory of its key; a plain value the factory makes
// nothing of leaves the entry out. A key the schema does not know, or whose type has neither,
// cannot be skipped (the length of its value is not stored), so it fails the whole map.
class PropertyMapEntryReader final : public ValueReaderRegistry::IEntryReader {
public:
    // factories may be null (no plain forms are read).
    PropertyMapEntryReader(const PropertyKeySchema& schema, const ValueReaderRegistry& values,
                           const PropertyRegistrationLookup* factories = nullptr);

    bool ReadEntry(BinaryStreamReader& reader, IKRPropertyContainer& map, int32_t depth) const;
    bool ReadBody(BinaryStreamReader& reader, IKRPropertyContainer& map,
                  int32_t depth) const override;

private:
    const PropertyKeySchema& m_schema;
    const ValueReaderRegistry& m_values;
    const PropertyRegistrationLookup* m_factories;
    // How many plain values are being read around the current entry.
    mutable int32_t m_plainNesting = 0;
};

// Writes values by type code, and keys through their schema type. A value of a type without
// an encoding of its own is written in the plain form its key's value factory gives it, so
// that the reader's factories make it again.
class ValueWriterRegistry {
public:
    // plainForms may be null (values without an encoding are left out).
    ValueWriterRegistry(const TypeSlotMap& slots, const PropertyKeySchema& schema,
                        IErrorSink* errors, const PropertyRegistrationLookup* plainForms = nullptr);

    // Whether value, held as typeCode, can be written whole (vector elements and pair halves
    // included). Reports a vector element or pair half without an encoding.
    bool CanWrite(const KRPropertyValue& value, int32_t typeCode, int32_t depth) const;
    // Writes a value CanWrite accepted; false when the stream failed.
    bool Write(BinaryStreamWriter& writer, const KRPropertyValue& value, int32_t typeCode,
               int32_t depth) const;
    // The type code of key when it has one with an encoding.
    bool Find(const StringToken& key, int32_t& typeCode) const;
    // A map body: the count of the entries that can be written, then those entries. False when
    // an entry was left out or the stream failed.
    bool WriteBody(BinaryStreamWriter& writer, IKRPropertyContainer& map, int32_t depth) const;

    void Report(const char* text) const;

private:
    // The name an enum value is written as: its type's plain form where its factory gives one,
    // else its table's name. False when it has neither.
    bool EnumName(const KRPropertyValue& value, int32_t typeCode, StringToken& name) const;

    const TypeSlotMap& m_slots;
    const PropertyKeySchema& m_schema;
    IErrorSink* m_errors;
    const PropertyRegistrationLookup* m_plainForms;
};

// The binary encoding as a format of the format picker.
class BinaryPropertyMapFormat final : public ResourceFormat {
public:
    // The schema types the keys, the factories make the values read in plain form (may be
    // null); none is owned and all outlive the format.
    explicit BinaryPropertyMapFormat(const PropertyKeySchema& schema,
                                     const PropertyRegistrationLookup* factories = nullptr);

    // The map read through reader, whose stream stands at the signature; null when the
    // signature is missing or any part of the map is not sound.
    KRIntrusivePointer<IKRPropertyContainer>
    LoadFromBinaryReader(BinaryStreamReader& reader, const UnicodeStringToken& name, int32_t label);

    // ResourceFormat: size bounds what is read from the stream's position.
    KRIntrusivePointer<IKRPropertyContainer> LoadFromReader(IKRStream& stream, uint32_t size,
                                                            const UnicodeStringToken& name,
                                                            int32_t label) override;
    KRIntrusivePointer<IKRPropertyContainer> Load(IKRStream& stream, const UnicodeStringToken& name,
                                                  int32_t label) override;
    bool Accepts(IKRStream& stream) override;
    // Where a file that would expand past its budget is reported; may be null.
    void SetReportSink(IMemoryReportSink* sink) { m_reports = sink; }

private:
    IMemoryReportSink* m_reports = nullptr;
    TypeSlotMap m_slots;
    ValueReaderRegistry m_values;
    PropertyMapEntryReader m_entries;
};

// Writes maps in the binary encoding.
class BinaryPropertyMapWriter {
public:
    // errors receives the texts of values without an encoding and may be null; order may be
    // null (numbers as the machine holds them); plainForms may be null.
    BinaryPropertyMapWriter(const PropertyKeySchema& schema, IErrorSink* errors,
                            const ByteOrderService* order = nullptr,
                            const PropertyRegistrationLookup* plainForms = nullptr);

    // The signature, then the map body. True when every entry was written and every byte
    // reached the stream; entries that cannot be written are left out of the count and of the
    // data, so what was written always reads back.
    bool Write(IKRPropertyContainer* map, IKRStream& stream) const;

private:
    TypeSlotMap m_slots;
    ValueWriterRegistry m_values;
    const ByteOrderService* m_order;
};
