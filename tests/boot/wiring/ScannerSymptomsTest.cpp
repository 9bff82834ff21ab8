// The medical scanner's view of the current setting's symptoms.
#include "ai/health/SymptomServices.h"
#include "ai/health/SymptomState.h"
#include "boot/input/ScannerSymptomsBoot.h"
#include "core/util/FrameClock.h"
#include "messages/KRMessageManager.h"
#include "tests/ai/health/HealthDoubles.h"

#include <gtest/gtest.h>

namespace {

TEST(ScannerSymptomsTest, TheScannerFindsMeasuresAndCuresTheAnimalsSymptom) {
    KRMessageManager messages;
    FrameClock clock(nullptr, 0);
    SymptomServices* current = nullptr;
    // The lambda captures `current` by reference, so each call sees the registry of the moment and
    // assigning it below is enough to switch settings.
    SettingScannerSymptoms symptoms([&current] { return current; });
    HealthAnimal animal(7);
    animal.behavior->bones["Head"] = {0.0f, 2.0f, 0.0f};
    ScannerSymptom found;

    // Between settings there is no registry to ask.
    EXPECT_FALSE(symptoms.FindNearest(animal.Handle(), Vector3{}, found));

    SymptomServices services(&messages, nullptr, &clock, nullptr);
    current = &services;
    EXPECT_FALSE(symptoms.FindNearest(animal.Handle(), Vector3{}, found))
        << "an animal without a symptom list";
    // Registering the state turns the answer to true even without a symptom: false means there is
    // nothing to ask, an empty id means healthy.
    SymptomState* state =
        services.CreateSymptomState(animal.Handle(), MakeTargets({{"Head"}}).Get());
    ASSERT_NE(state, nullptr);
    ASSERT_TRUE(symptoms.FindNearest(animal.Handle(), Vector3{}, found));
    EXPECT_TRUE(found.id.IsEmpty()) << "healthy";

    state->GiveSymptom();
    ASSERT_TRUE(symptoms.FindNearest(animal.Handle(), Vector3{}, found));
    EXPECT_EQ(found.id, StringToken("Sym_Head"));
    EXPECT_EQ(found.locator, StringToken("Head"));
    // Starts at an impossible distance, so the zero below must have been written by the call.
    // Measuring from the bone's own position makes it exact.
    float distance = -1.0f;
    ASSERT_TRUE(
        symptoms.DistanceToSpot(animal.Handle(), found, Vector3{0.0f, 2.0f, 0.0f}, distance));
    EXPECT_EQ(distance, 0.0f);
    Vector3 locator;
    ASSERT_TRUE(symptoms.GetLocatorPosition(animal.Handle(), found, locator));
    EXPECT_EQ(locator, (Vector3{0.0f, 2.0f, 0.0f}));

    // `found` is the caller's copy and still names the symptom after the cure, so the calls below
    // ask with an outdated finding.
    symptoms.Cure(animal.Handle(), found);
    EXPECT_TRUE(state->Current().empty());
    // A cured symptom is no longer measured, nor cured twice.
    EXPECT_FALSE(symptoms.DistanceToSpot(animal.Handle(), found, Vector3{}, distance));
    symptoms.Cure(animal.Handle(), found);
    // Taken out of the registry while both the animal and the services still exist.
    services.UnregisterSymptomState(animal.Handle());
}

} // namespace
