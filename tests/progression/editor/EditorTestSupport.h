/*
 * Builders and readers that let editor tests write property data as short literals instead of
 * calling the map setters by hand. The small setters and list makers turn string literals into
 * tokens and values, and the larger builders stack on them: a category holds lists of parts and
 * texture groups, and a description holds a list of operations. Builders return a pointer to the
 * finished map or list, so a test can still add to it before handing it on. The readers at the end
 * go the other way and give plain floats, bools and strings for assertions.
 */
#pragma once

#include "../economy/EconomyTestSupport.h"

#include "core/math/Vector3.h"
#include "progression/editor/EditorData.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyPairValue.h"
#include "properties/PropertyValueMakers.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/enums/KRPropertyType.h"

#include <initializer_list>
#include <utility>

// Stores each listed key as true. A key left out is absent rather than false, so whoever reads it
// gets their own default. Part and Group start from this map, and an empty list gives them a blank
// one to fill.
inline KRIntrusivePointer<IKRPropertyContainer>
BoolMap(std::initializer_list<const char*> trueKeys) {
    KRIntrusivePointer<IKRPropertyContainer> map = NewDataMap();
    for (const char* key : trueKeys) {
        KRPropertyMap::SetBool(*map, StringToken(key), true);
    }
    return map;
}

inline void SetList(IKRPropertyContainer& map, const char* key,
                    const KRIntrusivePointer<KRPropertyVector>& list) {
    KRPropertyMap::SetObject(map, StringToken(key), list.Get());
}

inline void SetMap(IKRPropertyContainer& map, const char* key,
                   const KRIntrusivePointer<IKRPropertyContainer>& value) {
    KRPropertyMap::SetMapValue(map, StringToken(key), value.Get());
}

inline void SetToken(IKRPropertyContainer& map, const char* key, const char* value) {
    KRPropertyMap::SetStringToken(map, StringToken(key), StringToken(value));
}

// Keeps the order given. The type tag and the value object are passed to AppendValue separately,
// so the two have to be kept in step by hand.
inline KRIntrusivePointer<KRPropertyVector> ColorList(std::initializer_list<Vector3> colors) {
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    for (const Vector3& color : colors) {
        list->AppendValue(KRPropertyType::Vector3,
                          KRPropertyValueRef::Make(new Vector3PropertyValue(color)));
    }
    return list;
}

// Both halves of a pair are string tokens: {"A", "B"} becomes one PropertyPair entry with A first
// and B second. Order and duplicates are kept, as nothing here checks them.
inline KRIntrusivePointer<KRPropertyVector>
PairList(std::initializer_list<std::pair<const char*, const char*>> pairs) {
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    for (const auto& pair : pairs) {
        auto* value = new PropertyPairValue(
            KRPropertyType::StringToken, MakeTokenValue(StringToken(pair.first)),
            KRPropertyType::StringToken, MakeTokenValue(StringToken(pair.second)));
        list->AppendValue(KRPropertyType::PropertyPair, PropertyPairValue::Wrap(value));
    }
    return list;
}

// A part entry: name, base morph (target, level), attachment, and availability flags.
inline KRIntrusivePointer<IKRPropertyContainer>
Part(const char* name, const char* morph = "", float level = 0.0f, const char* attachment = "",
     std::initializer_list<const char*> flags = {}) {
    // The flags form the base map and the named fields are added to it, so both end up side by
    // side at the top level of the entry.
    KRIntrusivePointer<IKRPropertyContainer> part = BoolMap(flags);
    SetToken(*part, "EditorPartName", name);
    // An empty morph name leaves EditorBaseMorph out and the level unused. With "Long" and 0.5 the
    // entry gets a nested map holding that name and 0.5. The first character is read directly, so
    // null must not be passed.
    if (morph[0] != 0) {
        KRIntrusivePointer<IKRPropertyContainer> base = TokenMap({{"EditorMorphName", morph}});
        KRPropertyMap::SetFloat(*base, StringToken("EditorMorphEffectLevel"), level);
        SetMap(*part, "EditorBaseMorph", base);
    }
    if (attachment[0] != 0) {
        SetToken(*part, "EditorAttachmentName", attachment);
    }
    return part;
}

inline KRIntrusivePointer<IKRPropertyContainer>
Group(const char* name, std::initializer_list<std::pair<const char*, const char*>> pairs,
      std::initializer_list<const char*> flags = {}) {
    KRIntrusivePointer<IKRPropertyContainer> group = BoolMap(flags);
    SetToken(*group, "EditorTextureName", name);
    SetList(*group, "EditorTextureList", PairList(pairs));
    return group;
}

// Both list keys are set even when an argument is empty, so a category without groups still has
// its EditorTextureGroupList entry.
inline KRIntrusivePointer<IKRPropertyContainer>
Category(const char* name, std::initializer_list<KRIntrusivePointer<IKRPropertyContainer>> parts,
         std::initializer_list<KRIntrusivePointer<IKRPropertyContainer>> groups) {
    KRIntrusivePointer<IKRPropertyContainer> category = TokenMap({{"EditorCategoryName", name}});
    SetList(*category, "EditorPartList", MapList(parts));
    SetList(*category, "EditorTextureGroupList", MapList(groups));
    return category;
}

// The part name is stored under the morph package key and the group name under the texture package
// key.
inline KRIntrusivePointer<IKRPropertyContainer> Selection(const char* bodyPart, const char* part,
                                                          const char* group) {
    return TokenMap({{"AnimalPartSelectionBodyPart", bodyPart},
                     {"AnimalPartSelectionMorphPackage", part},
                     {"AnimalPartSelectionTexturePackage", group}});
}

inline KRIntrusivePointer<IKRPropertyContainer> Morph(const char* target, float weight) {
    KRIntrusivePointer<IKRPropertyContainer> morph = TokenMap({{"MorphTargetName", target}});
    KRPropertyMap::SetFloat(*morph, StringToken("MorphWeight"), weight);
    return morph;
}

// A texture operation: name, colour id and modifier.
inline KRIntrusivePointer<IKRPropertyContainer>
Op(const char* name, int32_t colorId, Vector3 modifier = Vector3(), bool always = false) {
    KRIntrusivePointer<IKRPropertyContainer> op = TokenMap({{"Name", name}});
    KRPropertyMap::SetInt(*op, StringToken("TextureColorID"), colorId);
    KRPropertyMap::SetVector3(*op, StringToken("TextureColorModifier"), modifier);
    // Active is written as false for every operation, while AlwaysActive appears only when asked
    // for and is otherwise absent.
    KRPropertyMap::SetBool(*op, StringToken("Active"), false);
    if (always) {
        KRPropertyMap::SetBool(*op, StringToken("AlwaysActive"), true);
    }
    return op;
}

inline KRIntrusivePointer<IKRPropertyContainer>
Desc(const char* name, std::initializer_list<KRIntrusivePointer<IKRPropertyContainer>> ops,
     std::initializer_list<const char*> destinations = {}) {
    KRIntrusivePointer<IKRPropertyContainer> desc = TokenMap({{"Name", name}});
    SetList(*desc, "TextureGenOps", MapList(ops));
    SetList(*desc, "DestinationMaterials", TokenList(destinations));
    return desc;
}

// The result starts as the fallback and is returned as GetFloat leaves it, so an unexpected -99 in
// a failed assertion points to a value that was not read.
inline float FloatOf(const IKRPropertyContainer& map, const char* key, float fallback = -99.0f) {
    float value = fallback;
    KRPropertyMap::GetFloat(map, StringToken(key), value);
    return value;
}

inline bool BoolOf(const IKRPropertyContainer& map, const char* key) {
    return ReadBool(map, StringToken(key), false);
}

// A null list gives an empty vector: the null check stands before Count in the loop condition and
// must stay there. The tokens are copied into strings so that whole lists can be compared with one
// assertion.
inline std::vector<std::string> Tokens(const KRPropertyVector* list) {
    std::vector<std::string> out;
    for (int32_t i = 0; list != nullptr && i < list->Count(); ++i) {
        out.emplace_back(ListTokenAt(*list, i).CStr());
    }
    return out;
}
