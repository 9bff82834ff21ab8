#pragma once

#include "core/math/Matrix44.h"
#include "core/math/Vector2.h"
#include "core/math/Vector3.h"
#include "properties/TypedPropertyValue.h"
#include "properties/enums/KRPropertyType.h"

#include <cstdint>

class Entity;
class IKRPropertyContainer;

// 0 "int".
class IntPropertyValue final
    : public TypedPropertyValue<IntPropertyValue, int32_t, KRValueFamily::Word32, true> {
public:
    using TypedPropertyValue::TypedPropertyValue;
};

// 1 "UnsignedInt", and 40043 "MessageTypeID".
class UnsignedIntPropertyValue final
    : public TypedPropertyValue<UnsignedIntPropertyValue, uint32_t, KRValueFamily::Word32, true> {
public:
    using TypedPropertyValue::TypedPropertyValue;
};

// 2 "float". The comparison is that of floats, so a NaN differs from everything.
class FloatPropertyValue final
    : public TypedPropertyValue<FloatPropertyValue, float, KRValueFamily::Float, true> {
public:
    using TypedPropertyValue::TypedPropertyValue;
};

// 3 "bool".
class BoolPropertyValue final
    : public TypedPropertyValue<BoolPropertyValue, bool, KRValueFamily::Bool, true> {
public:
    using TypedPropertyValue::TypedPropertyValue;
};

// One class per enum type code, each an int under another name: two enums of different
// types never compare equal nor assign into each other.
template <int32_t kCode>
class EnumPropertyValue final
    : public TypedPropertyValue<EnumPropertyValue<kCode>, int32_t, KRValueFamily::Word32, true> {
    using Base = TypedPropertyValue<EnumPropertyValue<kCode>, int32_t, KRValueFamily::Word32, true>;

public:
    static constexpr int32_t kTypeCode = kCode;
    using Base::Base;
};

// 40008 "eCollisionLayer", the layer a ray or body collides on.
using CollisionLayerPropertyValue = EnumPropertyValue<KRPropertyType::eCollisionLayer>;

// 27 "EntityPointer": an entity the value does not keep alive.
class EntityPointerPropertyValue final
    : public TypedPropertyValue<EntityPointerPropertyValue, Entity*, KRValueFamily::Distinct,
                                true> {
public:
    using TypedPropertyValue::TypedPropertyValue;
};

// The "VariableTable" entry of rule descriptions: a container the value does not keep alive.
// Made only by the typed setter; no loader, saver or factory knows it.
class VariableTablePropertyValue final
    : public TypedPropertyValue<VariableTablePropertyValue, IKRPropertyContainer*,
                                KRValueFamily::Distinct, true> {
public:
    using TypedPropertyValue::TypedPropertyValue;
};

// "CollisionGroupPtr": a collision group of the physics world, which the value neither keeps
// alive nor looks into (the property layer knows no physics). Made only by the typed setter.
class CollisionGroupPropertyValue final
    : public TypedPropertyValue<CollisionGroupPropertyValue, void*, KRValueFamily::Distinct, true> {
public:
    using TypedPropertyValue::TypedPropertyValue;
};

// 7 "vector2".
class Vector2PropertyValue final
    : public TypedPropertyValue<Vector2PropertyValue, Vector2, KRValueFamily::Distinct, true> {
public:
    using TypedPropertyValue::TypedPropertyValue;
    static bool PayloadsDiffer(const Vector2& a, const Vector2& b);
};

// 8 "vector3".
class Vector3PropertyValue final
    : public TypedPropertyValue<Vector3PropertyValue, Vector3, KRValueFamily::Vector3, true> {
public:
    using TypedPropertyValue::TypedPropertyValue;
    static bool PayloadsDiffer(const Vector3& a, const Vector3& b);
};

// 9 "unitvector3": a 3-vector that was normalised when loaded. Its own class, so that the
// value still tells what it is once it leaves its key (copies, vectors, the binary form).
class UnitVector3Value final
    : public TypedPropertyValue<UnitVector3Value, Vector3, KRValueFamily::Vector3, true> {
public:
    using TypedPropertyValue::TypedPropertyValue;
    static bool PayloadsDiffer(const Vector3& a, const Vector3& b) {
        return Vector3PropertyValue::PayloadsDiffer(a, b);
    }
};

// 11 "KRUTransform". Matrices that went through text or arithmetic rarely match to the bit,
// so elements within kTransformTolerance (inclusive) count as equal. A default-made value
// holds the identity, the transform that moves nothing.
class TransformPropertyValue final
    : public TypedPropertyValue<TransformPropertyValue, Matrix44, KRValueFamily::Distinct, false> {
public:
    static constexpr float kTransformTolerance = 0.0055f;
    using TypedPropertyValue::TypedPropertyValue;
    static bool PayloadsDiffer(const Matrix44& a, const Matrix44& b);
};
