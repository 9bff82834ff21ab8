/*
 * Drives the scanner display with a real message manager, a state made by the registry and a test
 * animal, and checks what reaches the GUI. The draws are queued by the test, so the symptom that
 * gets chosen is known beforehand. A recorder turns the GUI messages into text lines in the order
 * they were sent and keeps a payload, whose parameters are then read by position. Choosing a
 * target comes first, since both the texts and the distances depend on the chosen symptom.
 */
#include "ai/health/ScannerDisplay.h"
#include "ai/health/SymptomState.h"
#include "messages/MessageTypeIds.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/StringPropertyValues.h"
#include "tests/ai/health/HealthDoubles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Member order matters: the recorder is built from the message manager, and the display, declared
// last, is destroyed before the state and the messages it was given.
struct DisplayRig {
    explicit DisplayRig(std::vector<SymptomSpec> catalogue = {{"Tail1"}, {"Head", true}})
        : animal(7),
          heard(&messages, {MsgType::OpenGUI, MsgType::CloseGUI, MsgType::ForceGUIAction}) {
        // The distances below are measured to this place, 2 up from the origin.
        animal.behavior->bones["Head"] = {0.0f, 2.0f, 0.0f};
        state = registry.Create(&messages, animal.Handle(), MakeTargets(catalogue).Get());
        display = std::make_unique<ScannerDisplay>(&messages, animal.Handle(), state);
    }
    KRMessageManager messages;
    HealthAnimal animal;
    HealthRecorder heard;
    SymptomRegistry registry;
    // Borrowed from the registry, so it must not be read once the registry has replaced or removed
    // the state.
    SymptomState* state = nullptr;
    std::unique_ptr<ScannerDisplay> display;
};

// Returns a value that still belongs to the payload, or null when the list or the entry is
// missing. A dynamic_cast of null gives null, so callers see a missing and a mistyped parameter
// alike.
KRPropertyValue* Parameter(KRPropertyMap& payload, int32_t index) {
    KRIntrusivePointer<KRPropertyVector> parameters;
    if (!KRPropertyMap::GetObjectRef(payload, StringToken("GUIActionToForceParameters"),
                                     parameters) ||
        parameters->HolderAt(index) == nullptr) {
        return nullptr;
    }
    return parameters->HolderAt(index)->GetValue();
}

// Call it only after a payload was recorded. The -1 marks a missing or mistyped parameter and
// cannot be confused with the distances expected here, which run from 0 to 99.
float Distance(const HealthRecorder& heard) {
    auto* value = dynamic_cast<FloatPropertyValue*>(Parameter(*heard.last, 0));
    return value != nullptr ? value->Payload() : -1.0f;
}

// Cuts each unit down to one char, which keeps ASCII text intact; the texts compared here are
// ASCII.
std::string Narrow(const KRUnicodeString& text) {
    std::string out;
    for (uint32_t i = 0; i < text.GetLength(); ++i) {
        out.push_back(static_cast<char>(text.GetData()[i]));
    }
    return out;
}

TEST(ScannerDisplayTest, ChoosingOpensEachTimeAndShowsOnceWithTheMajorsTexts) {
    DisplayRig rig;
    QueuedDraws draws{0};
    // The second pass finds the same major pending and the scanner already shown, so it adds one
    // OpenGUI and no second showScanner: three messages, not four.
    for (int i = 0; i < 2; ++i) {
        rig.display->ChooseTarget();
        rig.display->Show(true);
    }
    EXPECT_EQ(rig.heard.heard,
              (std::vector<std::string>{"OpenGUI InjuryMagicMoment", "ForceGUIAction showScanner",
                                        "OpenGUI InjuryMagicMoment"}));
    EXPECT_EQ(rig.display->GetCurrentBone(), StringToken("Head"));
    EXPECT_EQ(rig.state->GetPendingMajor(), rig.display->GetCurrentSymptom());

    KRPropertyMap& shown = *rig.heard.last;
    StringToken name;
    ASSERT_TRUE(KRPropertyMap::GetStringToken(shown, StringToken("GUIName"), name));
    EXPECT_EQ(name, StringToken("InjuryMagicMoment"));
    auto* flag = dynamic_cast<BoolPropertyValue*>(Parameter(shown, 0));
    auto* description = dynamic_cast<UnicodeStringValue*>(Parameter(shown, 1));
    auto* icon = dynamic_cast<UnicodeStringValue*>(Parameter(shown, 2));
    auto* sound = dynamic_cast<StringPropertyValue*>(Parameter(shown, 3));
    auto* scale = dynamic_cast<FloatPropertyValue*>(Parameter(shown, 4));
    auto* guid = dynamic_cast<UnsignedIntPropertyValue*>(Parameter(shown, 5));
    // Stops the test if a parameter is missing or has another type, because the checks below
    // dereference all six.
    ASSERT_TRUE(flag && description && icon && sound && scale && guid);
    EXPECT_TRUE(flag->Payload());
    EXPECT_EQ(Narrow(description->Payload()), "{id:Sym_Head}");
    EXPECT_EQ(Narrow(icon->Payload()), "icon.png");
    EXPECT_STREQ(sound->Payload().CStr(), "Sfx_Ouch");
    EXPECT_FLOAT_EQ(scale->Payload(), 0.01f);
    EXPECT_EQ(guid->Payload(), 7u);

    // Clearing cures the treated symptom; hiding closes the screen once.
    rig.display->ClearTarget();
    rig.display->Show(false);
    rig.display->Show(false);
    EXPECT_TRUE(rig.state->Current().empty());
    EXPECT_EQ(rig.display->GetCurrentSymptom(), nullptr);
    // Three messages from opening and two from the first Show(false) make five, so the second
    // Show(false) sent nothing.
    EXPECT_EQ(rig.heard.heard.size(), 5u);
    EXPECT_EQ(rig.heard.heard[3], "CloseGUI InjuryMagicMoment");
    EXPECT_EQ(rig.heard.heard[4], "ForceGUIAction showScanner");
}

TEST(ScannerDisplayTest, DistancesFlowOnlyWhileScanningASymptom) {
    DisplayRig rig;
    QueuedDraws draws{0};
    rig.display->SetEnabled(true);
    // Enabled, but with no symptom chosen there is nothing to measure to.
    rig.display->UpdateDistance();
    EXPECT_TRUE(rig.heard.heard.empty());

    rig.display->ChooseTarget();
    rig.display->SetScanPoint({0.0f, 2.0f, 0.0f});
    rig.display->UpdateDistance();
    // The single message is the distance: choosing without Show has sent none of the recorded
    // types.
    ASSERT_EQ(rig.heard.heard.size(), 1u);
    EXPECT_EQ(rig.heard.heard[0], "ForceGUIAction setScannerDistance");
    EXPECT_FLOAT_EQ(Distance(rig.heard), 0.0f);
    rig.display->SetScanPoint({3.5f, 2.0f, 0.0f});
    rig.display->UpdateDistance();
    // The point lies 3.5 from the bone, and the symptom's radius of 0.5 is taken off: 3.5 - 0.5 =
    // 3.
    EXPECT_FLOAT_EQ(Distance(rig.heard), 3.0f);

    // Leaving the scanning touch tells the screen once that the symptom is out of reach.
    rig.display->SetEnabled(false);
    rig.display->SetEnabled(false);
    rig.display->UpdateDistance();
    // Two distances and one 99 make three, so neither the repeated disable nor the update after it
    // sent anything.
    EXPECT_EQ(rig.heard.heard.size(), 3u);
    EXPECT_FLOAT_EQ(Distance(rig.heard), 99.0f);
}

TEST(ScannerDisplayTest, WithoutAMajorTheTextsStayEmptyAndNoDistanceIsSent) {
    DisplayRig rig({{"Tail1"}});
    // The catalogue has no major, and the minor is not taken in its place, so no symptom becomes
    // current.
    rig.display->ChooseTarget();
    rig.display->Show(true);
    rig.display->SetEnabled(true);
    rig.display->UpdateDistance();
    EXPECT_EQ(rig.display->GetCurrentSymptom(), nullptr);
    EXPECT_TRUE(rig.display->GetCurrentBone().IsEmpty());
    // With no symptom to ask, the radius falls back to 0.5.
    EXPECT_FLOAT_EQ(rig.display->GetRadius(), 0.5f);
    EXPECT_EQ(rig.heard.heard, (std::vector<std::string>{"OpenGUI InjuryMagicMoment",
                                                         "ForceGUIAction showScanner"}));
    auto* description = dynamic_cast<UnicodeStringValue*>(Parameter(*rig.heard.last, 1));
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(description->Payload().GetLength(), 0u);
}

TEST(ScannerDisplayTest, AStateReplacedWhileDisplayedKeepsTheShownSymptomAlive) {
    DisplayRig rig;
    QueuedDraws draws{0};
    rig.display->ChooseTarget();
    rig.display->SetEnabled(true);
    rig.display->SetScanPoint({0.0f, 2.0f, 0.0f});
    // Replaces the animal's state and then removes the replacement too, so the registry no longer
    // holds the one the display was given. From here on rig.state is not read.
    rig.registry.Create(&rig.messages, rig.animal.Handle(), MakeTargets({{"Ear"}}).Get());
    rig.registry.Remove(rig.animal.Get());
    rig.display->UpdateDistance();
    // The display still measures to Head from the old catalogue, where the scan point lies, and
    // gets 0.
    EXPECT_FLOAT_EQ(Distance(rig.heard), 0.0f);
    rig.display->ClearTarget();
    EXPECT_EQ(rig.display->GetCurrentSymptom(), nullptr);
}

} // namespace
