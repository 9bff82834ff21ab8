/*
 * Builds one shared set of StringToken constants from text literals, then a short run of int32_t
 * numbers that tell kinds of perceived things apart. Code that uses a constant instead of
 * repeating its literal gets a compile error for a misspelt name, where a misspelt literal would
 * just be a different text. The quoted text is what counts at run time: editing it changes what
 * every user of the constant asks for, while data that still holds the old text no longer matches.
 */
#pragma once

#include "core/strings/StringToken.h"

#include <cstdint>

// The property keys, graph names and texts the animal's senses use.
namespace senses_keys {

// Being inline, each token is a single object for the whole program; a plain const at namespace
// scope would give every including source file its own copy. A global defined in a source file
// after it includes this header is initialised after these tokens, so its initialiser may use
// them.
inline const StringToken kOtherAnimalInMagicMoment("OtherAnimalInMagicMoment");
inline const StringToken kInMagicMoment("InMagicMoment");
inline const StringToken kInTransition("InTransition");
inline const StringToken kInWater("InWater");
inline const StringToken kFalling("Falling");
inline const StringToken kPartialPathCountdown("PartialPathCountdown");
// The literals do not share one capitalisation: this one starts in lower case, while the tokens
// above start with a capital. Copy the spelling from the quotes, not from the constant's name,
// when matching a key in data.
inline const StringToken kDistanceYRequiredForFall("distanceYRequiredForFall");
inline const StringToken kStolenEntityBone("stolenEntityBone");
inline const StringToken kOfferedEntityBone("offeredEntityBone");
inline const StringToken kPoopEntityBone("poopEntityBone");
inline const StringToken kSplashParticleSystemName("splashParticleSystemName");
inline const StringToken kCleanAmountWhileInWater("cleanAmountWhileInWater");
inline const StringToken kDialogType("DialogType");
inline const StringToken kGUID("GUID");
inline const StringToken kFirstEntity("FirstEntity");
inline const StringToken kSecondEntity("SecondEntity");
inline const StringToken kEntityInteractionType("EntityInteractionType");
inline const StringToken kVarValueFloat("VarValueFloat");
inline const StringToken kNeedToAdjust("NeedToAdjust");
inline const StringToken kEntityHandle("EntityHandle");
inline const StringToken kImpulse("Impulse");
inline const StringToken kAttentionEventType("AttentionEventType");
inline const StringToken kInitiator("Initiator");
inline const StringToken kName("Name");
inline const StringToken kTransform("Transform");
inline const StringToken kDescription("Description");
inline const StringToken kPctDirty("PctDirty");
inline const StringToken kDirtLevel("DirtLevel");
inline const StringToken kCursorOver("CursorOver");
inline const StringToken kSliding("Sliding");
inline const StringToken kBehaviorComponent("BehaviorComponent");
// This token and the next differ only by the ending "List", and "PerceptionInfoContainer" further
// down shares the same beginning. They are three separate texts, so none can stand in for another
// in a lookup.
inline const StringToken kPerceptionInfoType("PerceptionInfoType");
inline const StringToken kPerceptionInfoTypeList("PerceptionInfoTypeList");
inline const StringToken kObjectParameters("ObjectParameters");
inline const StringToken kAnimalSize("AnimalSize");
inline const StringToken kSmall("Small");
inline const StringToken kMedium("Medium");
inline const StringToken kLarge("Large");
inline const StringToken kPerceivable("Perceivable");
inline const StringToken kIntValue("IntValue");
inline const StringToken kEntitiesToSteal("EntitiesToSteal");
inline const StringToken kEntitiesToOffer("EntitiesToOffer");
inline const StringToken kEntitiesToPoop("EntitiesToPoop");
inline const StringToken kDescriptionName("DescriptionName");
inline const StringToken kLastToyDescription("LastToyDescription");
inline const StringToken kEntityScale("EntityScale");
inline const StringToken kBumpDirection("BumpDirection");
inline const StringToken kPlayerID("PlayerID");
inline const StringToken kIdentifierValue("IdentifierValue");
inline const StringToken kButtonIsDown("ButtonIsDown");
inline const StringToken kEntityInHandGUID("EntityInHandGUID");
inline const StringToken kSolicitHungerNeedAdjustment("solicitHungerNeedAdjustment");
inline const StringToken kSolicitPlayNeedAdjustment("solicitPlayNeedAdjustment");
inline const StringToken kLastPlayerClicked("LastPlayerClicked");
inline const StringToken kTrust("Trust");
inline const StringToken kAttentionParticleBoneName("AttentionParticleBoneName");
inline const StringToken kParentGUID("ParentGUID");
inline const StringToken kIsFoodCluster("IsFoodCluster");
inline const StringToken kOperator("Operator");
inline const StringToken kOnAnimalShakeOperator("OnAnimalShakeOperator");
inline const StringToken kObjectDockingDistance("ObjectDockingDistance");
inline const StringToken kObjectRedockDistanceSqr("ObjectRedockDistanceSqr");
// Starts in lower case, unlike "ObjectRedockDistanceSqr" just above, so the two are not one
// pattern with a changed first word.
inline const StringToken kDefaultRedockDistanceSqr("defaultRedockDistanceSqr");
inline const StringToken kPosition("Position");
inline const StringToken kDescriptionLocID("DescriptionLocID");
inline const StringToken kGrabObjectEnabled("GrabObjectEnabled");
// Separate from "VarValueBool" below, just as "IntValue" and "VarValueFloat" are texts of their
// own. Swapping two such constants still compiles, because all of them have the type StringToken.
inline const StringToken kBoolValue("BoolValue");
inline const StringToken kLastFoodDescription("LastFoodDescription");
inline const StringToken kBehaviorSucceeded("BehaviorSucceeded");
inline const StringToken kVarToSet("VarToSet");
inline const StringToken kVarValueBool("VarValueBool");
inline const StringToken kInitialBehavior("InitialBehavior");
inline const StringToken kPerformanceType("PerformanceType");
inline const StringToken kCurrentChallenge("CurrentChallenge");
inline const StringToken kAdultsProhibitedFromExhibit("AdultsProhibitedFromExhibit");
inline const StringToken kNurseryAnimalScale("NurseryAnimalScale");
inline const StringToken kMovementInfo("MovementInfo");
inline const StringToken kPerceptionInfoContainer("PerceptionInfoContainer");
inline const StringToken kVariableTable("VariableTable");
inline const StringToken kOffering("Offering");
inline const StringToken kAttachmentDisable("AttachmentDisable");
inline const StringToken kStop("Stop");
inline const StringToken kForceSleep("ForceSleep");
// Here the constant's name and its text part ways: searching for "SplashSound" finds the code, but
// only "Play_WaterFX_Splash_Medium" finds the matching data. The next two tokens differ from their
// names in the same way.
inline const StringToken kSplashSound("Play_WaterFX_Splash_Medium");
inline const StringToken kEmergeSound("Play_WaterFX_Emerge");
inline const StringToken kTransitionStand("SAT_TransitionStand");
inline const StringToken kIdle("Idle");
inline const StringToken kCursorOverWithFood("CursorOverWithFood");
inline const StringToken kCursorOverWithToy("CursorOverWithToy");
inline const StringToken kMediumRumbleSoft("MediumRumbleSoft");
inline const StringToken kGrooming("Grooming");
inline const StringToken kHealing("Healing");
inline const StringToken kScavengerHunt("ScavengerHunt");
inline const StringToken kPhysicsComponent("PhysicsComponent");

// Perception types the senses treat apart.
inline constexpr int32_t kTypeScaryToy = 2;
// These numbers are plain int32_t constants, not an enum, so the compiler cannot stop them being
// mixed with another set of numbers. ScannerDisplay.cpp, for instance, has its own kTypeBool,
// which is also 3. As constexpr values they can serve as case labels.
inline constexpr int32_t kTypeFood = 3;
// Does not cover kTypeScaryToy: that is 2 and this is 6, so a test for one misses the other, and
// code meant for both must check both.
inline constexpr int32_t kTypeToy = 6;
inline constexpr int32_t kTypeCursor = 9;
inline constexpr int32_t kTypeAnimal = 10;
inline constexpr int32_t kTypeFleePoint = 11;
// The values jump from 11 to 21 here and have other gaps as well, so they suit comparisons, not a
// loop from first to last or an array sized by how many there are.
inline constexpr int32_t kTypeNeedSatisfyingAmbient = 21;
inline constexpr int32_t kTypePlayer = 23;
inline constexpr int32_t kTypePointOfInterest = 24;
inline constexpr int32_t kTypeMoveTarget = 25;
inline constexpr int32_t kTypeLocomotionStart = 27;
inline constexpr int32_t kTypeHeldObject = 30;

} // namespace senses_keys
