/*
 * Gives build code one shared set of property names and the helpers that read and write names,
 * handles and tag lists in property maps. Each key is a function returning a reference to a single
 * token, so callers neither repeat the text nor build the token again.
 */
#pragma once

#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"

#include <cstdint>

// Only pointers and references to these types appear below, so declarations are enough and the
// property headers stay out of every includer.
class IKRPropertyContainer;
class KRPropertyValueRef;
class KRPropertyVector;

// A static inside an inline function is one object shared by the translation units. It is built on
// the first call, so a key can be used during static initialisation whatever the order of the
// files.
#define AMV_BUILD_KEY(name, text)                                                                  \
    inline const StringToken& name() {                                                             \
        static const StringToken token(text);                                                      \
        return token;                                                                              \
    }

// The second argument is the text looked up in the property data: changing it reads another entry,
// while renaming the function does not.
AMV_BUILD_KEY(BuildKeyBuildingPoint, "BuildingPoint")
AMV_BUILD_KEY(BuildKeyBuildingTags, "BuildingTags")
AMV_BUILD_KEY(BuildKeyBuildPriority, "BuildPriority")
AMV_BUILD_KEY(BuildKeyDescriptionName, "DescriptionName")
AMV_BUILD_KEY(BuildKeyPreviewDescription, "PreviewDescription")
AMV_BUILD_KEY(BuildKeyAllowedTags, "AllowedTags")
AMV_BUILD_KEY(BuildKeyProhibitedTags, "ProhibitedTags")
AMV_BUILD_KEY(BuildKeyDefaultSet, "DefaultBuildItemDescriptionSet")
AMV_BUILD_KEY(BuildKeyPreviewSet, "PreviewBuildItemDescriptionSet")
AMV_BUILD_KEY(BuildKeyVariation, "Variation")
AMV_BUILD_KEY(BuildKeyCanCycleToNothing, "CanCycleToNothing")
AMV_BUILD_KEY(BuildKeyBuildItemResource, "BuildItemResource")
AMV_BUILD_KEY(BuildKeyParentSlotGuid, "ParentSlotGUID")
AMV_BUILD_KEY(BuildKeyName, "Name")
AMV_BUILD_KEY(BuildKeyLastBuildTime, "LastBuildTime")
AMV_BUILD_KEY(BuildKeyMinBuildDelay, "MinBuildDelay")
AMV_BUILD_KEY(BuildKeySpawnedEntity, "SpawnedEntity")
AMV_BUILD_KEY(BuildKeyPreviewBuildItem, "PreviewBuildItem")
AMV_BUILD_KEY(BuildKeyGuid, "GUID")
AMV_BUILD_KEY(BuildKeyPlayerId, "PlayerID")
AMV_BUILD_KEY(BuildKeyBuildItemEffects, "BuildItemEffects")
AMV_BUILD_KEY(BuildKeyBuildPreviewEffects, "BuildPreviewEffects")
AMV_BUILD_KEY(BuildKeyBuildAttachment, "BuildAttachment")
AMV_BUILD_KEY(BuildKeyMaxDepth, "MaxDepth")
AMV_BUILD_KEY(BuildKeyRootPreviewGuid, "RootPreviewGUID")
AMV_BUILD_KEY(BuildKeyBuildItemsRemembered, "BuildItemsRemembered")
AMV_BUILD_KEY(BuildKeyInteractionDisabled, "InteractionDisabled")
AMV_BUILD_KEY(BuildKeyEntityHandle, "EntityHandle")
AMV_BUILD_KEY(BuildKeyTransform, "Transform")
AMV_BUILD_KEY(BuildKeyParentGuid, "ParentGUID")

#undef AMV_BUILD_KEY

// Reads shared by the build-mode files. Absent or mistyped entries give the fallback.
EntityHandle BuildReadHandle(const IKRPropertyContainer& map, const StringToken& key);
// A name held as a unicode token, a resource name, a unicode string or an 8-bit token.
UnicodeStringToken BuildNameOfValue(const KRPropertyValueRef* holder);
// Accepts each form BuildNameOfValue knows; the fallback is the empty token.
UnicodeStringToken BuildReadName(const IKRPropertyContainer& map, const StringToken& key);
// An empty name is written too; the key is not removed.
void BuildWriteName(IKRPropertyContainer& map, const StringToken& key,
                    const UnicodeStringToken& name);
// Whether a list of string tokens holds the tag.
bool BuildListHasTag(const KRPropertyVector* list, const StringToken& tag);
// One common tag is enough, and a null list on either side gives false.
bool BuildListsShareTag(const KRPropertyVector* first, const KRPropertyVector* second);
// Compare the result only with other lowered names.
UnicodeStringToken BuildLowerCase(const UnicodeStringToken& name);
