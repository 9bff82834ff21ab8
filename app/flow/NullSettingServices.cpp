/*
 * Answers null for an instance's setting data and for its saved entities alike, whatever instance
 * is asked for.
 */
#include "app/flow/NullSettingServices.h"

#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyVector.h"

KRIntrusivePointer<IKRPropertyContainer>
NullInstanceDataStore::GetSettingData(const StringToken& /*instance*/) {
    return nullptr;
}

KRIntrusivePointer<KRPropertyVector>
NullInstanceDataStore::GetSavedEntities(const StringToken& /*instance*/) {
    return nullptr;
}
