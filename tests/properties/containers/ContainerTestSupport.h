#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/PropertyErrorSink.h"
#include "properties/PropertyMapFactory.h"
#include "properties/PropertyVisitors.h"
#include "properties/ScalarPropertyValues.h"

#include <string>
#include <utility>
#include <vector>

// Collects the reports of the property containers while it lives.
class ErrorCapture final : public IPropertyErrorSink {
public:
    ErrorCapture() : m_previous(SetPropertyErrorSink(this)) {}
    ~ErrorCapture() override { SetPropertyErrorSink(m_previous); }
    ErrorCapture(const ErrorCapture&) = delete;
    ErrorCapture& operator=(const ErrorCapture&) = delete;

    void ReportPropertyError(const char* text) override { texts.emplace_back(text); }

    std::vector<std::string> texts;

private:
    IPropertyErrorSink* m_previous;
};

// Records every visit: the key's text, the type code and the holder.
class RecordingVisitor final : public IKRPropertyVisitor {
public:
    struct Visit_ {
        StringToken key;
        int32_t typeCode;
        KRPropertyValueRef* holder;
    };

    void Visit(const StringToken& key, int32_t typeCode, KRPropertyValueRef* holder) override {
        visits.push_back(Visit_{key, typeCode, holder});
    }

    std::vector<Visit_> visits;
};

inline KRIntrusivePointer<KRPropertyMap> NewMap() {
    PropertyMapFactory factory;
    return KRIntrusivePointer<KRPropertyMap>(factory.CreateWithPropertyMapName(0));
}

inline KRPropertyValueRef* IntHolder(int32_t value) {
    return KRPropertyValueRef::Make(new IntPropertyValue(value));
}

// The int payload held under key, or the given marker when there is none.
inline int32_t IntAt(const IKRPropertyContainer& map, const StringToken& key,
                     int32_t missing = -9999) {
    const int32_t* payload = map.GetValueOrDefault<int32_t>(key, nullptr);
    return payload != nullptr ? *payload : missing;
}
