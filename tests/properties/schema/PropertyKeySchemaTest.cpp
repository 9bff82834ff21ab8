/*
 * Pins down the compiled property keys and the rules of the schema that stores them. The tables
 * give, for each registration function, how many keys carry each type code; a test runs each
 * function on an empty schema and compares the tallies, and another checks the schema that Build
 * makes from the lists together. The rest covers the first-registration rule, case-sensitive
 * lookup, the tokens a schema holds and the optional AI step. That step is static state read by
 * Build, so a test that sets it has to put the old one back.
 */
#include "properties/schema/PropertyKeySchema.h"
#include "core/strings/StringToken.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/schema/PropertyKeyRegistrations.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>

namespace {

// One group of a compiled key list: its code, how many keys carry it, and the first and
// last key of the group in registration order.
struct KeyGroup {
    int32_t code;
    // A key added to a compiled list raises this count, the list's total in kKeyLists, and the
    // totals written out in the two tests that check Build's count.
    size_t count;
    // A group of one key names it twice, as first and as last. A key added at either end of a
    // group changes these names as well.
    const char* first;
    const char* last;
};

// The counts add up to the 402 given for this list in kKeyLists. Changing one key from Float to
// Int, for instance, would turn 82 into 81 and 30 into 31 and leave the total as it is.
const KeyGroup kContentGroups[] = {
    {KRPropertyType::Int, 30, "SettingMaxAnimalSlotCount", "TerravueAnimalSpecies"},
    {KRPropertyType::UnsignedInt, 16, "ZooRank", "FamilyUnlockCost"},
    {KRPropertyType::Float, 82, "ClickTimeoutToRollover", "MaximumHealScanTime"},
    {KRPropertyType::Bool, 50, "AllowFlying", "ShowSavingIcon"},
    {KRPropertyType::String, 1, "AnimalGlobalPatternNameLocID", "AnimalGlobalPatternNameLocID"},
    {KRPropertyType::StringToken, 64, "ActiveCursor", "AnimalFact2LocID"},
    {KRPropertyType::UnicodeString, 9, "ZooName", "AnimalDisplayNameBR"},
    {KRPropertyType::Vector2, 1, "NavShapeDirection", "NavShapeDirection"},
    {KRPropertyType::Vector3, 5, "OffsetDirection", "WaterOcclusionColor"},
    {KRPropertyType::UnicodeStringToken, 4, "ExhibitLightRig", "DefaultBuildItemDescriptionName"},
    {KRPropertyType::KRUTransform, 2, "SwitchableParticleTransform", "BrushTransform"},
    {KRPropertyType::EntityHandle, 1, "SpawnedEntity", "SpawnedEntity"},
    {KRPropertyType::PropertyMap, 23, "AdditionalSceneNodes", "DownwardVerticalSwipeDesc"},
    {KRPropertyType::PropertyVector, 47, "EffectsOnMeshModification", "StatList"},
    {KRPropertyType::eTextureStream, 1, "Thumbnail", "Thumbnail"},
    {KRPropertyType::PropertyMapOperatorList, 1, "DirtCleanReactions", "DirtCleanReactions"},
    {KRPropertyType::PropertyMapOperator, 12, "OnTimeoutOperator", "SuccessOperator"},
    {KRPropertyType::ThrowResponse, 1, "ThrowResponse", "ThrowResponse"},
    {KRPropertyType::Message, 1, "MessageResponse", "MessageResponse"},
    {KRPropertyType::eSettingType, 1, "SettingType", "SettingType"},
    {KRPropertyType::eAnimalVoiceTraitValues, 1, "EditorVoiceOptionType", "EditorVoiceOptionType"},
    {KRPropertyType::PGSettingMode, 1, "PlayModeID", "PlayModeID"},
    {KRPropertyType::eThrowResponseType, 1, "ThrowResponseType", "ThrowResponseType"},
    {KRPropertyType::UIStateID, 2, "PreviousUIState", "NextUIState"},
    {KRPropertyType::MessageTypeID, 3, "LaunchMessageType", "SpawnFromPoolMessageType"},
    {KRPropertyType::Identifier, 11, "GoalTag", "FamilyUnlockedID"},
    {KRPropertyType::Texture, 1, "SensitivityMap", "SensitivityMap"},
    {KRPropertyType::Resource, 26, "HoseRolloverParticles", "StarAnimalInstanceData"},
    {KRPropertyType::NotSerialized, 4, "DirtCleaner", "BuildSlot"},
};

// The counts add up to 214. This list owns "GUID" as UnsignedInt, which later tests rely on when
// they try to register the same key as Float.
const KeyGroup kSystemGroups[] = {
    {KRPropertyType::Int, 15, "MinValueInt", "BuildableTier"},
    {KRPropertyType::UnsignedInt, 9, "GUID", "NextGUID"},
    {KRPropertyType::Float, 28, "MinValue", "PointerScaleY"},
    {KRPropertyType::Bool, 33, "Developer", "ForceIdentity"},
    {KRPropertyType::String, 10, "ParameterName", "VirtualKeyboardCancelCallback"},
    {KRPropertyType::StringToken, 30, "Default", "EnumVal"},
    {KRPropertyType::UnicodeString, 14, "XMLRefFileName", "VirtualKeyboardKeyOutput"},
    {KRPropertyType::Vector2, 1, "ScreenPosition", "ScreenPosition"},
    {KRPropertyType::Vector3, 4, "DirectionVector", "Normal"},
    {KRPropertyType::UnicodeStringToken, 1, "UnicodeStringTokenValue", "UnicodeStringTokenValue"},
    {KRPropertyType::KRUTransform, 3, "Transform", "LaunchTransform"},
    {KRPropertyType::EntityHandle, 1, "EntityHandle", "EntityHandle"},
    {KRPropertyType::PropertyKey, 3, "MinValueKey", "EntitySoundDataKey"},
    {KRPropertyType::PropertyMap, 11, "val", "MoveToInstanceList"},
    {KRPropertyType::PropertyVector, 31, "StringTokenVector", "Descriptions"},
    {KRPropertyType::FloatList, 2, "RBFWidths", "HideTypes"},
    {KRPropertyType::IntList, 3, "IntListValue", "VirtualKeyboardKeySize"},
    {KRPropertyType::ListOfFloatLists, 3, "SampleInputVectors", "RBFWeights"},
    {KRPropertyType::Identifier, 5, "IdentifierValue", "GUISoundAction"},
    {KRPropertyType::Resource, 4, "ParticleSystem", "GUILocalizedTextResource"},
    {KRPropertyType::NotSerialized, 3, "TrackedEntityGUID", "AIDataReporter"},
};

// 3 + 4 + 2 + 8 + 1 + 8 + 1 + 2 + 12 + 1 + 1 + 1 = 44, the total in kKeyLists.
const KeyGroup kAppearanceGroups[] = {
    {KRPropertyType::Int, 3, "SectionSize", "TextureColorID"},
    {KRPropertyType::Float, 4, "MorphWeight", "InterpolationPeriod"},
    {KRPropertyType::Bool, 2, "Active", "Optional"},
    {KRPropertyType::StringToken, 8, "MorphTargetName", "LightType"},
    {KRPropertyType::UnicodeString, 1, "MeshAttachments", "MeshAttachments"},
    {KRPropertyType::Vector3, 8, "TextureColorModifier", "LightShadowColor"},
    {KRPropertyType::UnicodeStringToken, 1, "LayerBlenderTexture", "LayerBlenderTexture"},
    {KRPropertyType::PropertyMap, 2, "MeshInstanceAttachmentsDesc", "Lights"},
    {KRPropertyType::PropertyVector, 12, "MorphGroups", "LightList"},
    {KRPropertyType::FloatList, 1, "VertDifs", "VertDifs"},
    {KRPropertyType::IntList, 1, "VertIndices", "VertIndices"},
    {KRPropertyType::Resource, 1, "AppearanceData", "AppearanceData"},
};

// The counts add up to 541. First and last follow the order of registration and not the alphabet:
// the PropertyKey group, for example, runs from "OperatorKey" to "destKey".
const KeyGroup kGameGroups[] = {
    {KRPropertyType::Int, 31, "cleanAmountWhileInWater", "PlayerInventoryDefaultInstanceCap"},
    {KRPropertyType::UnsignedInt, 20, "MaxDrops", "MaxSymptoms"},
    {KRPropertyType::Float, 85, "PctDirty", "MaximumSymptomSpawnTime"},
    {KRPropertyType::Bool, 66, "AllowTriggers", "AllowElevatedCamera"},
    {KRPropertyType::String, 7, "Debug", "PlayerInventoryItemTemplate"},
    {KRPropertyType::StringToken, 51, "RigidBodyName", "InvestigateToyPerformanceReaction"},
    {KRPropertyType::UnicodeString, 12, "MorphData", "AssociatedEntityType"},
    {KRPropertyType::Vector3, 9, "Position", "Impulse"},
    {KRPropertyType::UnicodeStringToken, 3, "Packfile", "LoadedSettingFile"},
    {KRPropertyType::KRUTransform, 2, "RenderTransform", "ClickTransform"},
    {KRPropertyType::EntityHandle, 6, "OtherEntity", "Initiator"},
    {KRPropertyType::PropCopier, 3, "PropCopier", "TheirPropCopier"},
    {KRPropertyType::ePropertyType, 1, "PropertyType", "PropertyType"},
    {KRPropertyType::PropertyKey, 48, "OperatorKey", "destKey"},
    {KRPropertyType::PropertyMap, 30, "RotationConfig", "SettingOverrides"},
    {KRPropertyType::PropertyVector, 70, "DanceDescriptions", "PlayerInventoryToys"},
    {KRPropertyType::IntList, 2, "PlayerIDList", "CollisionMatrix"},
    {KRPropertyType::EntityPointer, 1, "Entity", "Entity"},
    {KRPropertyType::PropertyMapOperatorList, 3, "PropertyMapOperators", "Activate"},
    {KRPropertyType::PropertyMapOperator, 6, "Operator", "responseList"},
    {KRPropertyType::Message, 2, "Message", "msg"},
    {KRPropertyType::Interactable, 1, "Interactable", "Interactable"},
    {KRPropertyType::eAttachmentType, 1, "AttachmentType", "AttachmentType"},
    {KRPropertyType::eArithmeticTestType, 1, "ArithmeticTestType", "ArithmeticTestType"},
    {KRPropertyType::eControllerType, 1, "ControllerType", "ControllerType"},
    {KRPropertyType::eControllerFactoryTypes, 1, "ControllerFactoryType", "ControllerFactoryType"},
    {KRPropertyType::eMotionType, 1, "MotionType", "MotionType"},
    {KRPropertyType::eCollisionLayer, 1, "CollisionLayer", "CollisionLayer"},
    {KRPropertyType::eInteractionType, 1, "EntityInteractionType", "EntityInteractionType"},
    {KRPropertyType::eInteractionMessageType, 1, "EntityInteractionMessageType",
     "EntityInteractionMessageType"},
    {KRPropertyType::ComparisonFactoryType, 1, "ComparisonType", "ComparisonType"},
    {KRPropertyType::ActionFactoryType, 1, "ActionType", "ActionType"},
    {KRPropertyType::eMovementSpeed, 1, "MovementSpeed", "MovementSpeed"},
    {KRPropertyType::eEntityFacing, 1, "EntityFacing", "EntityFacing"},
    {KRPropertyType::ePerceptionInfoType, 5, "PerceptionInfoType", "SecondEntityType"},
    {KRPropertyType::eHighLevelBehaviorsEnum, 3, "LastHighLevelBehavior",
     "HighLevelBehaviorToTest"},
    {KRPropertyType::eNeedType, 2, "TopNeed", "NeedToTest"},
    {KRPropertyType::SurfaceTypeEnum, 1, "SurfaceType", "SurfaceType"},
    {KRPropertyType::SoundSurfaceTypeEnum, 1, "SoundSurfaceType", "SoundSurfaceType"},
    {KRPropertyType::AttentionEventTypeEnum, 2, "AttentionAction", "AttentionEventType"},
    {KRPropertyType::DirectionEnum, 1, "Direction", "Direction"},
    {KRPropertyType::InputMode, 2, "InputMode", "PreviousInputMode"},
    {KRPropertyType::ResourceType, 1, "ResourceType", "ResourceType"},
    {KRPropertyType::eGameStateOperatorType, 1, "GameStateOperatorType", "GameStateOperatorType"},
    {KRPropertyType::eOperatorComponentType, 1, "OperatorComponentType", "OperatorComponentType"},
    {KRPropertyType::eDataSource, 3, "DataSource", "CurrentAnimalDataSource"},
    {KRPropertyType::eImpulseGeneratorType, 1, "ImpulseType", "ImpulseType"},
    {KRPropertyType::MessageTypeID, 3, "ResetMessageType", "MessageTypeId"},
    {KRPropertyType::Identifier, 15, "SettingID", "FamilyGroomingToolID"},
    {KRPropertyType::Texture, 3, "DirtyTexture", "CompletelyDirtyTexture"},
    {KRPropertyType::Resource, 11, "ModelName", "InventoryResource"},
    {KRPropertyType::NotSerialized, 14, "InteractingEntity", "GUIDMap"},
};
// Ties a registration function to the table that describes it. The total is written out separately
// from the group counts, so the two can be checked against each other as well as against the
// schema.
struct KeyList {
    const char* name;
    PropertyKeySchema::RegistrationStep step;
    size_t count;
    // A span is just a view. The tables have static storage, so it stays valid for the whole run.
    std::span<const KeyGroup> groups;
};

// The order of the rows does not matter, because each list is tested on a schema of its own and no
// two lists share a key.
const KeyList kKeyLists[] = {
    {"content", RegisterContentPropertyKeys, 402, kContentGroups},
    {"system", RegisterSystemPropertyKeys, 214, kSystemGroups},
    {"appearance", RegisterAppearancePropertyKeys, 44, kAppearanceGroups},
    {"game", RegisterPropertyKeys, 541, kGameGroups},
};

// -1 stands for a key that is not registered, so a failed check prints two numbers and the run
// goes on.
int32_t CodeOf(const PropertyKeySchema& schema, const char* key) {
    const int32_t* code = schema.Find(StringToken(key));
    return code == nullptr ? -1 : *code;
}

// Installs an AI key registration for the life of the scope.
class AIRegistrationScope {
public:
    // The old step is read in the initialiser, before the body installs the new one. The other way
    // round the scope would save its own step, and the destructor would leave it installed.
    explicit AIRegistrationScope(PropertyKeySchema::RegistrationStep step)
        : m_previous(PropertyKeySchema::GetAIKeyRegistration()) {
        PropertyKeySchema::SetAIKeyRegistration(step);
    }
    // Without this, a Build in a later test of the same process would also register the test keys,
    // and its expected total would no longer match.
    ~AIRegistrationScope() { PropertyKeySchema::SetAIKeyRegistration(m_previous); }
    // A copy would put the old step back when it was destroyed, while the first scope was still
    // meant to be active.
    AIRegistrationScope(const AIRegistrationScope&) = delete;
    AIRegistrationScope& operator=(const AIRegistrationScope&) = delete;

private:
    PropertyKeySchema::RegistrationStep m_previous;
};

} // namespace

TEST(PropertyKeySchema, EachKeyListRegistersItsKeysWithTheCodesOfTheirGroups) {
    for (const KeyList& list : kKeyLists) {
        SCOPED_TRACE(list.name);
        // A new schema for each list, so keys from an earlier list can neither add to the count
        // nor block a registration.
        PropertyKeySchema schema;
        list.step(schema);
        EXPECT_EQ(schema.Count(), list.count);

        std::map<int32_t, size_t> expected;
        size_t total = 0;
        for (const KeyGroup& group : list.groups) {
            // Adding instead of assigning keeps the tally right even if a table holds two groups
            // with the same code.
            expected[group.code] += group.count;
            total += group.count;
            // The two end keys are looked up by name; the keys between them are covered by the
            // tallies below.
            EXPECT_EQ(CodeOf(schema, group.first), group.code) << group.first;
            EXPECT_EQ(CodeOf(schema, group.last), group.code) << group.last;
        }
        // Checks the table itself: a count changed without the list's total, or the reverse, fails
        // here.
        EXPECT_EQ(total, list.count);

        std::map<int32_t, size_t> actual;
        schema.ForEach([&](const StringToken&, int32_t code) { ++actual[code]; });
        // Comparing whole maps catches a wrong count, a code that has keys but no group, and a
        // group whose code has no keys.
        EXPECT_EQ(actual, expected);
    }
}

TEST(PropertyKeySchema, BuildRunsEveryListAndNoKeyIsShared) {
    const std::unique_ptr<PropertyKeySchema> schema = PropertyKeySchema::Build();
    ASSERT_NE(schema, nullptr);
    // The lists are disjoint, so nothing is lost to the first-registration rule.
    EXPECT_EQ(schema->Count(), 402U + 214U + 44U + 541U);
    for (const KeyList& list : kKeyLists) {
        for (const KeyGroup& group : list.groups) {
            // Looks up one key from each group in the combined schema, so a code changed by
            // another list would show.
            EXPECT_EQ(CodeOf(*schema, group.first), group.code) << group.first;
        }
    }
}

TEST(PropertyKeySchema, KeysAreCaseSensitiveTokens) {
    const std::unique_ptr<PropertyKeySchema> schema = PropertyKeySchema::Build();
    ASSERT_NE(schema, nullptr);
    const StringToken upper("Type");
    const StringToken lower("type");
    ASSERT_NE(schema->Find(upper), nullptr);
    ASSERT_NE(schema->Find(lower), nullptr);
    // Both spellings carry the same code, so comparing codes could not tell them apart. Different
    // addresses show that they are two separate entries.
    EXPECT_NE(schema->Find(upper), schema->Find(lower));
    EXPECT_EQ(*schema->Find(upper), KRPropertyType::StringToken);
    EXPECT_EQ(*schema->Find(lower), KRPropertyType::StringToken);
    EXPECT_EQ(CodeOf(*schema, "Message"), KRPropertyType::Message);
    EXPECT_EQ(CodeOf(*schema, "msg"), KRPropertyType::Message);
    EXPECT_EQ(CodeOf(*schema, "TrackedEntityGUID"), KRPropertyType::NotSerialized);
    EXPECT_EQ(CodeOf(*schema, "GUIDMap"), KRPropertyType::NotSerialized);
    // A third spelling that was not registered finds nothing, so lookup does not fall back to
    // ignoring case.
    EXPECT_EQ(schema->Find(StringToken("TYPE")), nullptr);
    EXPECT_EQ(schema->Find(StringToken()), nullptr);
    // TypeOf returns its second argument for an unknown key and the registered code otherwise,
    // which spares the caller the null check that Find needs.
    EXPECT_EQ(schema->TypeOf(StringToken("NoSuchKeyAnywhere"), KRPropertyType::Unknown),
              KRPropertyType::Unknown);
    EXPECT_EQ(schema->TypeOf(StringToken("GUID"), KRPropertyType::Unknown),
              KRPropertyType::UnsignedInt);
}

TEST(PropertyKeySchema, FirstRegistrationWins) {
    PropertyKeySchema schema;
    // Register returns true when it adds the key and false when the key is already there. Text and
    // token forms reach the same entry, so the second and third calls are refused and Float stays.
    EXPECT_TRUE(schema.Register("SchemaTestKey", KRPropertyType::Float));
    EXPECT_FALSE(schema.Register("SchemaTestKey", KRPropertyType::Int));
    EXPECT_FALSE(schema.Register(StringToken("SchemaTestKey"), KRPropertyType::Bool));
    EXPECT_EQ(schema.Count(), 1U);
    EXPECT_EQ(CodeOf(schema, "SchemaTestKey"), KRPropertyType::Float);

    // A compiled key registered again by a later step keeps its compiled code.
    RegisterSystemPropertyKeys(schema);
    // Taken after the whole list has run, so the refused GUID has to leave it exactly as it is.
    const size_t count = schema.Count();
    EXPECT_FALSE(schema.Register("GUID", KRPropertyType::Float));
    EXPECT_EQ(schema.Count(), count);
    EXPECT_EQ(CodeOf(schema, "GUID"), KRPropertyType::UnsignedInt);
}

TEST(PropertyKeySchema, KeepsItsKeyTokensUntilCleared) {
    PropertyKeySchema schema;
    schema.Register("SchemaTestHeldKey", KRPropertyType::Int);
    const StringToken probe("SchemaTestHeldKey");
    // Tokens with the same text share one reference count. The probe holds one reference and the
    // schema another, hence at least 2; a higher number would mean further holders of the same
    // text.
    const int32_t held = probe.GetRefCount();
    EXPECT_GE(held, 2);
    schema.Clear();
    EXPECT_EQ(schema.Count(), 0U);
    // Clear gives back exactly the schema's one reference. The probe keeps the token alive, so its
    // count can still be read.
    EXPECT_EQ(probe.GetRefCount(), held - 1);
    EXPECT_EQ(schema.Find(probe), nullptr);
}

namespace {

// One new key and one that is already taken, so running this after the compiled lists raises the
// count by just 1.
void RegisterTestAIKeys(PropertyKeySchema& schema) {
    schema.Register("SchemaTestAIKey", KRPropertyType::eNeedType);
    // A key the compiled lists already own keeps their code.
    schema.Register("GUID", KRPropertyType::Float);
}

} // namespace

TEST(PropertyKeySchema, BuildRunsTheAIRegistrationLastWhenInstalled) {
    {
        // The baseline without the step: the test key is absent here, so its presence further down
        // can come only from the installed function.
        const std::unique_ptr<PropertyKeySchema> schema = PropertyKeySchema::Build();
        ASSERT_NE(schema, nullptr);
        EXPECT_EQ(schema->Find(StringToken("SchemaTestAIKey")), nullptr);
    }
    // Has to be in place before the next Build, since that is where the step runs. The destructor
    // puts the previous step back at the end of the test.
    AIRegistrationScope scope(RegisterTestAIKeys);
    const std::unique_ptr<PropertyKeySchema> schema = PropertyKeySchema::Build();
    ASSERT_NE(schema, nullptr);
    // 1201 compiled keys and the one new AI key; the repeated GUID adds nothing.
    EXPECT_EQ(schema->Count(), 1202U);
    EXPECT_EQ(CodeOf(*schema, "SchemaTestAIKey"), KRPropertyType::eNeedType);
    // Shows the order: had the AI step run before the system list, its Float would have been
    // registered first and would have won.
    EXPECT_EQ(CodeOf(*schema, "GUID"), KRPropertyType::UnsignedInt);
}
