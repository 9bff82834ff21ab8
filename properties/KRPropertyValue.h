#pragma once

#include <cstdint>

// Payload families: typed accessors write in place only within a family and read only from
// it, so that a key given another type in a data file can never be misread.
enum class KRValueFamily : uint8_t {
    Word32,       // 32-bit integers: int, unsigned, enums, message type ids
    Float,        // 32-bit float
    Bool,         // one byte
    Token,        // StringToken payloads: string token, identifier, property key
    UnicodeToken, // UnicodeStringToken payloads: unicode-string token, resource name
    Vector3,      // three floats: 3-vectors and unit 3-vectors
    Distinct,     // every other class is a family of its own (compare the classes)
};

// A typed value held by a property container. The class tells the type; the value stores no
// type code. Payload comes right after the interface pointer.
class KRPropertyValue {
public:
    KRPropertyValue() = default;
    KRPropertyValue(const KRPropertyValue&) = default;
    KRPropertyValue& operator=(const KRPropertyValue&) = delete;
    virtual ~KRPropertyValue() = default;

    // Destroys the payload without freeing the object (for copies made by CloneInto): the
    // value is gone afterwards and only its memory remains, for the caller to free.
    virtual void DestroyInPlace() = 0;
    // Values of another class are unequal.
    virtual bool NotEqual(const KRPropertyValue& other) const = 0;
    // Copies the other value's payload into this one; a value of another class changes nothing.
    virtual void Assign(const KRPropertyValue& other) = 0;
    // Heap copy, or null when memory runs out.
    virtual KRPropertyValue* Clone() const = 0;
    // Constructs a copy in the given memory (SizeOf bytes); null memory gives null.
    virtual KRPropertyValue* CloneInto(void* memory) const = 0;
    virtual int32_t SizeOf() const = 0;
    // Takes a block of SizeOf + kPooledHeaderBytes for a pooled copy: the block goes to block,
    // and the place where CloneInto builds the copy (the header size into the block) goes to
    // place and is returned. Classes that take no pooled storage (texts, transforms, entity
    // handles) answer a null block and the bare header size as place: an address to test, never
    // to build into. ReleasePooledValueStorage returns a block.
    virtual void* ReservePooledStorage(void*& block, void*& place) const = 0;
    // The payload family (not a slot of the value interface; our own guard).
    virtual KRValueFamily GetFamily() const = 0;
    // Takes the payload of a value of another class of the same shared family (an enum's
    // number into an int), so that the object and pointers to its payload stay. False, and
    // nothing changed, for another family or a Distinct one.
    virtual bool AssignFamilyPayload(const KRPropertyValue& other) {
        (void)other;
        return false;
    }
};

// True when typed access may treat b's payload as a's: same family, and for Distinct the same
// class.
bool SameValueFamily(const KRPropertyValue& a, const KRPropertyValue& b);

// Deletes any value through its virtual destructor; null is ignored.
void DeleteObject(KRPropertyValue* value);
