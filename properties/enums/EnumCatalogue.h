#pragma once

#include <cstdint>

class EnumNameTable;

// The name tables of the game's enums. Each getter builds its table on the first call and
// keeps it until exit; row 0 is what an unknown name or value answers, noted after each
// getter where it is not an obvious "none". Main thread only.

// Rules and game-state operators.
const EnumNameTable& GetGameStateOperatorTypeTable(); // eGameStateOperatorType
const EnumNameTable& GetOperatorComponentTypeTable(); // eOperatorComponentType
const EnumNameTable& GetArithmeticTestTypeTable();    // eArithmeticTestType: "LessThan"
// KRActionFactoryTypes::eFactoryTypes
const EnumNameTable& GetActionFactoryTypeTable();
// KRComparisonFactoryTypes::eFactoryTypes: "BoolPropertyComparison", a working kind
const EnumNameTable& GetComparisonFactoryTypeTable();
const EnumNameTable& GetDataSourceTypeTable(); // KRDataSourceType: "Global"
// KRBooleanEnum::eBooleanEnum: "NoChange" (-1), so unknown text leaves a flag alone
const EnumNameTable& GetBooleanEnumTable();

// Entities, physics and the world.
const EnumNameTable& GetAttachmentTypeTable(); // AttachmentType
const EnumNameTable& GetCollisionLayerTable(); // eKRCollisionLayer: "NoInteractions"
// KRControllerFactoryTypes::eControllerFactoryTypes (not in value order)
const EnumNameTable& GetControllerFactoryTypeTable();
const EnumNameTable& GetControllerTypeTable(); // eControllerType: "NoController"
const EnumNameTable& GetMotionTypeTable();     // eMotionType
const EnumNameTable& GetSurfaceTypeTable();    // eKRSurfaceType: "Invalid"
// KREntityInteractionType::eInteractionType: "Eat" ("None" is 6)
const EnumNameTable& GetInteractionTypeTable();
// KRInteractionMessageType::eInteractionMessageType: "Begin" (not in value order)
const EnumNameTable& GetInteractionMessageTypeTable();
// KRImpulseGeneratorTypes::eImpulseGenerator: "Towards"
const EnumNameTable& GetImpulseGeneratorTable();
// SATBehaviorComponentTypes::eComponentTypes: "TestToAction"
const EnumNameTable& GetBehaviorComponentTypeTable();

// Animal behaviour and perception.
// KRAttentionEventTypes::eAttentionEvents: "NullEvent" (not in value order)
const EnumNameTable& GetAttentionEventTable();
// KRBlendModulatorTypes::eBlendModulators: "default"
const EnumNameTable& GetBlendModulatorTable();
// KRBlendSpaceIDTypes::eBlendSpaces: "NoTarget"
const EnumNameTable& GetBlendSpaceTable();
// KRBodyRegionEnum::eBodyRegion: "BodyRegion_None"
const EnumNameTable& GetBodyRegionTable();
const EnumNameTable& GetDirectionTable();    // eKRDirection
const EnumNameTable& GetEntityFacingTable(); // eKREntityFacing
// KRHeadlookTargetTypes::eHeadlookTargets: "NoTarget"
const EnumNameTable& GetHeadlookTargetTable();
// KRHighLevelBehaviors::eHighLevelBehaviors: "eNullBehavior"
const EnumNameTable& GetHighLevelBehaviorTable();
// KRMovementModeTypes::eMovementModes: "NoMovementMode"
const EnumNameTable& GetMovementModeTable();
const EnumNameTable& GetMovementSpeedTable(); // eKRMovementSpeed: "eKRMovementSpeed_Stopped"
const EnumNameTable& GetNeedTypeTable();      // KRNeedTypeEnum::eNeedTypeEnum
// ePerceptionInfoTypes: "ePerceptionInfo_IncomingObject" (not in value order)
const EnumNameTable& GetPerceptionInfoTypeTable();
const EnumNameTable& GetPerformanceTypeTable(); // ePerformanceTypes: "stageFront"
// KRTouchRegionReactionType::eRegionReactionType: "NoReaction"
const EnumNameTable& GetTouchRegionReactionTypeTable();
// KRAnimalVocalTraitValues::eAnimalVoiceTraitValues: "VoiceLow"
const EnumNameTable& GetAnimalVoiceTraitTable();

// Game flow and the interface.
const EnumNameTable& GetSettingModeTable();       // PGSettingMode: "Unspecified"
const EnumNameTable& GetSettingTypeTable();       // eSettingType: "Unset"
const EnumNameTable& GetThrowResponseTypeTable(); // ePGThrowResponseType: its only row
// DEVURAroruVEd::IRIRODizazUVIzeraRozi, the interface's state ids: "NullState"
const EnumNameTable& GetIRIRODizazUVIzeraRoziTable();

// eKRSoundSurfaceType: "Silent". The sound code reads it by this name too.
const EnumNameTable& GetSoundSurfaceTypeConverter();

// The table whose names give the values of an enum property type ("ePropertyType" and
// "ResourceType" included), or null for a code that is no enum type.
const EnumNameTable* GetEnumTableForTypeCode(int32_t typeCode);
