#pragma once

#include "properties/KRPropertyValue.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <typeinfo>
#include <utility>

// Where pooled copies of small values take their blocks: the program installs its
// small-object pools; with none installed, the heap (label 13) serves. Free must also take
// blocks that came from the heap before the storage was installed.
class IPooledValueStorage {
public:
    virtual ~IPooledValueStorage() = default;
    virtual void* Allocate(size_t bytes) = 0;
    virtual void Free(void* block) = 0;
};
// Installs the storage (null: the heap); it must stay alive while any block from it lives.
void SetPooledValueStorage(IPooledValueStorage* storage);

// Takes the storage for a pooled copy of a value of the given size. Pooled classes get a
// block of size + kPooledHeaderBytes from the installed storage; the others answer a null
// block and the bare header offset as place, which callers must never build into: a null
// block means "no pooled storage, use Clone".
void* ReservePooledValueStorage(int32_t size, bool pooled, void*& block, void*& place);
// Returns a block taken by ReservePooledValueStorage; null is ignored.
void ReleasePooledValueStorage(void* block);

// The header in front of a pooled copy. It held one 32-bit word when pointers were 4 bytes;
// here it is pointer-sized so that the value built behind it stays aligned.
inline constexpr int32_t kPooledHeaderBytes = static_cast<int32_t>(sizeof(void*));

// The shared body of every value class: one payload right after the interface pointer, and
// the eight operations written once over it. Derived names the concrete class (so that
// copies, comparisons and assignments stay within it) and may hide PayloadsDiffer.
// Classes whose payload is a counted pointer to an incomplete type define their
// constructors and destructor out of line, so that these bodies are only instantiated where
// the pointee is complete.
template <class Derived, class PayloadT, KRValueFamily kFamily, bool kPooled>
class TypedPropertyValue : public KRPropertyValue {
public:
    using PayloadType = PayloadT;

    TypedPropertyValue() : m_payload() {}
    explicit TypedPropertyValue(const PayloadT& payload) : m_payload(payload) {}
    explicit TypedPropertyValue(PayloadT&& payload) : m_payload(std::move(payload)) {}
    TypedPropertyValue(const TypedPropertyValue&) = default;

    PayloadT& Payload() { return m_payload; }
    const PayloadT& Payload() const { return m_payload; }

    static bool PayloadsDiffer(const PayloadT& a, const PayloadT& b) { return !(a == b); }

    // Runs the destructor: the payload lets go of what it holds; the memory stays with the
    // caller, who made it for CloneInto.
    void DestroyInPlace() override { static_cast<Derived*>(this)->~Derived(); }

    bool NotEqual(const KRPropertyValue& other) const override {
        if (typeid(other) != typeid(Derived)) {
            return true;
        }
        return Derived::PayloadsDiffer(m_payload, static_cast<const Derived&>(other).Payload());
    }

    void Assign(const KRPropertyValue& other) override {
        if (&other == this || typeid(other) != typeid(Derived)) {
            return;
        }
        m_payload = static_cast<const Derived&>(other).Payload();
    }

    KRPropertyValue* Clone() const override {
        return new (std::nothrow) Derived(static_cast<const Derived&>(*this));
    }

    KRPropertyValue* CloneInto(void* memory) const override {
        if (memory == nullptr) {
            return nullptr;
        }
        return ::new (memory) Derived(static_cast<const Derived&>(*this));
    }

    int32_t SizeOf() const override { return static_cast<int32_t>(sizeof(Derived)); }

    void* ReservePooledStorage(void*& block, void*& place) const override {
        return ReservePooledValueStorage(SizeOf(), kPooled, block, place);
    }

    KRValueFamily GetFamily() const override { return kFamily; }

    bool AssignFamilyPayload(const KRPropertyValue& other) override {
        if (kFamily == KRValueFamily::Distinct || other.GetFamily() != kFamily) {
            return false;
        }
        if (&other != this) {
            // Every class of a shared family holds the same payload type at the same place.
            const ptrdiff_t offset =
                reinterpret_cast<const char*>(&m_payload) -
                reinterpret_cast<const char*>(static_cast<KRPropertyValue*>(this));
            m_payload =
                *reinterpret_cast<const PayloadT*>(reinterpret_cast<const char*>(&other) + offset);
        }
        return true;
    }

protected:
    PayloadT m_payload;
};
