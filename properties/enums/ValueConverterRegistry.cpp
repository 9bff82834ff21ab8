/*
 * Owns converters through plain pointers in a map, which works only while each pointer sits under
 * a single key; Register keeps that rule, and replacement and Clear rely on it when they delete.
 */
#include "properties/enums/ValueConverterRegistry.h"

#include "properties/enums/IPropertyValueConverter.h"

#include <utility>

ValueConverterRegistry::~ValueConverterRegistry() {
    Clear();
}

IPropertyValueConverter* ValueConverterRegistry::Find(int32_t key) const {
    const auto found = m_converters.find(key);
    return found != m_converters.end() ? found->second : m_default;
}

bool ValueConverterRegistry::Register(int32_t key, IPropertyValueConverter* converter) {
    if (converter == nullptr) {
        return false;
    }
    // Registering a converter again under its own key ends here with true; going on would make the
    // exchange below delete the very object being stored.
    for (const auto& [otherKey, other] : m_converters) {
        if (other == converter) {
            return otherKey == key;
        }
    }
    IPropertyValueConverter*& slot = m_converters[key];
    delete std::exchange(slot, converter);
    return true;
}

void ValueConverterRegistry::Clear() {
    // Emptied first, so that a converter whose destructor looks here finds nothing half-gone.
    std::map<int32_t, IPropertyValueConverter*> converters;
    converters.swap(m_converters);
    for (auto& entry : converters) {
        delete entry.second;
    }
}
