#pragma once

#include <cstdint>
#include <map>

class IPropertyValueConverter;

// Converters by integer key (a property type code, or a source kind for the list
// converters). The registry owns what is registered; the default, answered for keys that
// have no entry, is only borrowed. Filled once at start-up, read afterwards; main thread only.
class ValueConverterRegistry {
public:
    ValueConverterRegistry() = default;
    explicit ValueConverterRegistry(IPropertyValueConverter* defaultConverter)
        : m_default(defaultConverter) {}
    ValueConverterRegistry(const ValueConverterRegistry&) = delete;
    ValueConverterRegistry& operator=(const ValueConverterRegistry&) = delete;
    virtual ~ValueConverterRegistry();

    // The converter under key, or the default (null unless one was given).
    virtual IPropertyValueConverter* Find(int32_t key) const;

    // Takes the converter and keeps it under key; one registered there before is deleted.
    // False, and nothing taken, for null or for a converter already kept under another key
    // (it would be deleted twice).
    bool Register(int32_t key, IPropertyValueConverter* converter);
    // Deletes every registered converter.
    void Clear();

    int32_t Count() const { return static_cast<int32_t>(m_converters.size()); }
    IPropertyValueConverter* GetDefault() const { return m_default; }
    void SetDefault(IPropertyValueConverter* defaultConverter) { m_default = defaultConverter; }

private:
    std::map<int32_t, IPropertyValueConverter*> m_converters;
    IPropertyValueConverter* m_default = nullptr;
};
