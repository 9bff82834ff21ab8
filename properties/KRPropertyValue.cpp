/*
 * Tells whether two values may share typed access, so an int matches an enum but Distinct classes
 * match only themselves, and deletes values.
 */
#include "properties/KRPropertyValue.h"

#include <typeinfo>

bool SameValueFamily(const KRPropertyValue& a, const KRPropertyValue& b) {
    const KRValueFamily family = a.GetFamily();
    if (family != b.GetFamily()) {
        return false;
    }
    return family != KRValueFamily::Distinct || typeid(a) == typeid(b);
}

void DeleteObject(KRPropertyValue* value) {
    delete value;
}
