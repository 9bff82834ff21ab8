/*
 * Defines the StringToken constants for rule property keys, a null entity handle, and a table of
 * pointers to the keys. Code that needs one key uses its constant; code that has to walk them all
 * calls RuleKeyTable and counts with kRuleKeyCount. Constants and table rows run in the same
 * order, 114 of each, so a new key needs a definition, a row and a matching count. Unless
 * StringToken can be built at compile time, static initialisers in other source files can't rely
 * on the constants being ready.
 */
#include "properties/rules/RuleKeys.h"

// A namespace-scope const is private to its source file unless an earlier declaration makes it
// extern, so other files can reach a key only through such a declaration. The quoted text is what
// the token is built from and has to match the key used in the data; a constant can be renamed in
// code, but a changed text looks up a different key.
const StringToken kRuleKeyActionList("ActionList");
const StringToken kRuleKeyAddValueToCurrent("AddValueToCurrent");
const StringToken kRuleKeyAllowElevatedCamera("AllowElevatedCamera");
const StringToken kRuleKeyAmplitude("Amplitude");
const StringToken kRuleKeyApplyValuePerSecond("ApplyValuePerSecond");
const StringToken kRuleKeyArithmeticTestType("ArithmeticTestType");
const StringToken kRuleKeyAttachedToAnotherAnimal("AttachedToAnotherAnimal");
const StringToken kRuleKeyAttentionAction("AttentionAction");
const StringToken kRuleKeyAxis("Axis");
const StringToken kRuleKeyBehaviorComponent("BehaviorComponent");
const StringToken kRuleKeyDataSource("DataSource");
const StringToken kRuleKeyDefaultBool("DefaultBool");
const StringToken kRuleKeyDefaultValueProperty("DefaultValueProperty");
// The text starts with a small letter although the constant's name doesn't; "enum",
// "highlightMaterial", "key", "button", "one", "val" and "zero" do the same. Keep these spellings
// as they stand rather than bringing them in line with the other keys.
const StringToken kRuleKeyDestKey("destKey");
const StringToken kRuleKeyDirection("Direction");
const StringToken kRuleKeyDirectionVector("DirectionVector");
const StringToken kRuleKeyEndAlpha("EndAlpha");
const StringToken kRuleKeyEntityGroupIDToDescMap("EntityGroupIDToDescMap");
const StringToken kRuleKeyEntityInteractionMessageType("EntityInteractionMessageType");
const StringToken kRuleKeyEntityName("EntityName");
const StringToken kRuleKeyEnum("enum");
const StringToken kRuleKeyEnumVal("EnumVal");
const StringToken kRuleKeyFade("Fade");
const StringToken kRuleKeyFadeBiDirectional("FadeBiDirectional");
const StringToken kRuleKeyFadeBlendMode("FadeBlendMode");
const StringToken kRuleKeyFadeLoop("FadeLoop");
const StringToken kRuleKeyFadeTime("FadeTime");
const StringToken kRuleKeyFamilyGameStateList("FamilyGameStateList");
const StringToken kRuleKeyFrequency("Frequency");
const StringToken kRuleKeyGUIFileName("GUIFileName");
const StringToken kRuleKeyHeartDeltaForTokenAward("HeartDeltaForTokenAward");
const StringToken kRuleKeyHighlight("Highlight");
const StringToken kRuleKeyHighlightMaterial("highlightMaterial");
const StringToken kRuleKeyHighLevelBehaviorToTest("HighLevelBehaviorToTest");
const StringToken kRuleKeyIgnoreInitialMinTime("IgnoreInitialMinTime");
const StringToken kRuleKeyIgnoreScale("IgnoreScale");
const StringToken kRuleKeyIncludeMyInteraction("IncludeMyInteraction");
const StringToken kRuleKeyIndicateEntity("IndicateEntity");
const StringToken kRuleKeyInterpolant("Interpolant");
const StringToken kRuleKeyKey("key");
// Stands out of alphabetical order, here and in the table alike: its index is 40, between
// kRuleKeyKey at 39 and kRuleKeyLastHighLevelBehavior at 41. Moving it to its sorted place, index
// 10, would push the keys from kRuleKeyDataSource to kRuleKeyKey up by one.
const StringToken kRuleKeyButton("button");
const StringToken kRuleKeyLastHighLevelBehavior("LastHighLevelBehavior");
const StringToken kRuleKeyLeftHandSideKey("LeftHandSideKey");
const StringToken kRuleKeyMaxAmplitude("MaxAmplitude");
const StringToken kRuleKeyMaximumValue("MaximumValue");
const StringToken kRuleKeyMaxPhaseShift("MaxPhaseShift");
const StringToken kRuleKeyMaxSpeed("MaxSpeed");
const StringToken kRuleKeyMaxThresholdValue("MaxThresholdValue");
const StringToken kRuleKeyMaxTime("MaxTime");
const StringToken kRuleKeyMaxTimeModified("MaxTimeModified");
// A separate key from "MaxVarValueFloat", as "MinVarValue" is from "MinVarValueFloat"; a value
// stored under one isn't found under the other.
const StringToken kRuleKeyMaxVarValue("MaxVarValue");
const StringToken kRuleKeyMaxVarValueFloat("MaxVarValueFloat");
const StringToken kRuleKeyMeshModificationAmount("MeshModificationAmount");
const StringToken kRuleKeyMeshModificationDirection("MeshModificationDirection");
const StringToken kRuleKeyMeshModificationParams("MeshModificationParams");
const StringToken kRuleKeyMinimumValue("MinimumValue");
const StringToken kRuleKeyMinThresholdValue("MinThresholdValue");
const StringToken kRuleKeyMinTime("MinTime");
const StringToken kRuleKeyMinVarValue("MinVarValue");
const StringToken kRuleKeyMinVarValueFloat("MinVarValueFloat");
const StringToken kRuleKeyNeedToTest("NeedToTest");
const StringToken kRuleKeyNotEqualTest("NotEqualTest");
const StringToken kRuleKeyOffset("Offset");
const StringToken kRuleKeyOne("one");
const StringToken kRuleKeyPerceptionInfoContainer("PerceptionInfoContainer");
const StringToken kRuleKeyPerceptionInfoTestType("PerceptionInfoTestType");
const StringToken kRuleKeyPerceptionInfoType("PerceptionInfoType");
const StringToken kRuleKeyPredicate("Predicate");
// PredicateRegistry::Create builds its own token from this same text instead of using the
// constant, so a change of the text has to be made in both places.
const StringToken kRuleKeyPredicateType("PredicateType");
// OwnSettings in the rule object converters repeats this text, where it names the inner map that
// holds an object's settings.
const StringToken kRuleKeyPropertyMapValue("PropertyMapValue");
const StringToken kRuleKeyPropertyToUpdate("PropertyToUpdate");
const StringToken kRuleKeyPropertyType("PropertyType");
// OperatorListConverter::Convert finds the elements of its list under this text, through a token
// of its own.
const StringToken kRuleKeyPropertyVectorValue("PropertyVectorValue");
const StringToken kRuleKeyPropMap("PropMap");
const StringToken kRuleKeyReactionToSend("ReactionToSend");
const StringToken kRuleKeyRequiresMagicMoment("RequiresMagicMoment");
const StringToken kRuleKeyResetLastValueTime("ResetLastValueTime");
const StringToken kRuleKeyResetValue("ResetValue");
const StringToken kRuleKeyRightHandSideKey("RightHandSideKey");
const StringToken kRuleKeyScaleValue("ScaleValue");
const StringToken kRuleKeySecondDataSource("SecondDataSource");
const StringToken kRuleKeySecondEntityType("SecondEntityType");
const StringToken kRuleKeySelectionType("SelectionType");
const StringToken kRuleKeySourceKey("SourceKey");
const StringToken kRuleKeySourceValue("SourceValue");
const StringToken kRuleKeySparkle("Sparkle");
const StringToken kRuleKeySpeed("Speed");
const StringToken kRuleKeyStartAlpha("StartAlpha");
const StringToken kRuleKeyTargeted("Targeted");
// The four "TestValue" keys differ only in their suffix, and each is a full key of its own: none
// is a prefix that the others are derived from at run time.
const StringToken kRuleKeyTestValueBool("TestValueBool");
const StringToken kRuleKeyTestValueFloat("TestValueFloat");
const StringToken kRuleKeyTestValueName("TestValueName");
const StringToken kRuleKeyTestValueString("TestValueString");
const StringToken kRuleKeyThresholdTest("ThresholdTest");
// ThrowResponseConverter::CreateFromMap has its own token of this text; a value of 0 under it
// selects the release-attachments response.
const StringToken kRuleKeyThrowResponseType("ThrowResponseType");
const StringToken kRuleKeyTimed("Timed");
const StringToken kRuleKeyTokensAwardedOnHeartDelta("TokensAwardedOnHeartDelta");
const StringToken kRuleKeyTrackedEntityGUID("TrackedEntityGUID");
const StringToken kRuleKeyTransientEntityHandle("TransientEntityHandle");
const StringToken kRuleKeyVal("val");
const StringToken kRuleKeyVariableName("VariableName");
const StringToken kRuleKeyVariableTable("VariableTable");
const StringToken kRuleKeyVariableToSet("VariableToSet");
const StringToken kRuleKeyVariableToTest("VariableToTest");
const StringToken kRuleKeyVariableToTestString("VariableToTestString");
// Not a short form of "VariableToSet" above: the texts differ, so the two name different entries.
const StringToken kRuleKeyVarToSet("VarToSet");
// The plain key exists beside its "Bool", "Int" and "String" forms, so a reader has to pick the
// constant that matches the entry the description really holds.
const StringToken kRuleKeyVarValue("VarValue");
const StringToken kRuleKeyVarValueBool("VarValueBool");
const StringToken kRuleKeyVarValueInt("VarValueInt");
const StringToken kRuleKeyVarValueString("VarValueString");
const StringToken kRuleKeyWeight("Weight");
const StringToken kRuleKeyWobbleAmount("WobbleAmount");
const StringToken kRuleKeyZero("zero");
const StringToken kRuleKeyZooName("ZooName");

// Has no initialiser, so its state is whatever EntityHandle's default constructor sets up; the
// const also makes the language demand a type that can be default-constructed that way.
const EntityHandle kNullEntityHandle;

// Gives the first row of the table. The array's length is lost in the pointer, so callers must
// stop at kRuleKeyCount themselves. RuleKeyTable()[0] is the address of kRuleKeyActionList, and
// *RuleKeyTable()[113] is kRuleKeyZooName. The array is static, so the pointer stays valid after
// the return and must not be freed.
const StringToken* const* RuleKeyTable() {
    // Holds addresses, not copies, so the rows are right even before the keys are constructed,
    // though reading a key through them has to wait until then. The explicit size guards one side
    // only: a row too many fails to compile, while a row too few leaves null at the end. With 114
    // rows and a count of 115, entry 114 would be null.
    static const StringToken* const table[kRuleKeyCount] = {
        &kRuleKeyActionList,
        &kRuleKeyAddValueToCurrent,
        &kRuleKeyAllowElevatedCamera,
        &kRuleKeyAmplitude,
        &kRuleKeyApplyValuePerSecond,
        &kRuleKeyArithmeticTestType,
        &kRuleKeyAttachedToAnotherAnimal,
        &kRuleKeyAttentionAction,
        &kRuleKeyAxis,
        &kRuleKeyBehaviorComponent,
        &kRuleKeyDataSource,
        &kRuleKeyDefaultBool,
        &kRuleKeyDefaultValueProperty,
        &kRuleKeyDestKey,
        &kRuleKeyDirection,
        &kRuleKeyDirectionVector,
        &kRuleKeyEndAlpha,
        &kRuleKeyEntityGroupIDToDescMap,
        &kRuleKeyEntityInteractionMessageType,
        &kRuleKeyEntityName,
        &kRuleKeyEnum,
        &kRuleKeyEnumVal,
        &kRuleKeyFade,
        &kRuleKeyFadeBiDirectional,
        &kRuleKeyFadeBlendMode,
        &kRuleKeyFadeLoop,
        &kRuleKeyFadeTime,
        &kRuleKeyFamilyGameStateList,
        &kRuleKeyFrequency,
        &kRuleKeyGUIFileName,
        &kRuleKeyHeartDeltaForTokenAward,
        &kRuleKeyHighlight,
        &kRuleKeyHighlightMaterial,
        &kRuleKeyHighLevelBehaviorToTest,
        &kRuleKeyIgnoreInitialMinTime,
        &kRuleKeyIgnoreScale,
        &kRuleKeyIncludeMyInteraction,
        &kRuleKeyIndicateEntity,
        &kRuleKeyInterpolant,
        &kRuleKeyKey,
        &kRuleKeyButton,
        &kRuleKeyLastHighLevelBehavior,
        &kRuleKeyLeftHandSideKey,
        &kRuleKeyMaxAmplitude,
        &kRuleKeyMaximumValue,
        &kRuleKeyMaxPhaseShift,
        &kRuleKeyMaxSpeed,
        &kRuleKeyMaxThresholdValue,
        &kRuleKeyMaxTime,
        &kRuleKeyMaxTimeModified,
        &kRuleKeyMaxVarValue,
        &kRuleKeyMaxVarValueFloat,
        &kRuleKeyMeshModificationAmount,
        &kRuleKeyMeshModificationDirection,
        &kRuleKeyMeshModificationParams,
        &kRuleKeyMinimumValue,
        &kRuleKeyMinThresholdValue,
        &kRuleKeyMinTime,
        &kRuleKeyMinVarValue,
        &kRuleKeyMinVarValueFloat,
        &kRuleKeyNeedToTest,
        &kRuleKeyNotEqualTest,
        &kRuleKeyOffset,
        &kRuleKeyOne,
        &kRuleKeyPerceptionInfoContainer,
        &kRuleKeyPerceptionInfoTestType,
        &kRuleKeyPerceptionInfoType,
        &kRuleKeyPredicate,
        &kRuleKeyPredicateType,
        &kRuleKeyPropertyMapValue,
        &kRuleKeyPropertyToUpdate,
        &kRuleKeyPropertyType,
        &kRuleKeyPropertyVectorValue,
        &kRuleKeyPropMap,
        &kRuleKeyReactionToSend,
        &kRuleKeyRequiresMagicMoment,
        &kRuleKeyResetLastValueTime,
        &kRuleKeyResetValue,
        &kRuleKeyRightHandSideKey,
        &kRuleKeyScaleValue,
        &kRuleKeySecondDataSource,
        &kRuleKeySecondEntityType,
        &kRuleKeySelectionType,
        &kRuleKeySourceKey,
        &kRuleKeySourceValue,
        &kRuleKeySparkle,
        &kRuleKeySpeed,
        &kRuleKeyStartAlpha,
        &kRuleKeyTargeted,
        &kRuleKeyTestValueBool,
        &kRuleKeyTestValueFloat,
        &kRuleKeyTestValueName,
        &kRuleKeyTestValueString,
        &kRuleKeyThresholdTest,
        &kRuleKeyThrowResponseType,
        &kRuleKeyTimed,
        &kRuleKeyTokensAwardedOnHeartDelta,
        &kRuleKeyTrackedEntityGUID,
        &kRuleKeyTransientEntityHandle,
        &kRuleKeyVal,
        &kRuleKeyVariableName,
        &kRuleKeyVariableTable,
        &kRuleKeyVariableToSet,
        &kRuleKeyVariableToTest,
        &kRuleKeyVariableToTestString,
        &kRuleKeyVarToSet,
        &kRuleKeyVarValue,
        &kRuleKeyVarValueBool,
        &kRuleKeyVarValueInt,
        &kRuleKeyVarValueString,
        &kRuleKeyWeight,
        &kRuleKeyWobbleAmount,
        &kRuleKeyZero,
        &kRuleKeyZooName,
    };
    // The consts in the return type bar callers from changing either the rows or the keys behind
    // them.
    return table;
}
