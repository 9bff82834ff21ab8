#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class BinaryValueDecoder;
class IErrorSink;
class IPropertyLoader;
class IPropertyTypeLookup;
class KRUXMLCData;
class StringToken;

// The key and value bytes of one CDATA property: the key's text, one zero byte, the value.
struct CDataPropertyParts {
    const char* key = nullptr;
    uint32_t keyLength = 0;
    const uint8_t* bytes = nullptr;
    uint32_t byteCount = 0;
};

// Splits a CDATA section into key and value bytes. False when the section holds no zero byte
// (a section cut short must never be read past its end).
bool SplitCDataProperty(const KRUXMLCData& section, CDataPropertyParts& parts);

// Per type code, the binary loader that reads the CDATA form, and beside it an adapter that
// lets the element machinery load a CDATA node like any property. The key's type comes from
// the property schema; a key the schema does not know is read as a type name.
class CDataPropertyLoaderRegistry {
public:
    // Neither is owned; a null lookup makes every key a type name.
    CDataPropertyLoaderRegistry(const IPropertyTypeLookup* schema, IErrorSink* errorSink);
    ~CDataPropertyLoaderRegistry();

    CDataPropertyLoaderRegistry(const CDataPropertyLoaderRegistry&) = delete;
    CDataPropertyLoaderRegistry& operator=(const CDataPropertyLoaderRegistry&) = delete;

    // Takes ownership; an earlier loader and adapter of the code are deleted.
    void Register(int32_t code, BinaryValueDecoder* loader);

    // The adapter for a CDATA node, writing the code and the key into the outputs given; null
    // without a message when no binary loader serves the type, null after a report when the
    // section has no zero byte after its key.
    IPropertyLoader* FindLoaderForCData(const KRUXMLCData& section, int32_t* typeCode,
                                        StringToken* name) const;
    BinaryValueDecoder* FindBinaryLoader(int32_t code) const;

    // Reports through the sink (the property error sink when there is none).
    void Report(const char* text) const;

private:
    class Adapter;

    std::vector<std::pair<int32_t, std::unique_ptr<BinaryValueDecoder>>> m_loaders;
    std::vector<std::pair<int32_t, std::unique_ptr<Adapter>>> m_adapters;
    const IPropertyTypeLookup* m_schema;
    IErrorSink* m_errorSink;
};
