/*
 * Turns the untyped holders that a container's Get and Find answer into typed results. Plain
 * payloads come back as pointers through GetValueOrDefault and GetValueRef, while counted maps and
 * vectors go through TakeOr or TakeRequired into the caller's smart pointer. Both routes tell
 * three cases apart: the right type, no value, and a value of another type, which is reported. No
 * state is kept here, so the container's own lookup decides which entry is read.
 */
#include "properties/IKRPropertyContainer.h"

#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyErrorSink.h"
#include "properties/PropertyPayloadAccess.h"

#include <utility>

namespace {

void ReportWrongType(const StringToken& key) {
    ReportPropertyError("Property \"%s\": stored value has another type", key.CStr());
}

void ReportMissing(const StringToken& key) {
    ReportPropertyError("Property \"%s\": required key is missing", key.CStr());
}

// V is the value class that must be stored, T the object it carries. The holder is used unchecked
// because lookups never answer null. The value's class decides the answer: a V whose object is
// null still gives true, and out becomes null instead of the fallback.
template <class V, class T>
bool TakeOr(const KRPropertyValueRef* holder, const StringToken& key, KRIntrusivePointer<T>& out,
            const KRIntrusivePointer<T>& fallback) {
    auto* value = dynamic_cast<V*>(holder->GetValue());
    if (value != nullptr) {
        out.AssignFrom(value->Get());
        return true;
    }
    // An absent key fails the cast as well, but stays silent. With an int stored where a map is
    // wanted, the mismatch is reported, out gets the fallback and the answer is false.
    if (holder->HasValue()) {
        ReportWrongType(key);
    }
    out.AssignFrom(fallback.Get());
    return false;
}

template <class V, class T>
void TakeRequired(const KRPropertyValueRef* holder, const StringToken& key,
                  KRIntrusivePointer<T>& out) {
    auto* value = dynamic_cast<V*>(holder->GetValue());
    if (value != nullptr) {
        out.AssignFrom(value->Get());
        return;
    }
    if (holder->HasValue()) {
        ReportWrongType(key);
    } else {
        ReportMissing(key);
    }
    // Drops whatever the caller's pointer held before, so a failed read cannot pass for a result.
    out.Reset();
}

} // namespace

// A mismatch is reported even when the fallback is null, so such a query is silent only for keys
// without a value.
template <class T, int32_t Pair>
const T* IKRPropertyContainer::GetValueOrDefault(const StringToken& key, const T* fallback) const {
    using Value = typename PropertyPayloadTraits<T, Pair>::Value;
    KRPropertyValueRef* holder = Get(key);
    if (!holder->HasValue()) {
        return fallback;
    }
    if (const T* payload = PayloadAs<Value>(holder->GetValue())) {
        return payload;
    }
    ReportWrongType(key);
    return fallback;
}

template <class T, int32_t Pair>
T* IKRPropertyContainer::GetValueRef(const StringToken& key) const {
    using Value = typename PropertyPayloadTraits<T, Pair>::Value;
    KRPropertyValueRef* holder = Get(key);
    if (!holder->HasValue()) {
        ReportMissing(key);
        return nullptr;
    }
    if (T* payload = PayloadAs<Value>(holder->GetValue())) {
        return payload;
    }
    ReportWrongType(key);
    return nullptr;
}

// The two member templates are defined in this source file, so code elsewhere can link only to the
// pairs instantiated below; a new payload type needs its own line.
#define AMV_TYPED_PAIR(PayloadT, PairCode)                                                         \
    template const PayloadT* IKRPropertyContainer::GetValueOrDefault<PayloadT, PairCode>(          \
        const StringToken&, const PayloadT*) const;                                                \
    template PayloadT* IKRPropertyContainer::GetValueRef<PayloadT, PairCode>(const StringToken&)   \
        const

AMV_TYPED_PAIR(int32_t, kUsualPayloadPair);
AMV_TYPED_PAIR(uint32_t, kUsualPayloadPair);
AMV_TYPED_PAIR(float, kUsualPayloadPair);
AMV_TYPED_PAIR(bool, kUsualPayloadPair);
AMV_TYPED_PAIR(KRString, kUsualPayloadPair);
AMV_TYPED_PAIR(StringToken, kUsualPayloadPair);
AMV_TYPED_PAIR(KRUnicodeString, kUsualPayloadPair);
AMV_TYPED_PAIR(UnicodeStringToken, kUsualPayloadPair);
AMV_TYPED_PAIR(Vector2, kUsualPayloadPair);
AMV_TYPED_PAIR(Vector3, kUsualPayloadPair);
// Same payload type as the line above, but Pair 9 instead of -1 makes it a separate instantiation
// with its own value class.
AMV_TYPED_PAIR(Vector3, kUnitVector3PayloadPair);
AMV_TYPED_PAIR(StringToken, kPropertyKeyPayloadPair);
AMV_TYPED_PAIR(Matrix44, kUsualPayloadPair);
AMV_TYPED_PAIR(EntityHandle, kUsualPayloadPair);

#undef AMV_TYPED_PAIR

// The fallback arrives by value and so holds its own reference: it survives out being overwritten,
// even when the caller passes one pointer as both.
bool IKRPropertyContainer::GetMapOr(KRIntrusivePointer<IKRPropertyContainer>& out,
                                    const StringToken& key,
                                    KRIntrusivePointer<IKRPropertyContainer> fallback) const {
    return TakeOr<MapPropertyValue>(Get(key), key, out, fallback);
}

void IKRPropertyContainer::GetMap(KRIntrusivePointer<IKRPropertyContainer>& out,
                                  const StringToken& key) const {
    TakeRequired<MapPropertyValue>(Get(key), key, out);
}

bool IKRPropertyContainer::GetVectorOr(KRIntrusivePointer<KRPropertyVector>& out,
                                       const StringToken& key,
                                       KRIntrusivePointer<KRPropertyVector> fallback) const {
    return TakeOr<VectorPropertyValue>(Get(key), key, out, fallback);
}

void IKRPropertyContainer::GetVector(KRIntrusivePointer<KRPropertyVector>& out,
                                     const StringToken& key) const {
    TakeRequired<VectorPropertyValue>(Get(key), key, out);
}

// Find sees only a layered container's own entries, so a map held just by a layer beneath counts
// as absent here and the fallback is given.
bool IKRPropertyContainer::FindMapOr(KRIntrusivePointer<IKRPropertyContainer>& out,
                                     const StringToken& key,
                                     KRIntrusivePointer<IKRPropertyContainer> fallback) const {
    return TakeOr<MapPropertyValue>(Find(key), key, out, fallback);
}

void IKRPropertyContainer::FindMap(KRIntrusivePointer<IKRPropertyContainer>& out,
                                   const StringToken& key) const {
    TakeRequired<MapPropertyValue>(Find(key), key, out);
}

bool IKRPropertyContainer::GetContainerOr(KRIntrusivePointer<IKRPropertyContainer>& out,
                                          const StringToken& key,
                                          KRIntrusivePointer<IKRPropertyContainer> fallback) const {
    return GetMapOr(out, key, std::move(fallback));
}

void IKRPropertyContainer::GetContainer(KRIntrusivePointer<IKRPropertyContainer>& out,
                                        const StringToken& key) const {
    GetMap(out, key);
}
