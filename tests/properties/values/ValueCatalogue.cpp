/*
 * Supplies the shared test data for property values: a set of counted objects and tokens, and a
 * table that can build sample values of many classes. A table entry is called with a world and a
 * variant number. Variants 0 and 1 give separate values with equal payloads, and a variant of 2 or
 * more gives a different payload. Values that wrap counted objects or tokens draw them from the
 * world passed in, so its counts can be compared before and after a test.
 */
#include "ValueCatalogue.h"

#include "properties/KRPropertyMap.h"
#include "properties/PropertyMapFactory.h"
#include "properties/PropertyValues.h"

#include <cmath>

// The factory is needed only while the maps are created, and the world's pointers keep them alive
// afterwards. Each A and B couple is built the same way, so the two differ by identity and not by
// content.
ValueWorld::ValueWorld() {
    PropertyMapFactory factory;
    mapA.AssignFrom(factory.CreateWithPropertyMapName(0));
    mapB.AssignFrom(factory.CreateWithPropertyMapName(0));
    vectorA.AssignFrom(new KRPropertyVector());
    vectorB.AssignFrom(new KRPropertyVector());
    // Null holders are accepted: these pairs carry nothing and serve only as objects to point at.
    pairA.AssignFrom(new PropertyPairValue(0, nullptr, 0, nullptr));
    pairB.AssignFrom(new PropertyPairValue(0, nullptr, 0, nullptr));
    listA.AssignFrom(new InteractionResponseList());
    listB.AssignFrom(new InteractionResponseList());
    thingA.AssignFrom(new CountedThing());
    thingB.AssignFrom(new CountedThing());
}

ValueWorld::~ValueWorld() = default;

// The order is fixed, so two snapshots can be compared as whole vectors. An object added to the
// world must be added here too, or a leaked reference to it goes unnoticed.
std::vector<int32_t> ValueWorld::Counts() const {
    return {alpha.GetRefCount(),    beta.GetRefCount(),     wideAlpha.GetRefCount(),
            wideBeta.GetRefCount(), mapA->GetRefCount(),    mapB->GetRefCount(),
            vectorA->GetRefCount(), vectorB->GetRefCount(), pairA->GetRefCount(),
            pairB->GetRefCount(),   listA->GetRefCount(),   listB->GetRefCount(),
            thingA->GetRefCount(),  thingB->GetRefCount()};
}

namespace {

// Both payloads share the template type P, so the two arguments must have exactly the same type or
// deduction fails. The caller owns the value returned.
template <class V, class P>
KRPropertyValue* Pick(int variant, const P& same, const P& other) {
    return new V(variant < 2 ? same : other);
}

// Each cell gets its own number, so swapped rows and columns would show. For example, cell (2, 3)
// is 4 * 2 + 3 = 11, or 11.5 with a shift of 0.5.
Matrix44 Matrix(float shift) {
    Matrix44 m;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            m.At(r, c) = static_cast<float>(4 * r + c) + shift;
        }
    }
    return m;
}

EntityHandle Handle(uintptr_t id) {
    EntityHandle handle;
    handle.Assign(id, nullptr);
    return handle;
}

// The static bytes give two distinct addresses that stay the same for the whole run. The index
// must be 0 or 1, and the result may be compared but not dereferenced.
Entity* FakeEntity(int index) {
    static char storage[2];
    return reinterpret_cast<Entity*>(&storage[index]);
}

} // namespace

// The table is built on the first call and shared afterwards. The lambdas capture nothing and take
// the world as an argument, so the static table never refers to a particular test's world.
const std::vector<ValueKind>& AllValueKinds() {
    using W = const ValueWorld&;
    static const std::vector<ValueKind> kinds = {
        {"int", [](W, int v) { return Pick<IntPropertyValue>(v, 7, 8); }, true},
        {"unsigned", [](W, int v) { return Pick<UnsignedIntPropertyValue>(v, 7u, 8u); }, true},
        {"float", [](W, int v) { return Pick<FloatPropertyValue>(v, 7.0f, 7.5f); }, true},
        {"bool", [](W, int v) { return Pick<BoolPropertyValue>(v, true, false); }, true},
        {"enum40015", [](W, int v) { return Pick<EnumPropertyValue<40015>>(v, 7, 8); }, true},
        {"enum40025", [](W, int v) { return Pick<EnumPropertyValue<40025>>(v, 7, 8); }, true},
        {"entityPointer",
         [](W, int v) { return Pick<EntityPointerPropertyValue>(v, FakeEntity(0), FakeEntity(1)); },
         true},
        {"variableTable",
         [](W w, int v) { return Pick<VariableTablePropertyValue>(v, w.mapA.Get(), w.mapB.Get()); },
         true},
        {"vector2",
         [](W, int v) {
             // Only the last component differs, so a comparison that stopped after the first would
             // wrongly find the two equal.
             return Pick<Vector2PropertyValue>(v, Vector2{1, 2}, Vector2{1, 3});
         },
         true},
        {"vector3",
         [](W, int v) {
             return Pick<Vector3PropertyValue>(v, Vector3{1, 2, 3}, Vector3{1, 2, 4});
         },
         true},
        {"transform",
         [](W, int v) { return Pick<TransformPropertyValue>(v, Matrix(0), Matrix(0.5f)); }, false},
        {"entityHandle",
         [](W, int v) { return Pick<EntityHandlePropertyValue>(v, Handle(5), Handle(6)); }, false},
        {"stringToken", [](W w, int v) { return Pick<StringTokenValue>(v, w.alpha, w.beta); },
         true},
        {"identifier", [](W w, int v) { return Pick<IdentifierPropertyValue>(v, w.alpha, w.beta); },
         true},
        {"propertyKey",
         [](W w, int v) { return Pick<PropertyKeyPropertyValue>(v, w.alpha, w.beta); }, true},
        {"unicodeStringToken",
         [](W w, int v) {
             // The wide tokens are shared with the resource kind below, so equal payloads occur
             // under two different classes.
             return Pick<UnicodeStringTokenPropertyValue>(v, w.wideAlpha, w.wideBeta);
         },
         true},
        {"resource",
         [](W w, int v) { return Pick<ResourcePropertyValue>(v, w.wideAlpha, w.wideBeta); }, true},
        {"unicodeString",
         [](W, int v) {
             // The first text is a prefix of the second, which catches a comparison that stops at
             // the shorter length.
             return Pick<UnicodeStringValue>(v, KRUnicodeString(u"alpha"),
                                             KRUnicodeString(u"alphabet"));
         },
         false},
        {"string",
         [](W, int v) {
             // The texts differ only in the case of the last letter, so equality must be
             // case-sensitive.
             return Pick<StringPropertyValue>(v, KRString("alpha"), KRString("alphA"));
         },
         false},
        {"map",
         [](W w, int v) -> KRPropertyValue* {
             // Follows the same variant rule as Pick: below 2 selects the A object, otherwise the
             // B object. Variants 0 and 1 are therefore two values that point at one map.
             return new MapPropertyValue(v < 2 ? w.mapA.Get() : w.mapB.Get());
         },
         true},
        {"vector",
         [](W w, int v) -> KRPropertyValue* {
             return new VectorPropertyValue(v < 2 ? w.vectorA.Get() : w.vectorB.Get());
         },
         true},
        {"pair",
         [](W w, int v) -> KRPropertyValue* {
             return new PairPropertyValue(v < 2 ? w.pairA.Get() : w.pairB.Get());
         },
         true},
        {"interactable",
         [](W w, int v) -> KRPropertyValue* {
             return new InteractablePropertyValue(v < 2 ? w.listA.Get() : w.listB.Get());
         },
         true},
        {"message",
         [](W w, int v) -> KRPropertyValue* {
             // The message, texture, objectRef and propCopier kinds all wrap the same two things,
             // so values of these kinds with equal pointers are told apart by class alone.
             return new MessagePropertyValue(v < 2 ? w.thingA.Get() : w.thingB.Get());
         },
         true},
        {"texture",
         [](W w, int v) -> KRPropertyValue* {
             return new TexturePropertyValue(v < 2 ? w.thingA.Get() : w.thingB.Get());
         },
         true},
        {"objectRef",
         [](W w, int v) -> KRPropertyValue* {
             return new ObjectRefPropertyValue(v < 2 ? w.thingA.Get() : w.thingB.Get());
         },
         true},
        {"collisionLayer", [](W, int v) { return Pick<CollisionLayerPropertyValue>(v, 14, 30); },
         true},
        {"collisionGroup",
         [](W w, int v) {
             // The casts give Pick two arguments of the type void*. The things serve here only as
             // two different addresses.
             return Pick<CollisionGroupPropertyValue>(v, static_cast<void*>(w.thingA.Get()),
                                                      static_cast<void*>(w.thingB.Get()));
         },
         true},
        {"propCopier",
         [](W w, int v) -> KRPropertyValue* {
             return new PropCopierPropertyValue(v < 2 ? w.thingA.Get() : w.thingB.Get());
         },
         true},
        {"intList",
         [](W, int v) {
             // The second list repeats the first and adds an element, so the lengths have to be
             // compared as well.
             return Pick<IntListPropertyValue>(v, std::vector<int32_t>{1, 2},
                                               std::vector<int32_t>{1, 2, 3});
         },
         true},
        {"enumList",
         [](W, int v) {
             // The same numbers in another order, so element order has to matter.
             return Pick<EnumListPropertyValue>(v, std::vector<int32_t>{1, 2},
                                                std::vector<int32_t>{2, 1});
         },
         true},
        {"floatList",
         [](W, int v) {
             return Pick<FloatListPropertyValue>(v, std::vector<float>{0.5f, 1.0f},
                                                 std::vector<float>{0.5f, 1.5f});
         },
         true},
        {"listOfFloatLists",
         [](W, int v) {
             using L = std::vector<std::vector<float>>;
             // Both outer lists have two elements and start alike; they differ only in the length
             // of the second inner list. Comparing outer sizes alone would miss it.
             return Pick<ListOfFloatListsPropertyValue>(v, L{{1.0f}, {2.0f, 3.0f}},
                                                        L{{1.0f}, {2.0f}});
         },
         true},
    };
    return kinds;
}
