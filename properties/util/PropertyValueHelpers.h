#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "properties/util/PropertyCopyVisitor.h"

#include <cstdint>
#include <vector>

class IKRPropertyContainer;

// Copies entries as they are, except the excluded keys: each value is cloned by its own
// clone, so nested maps and vectors end up shared rather than rebuilt.
class ExcludingCopyVisitor final : public IKRPropertyCopyVisitor {
public:
    // The destination must outlive the visitor.
    explicit ExcludingCopyVisitor(IKRPropertySettable& destination) : m_destination(destination) {}

    void Visit(const StringToken& key, int32_t typeCode, KRPropertyValueRef* holder) override;
    void Exclude(const StringToken& key) override { m_excluded.push_back(key); }

private:
    IKRPropertySettable& m_destination;
    std::vector<StringToken> m_excluded;
};

// Visits vector values and collects their element maps that hold a value under one key, with
// a reference each. Values that are not vectors, and elements that are not maps, add nothing.
class KeyMapCollector final : public IKRPropertyVisitor {
public:
    using MapList = std::vector<KRIntrusivePointer<IKRPropertyContainer>>;

    // The list is not owned and must outlive the collector.
    KeyMapCollector(const StringToken& key, MapList& output) : m_key(key), m_output(output) {}

    void Visit(const StringToken& key, int32_t typeCode, KRPropertyValueRef* holder) override;

private:
    StringToken m_key;
    MapList& m_output;
};

// Hands the source's object out through out with a reference of its own and answers it. A
// null out takes nothing and answers null.
template <class T>
T* CopyOut(T** out, const KRIntrusivePointer<T>& source) {
    if (out == nullptr) {
        return nullptr;
    }
    source.Copy(*out);
    return *out;
}
