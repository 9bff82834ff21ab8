#include "audio/NullSoundSystem.h"
#include "audio/wwise/WwiseSoundSystem.h"
#include "boot/audio/SoundBoot.h"
#include "core/math/Vector3.h"
#include "tests/audio/park/ParkSoundTestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(SoundBankStatusTest, TheSettingChangeWaitsWhileBanksAreQueuedForPrecaching) {
    // No engine is started: the precache queue drains one alias a frame without it.
    WwiseSoundSystem sound(nullptr, nullptr, nullptr);
    SoundBankStatus status(&sound);
    EXPECT_FALSE(status.IsBankLoadPending()) << "nothing queued";

    sound.PrecacheBanks({StringToken("Meadow"), StringToken("Animals")});
    EXPECT_TRUE(status.IsBankLoadPending());
    sound.Update();
    EXPECT_TRUE(status.IsBankLoadPending()) << "one alias still queued";
    sound.Update();
    EXPECT_FALSE(status.IsBankLoadPending());

    // The silent system never holds a setting back; neither does a missing one.
    NullSoundSystem silent;
    silent.PrecacheBanks({StringToken("Meadow")});
    EXPECT_FALSE(SoundBankStatus(&silent).IsBankLoadPending());
    EXPECT_FALSE(SoundBankStatus(nullptr).IsBankLoadPending());
}

// The input's sound service plays interface sounds as global events, heard the same wherever
// the listener is, and the world's placed sounds where they are placed.
TEST(SoundSystemFeedbackTest, InterfaceSoundsAreGlobalAndPlacedSoundsArePlaced) {
    park_test::RecordingSoundSystem sound;
    SoundSystemFeedback feedback(&sound);
    ISoundSystem& service = feedback;
    service.PostGlobalEvent(StringToken("Play_UI_Click"));
    service.PostEvent(StringToken("Play_Build_Object"), Vector3(1.0f, 2.0f, 3.0f), Vector3());
    EXPECT_EQ(sound.calls,
              (std::vector<std::string>{"global Play_UI_Click", "at Play_Build_Object (1,2,3)"}));
    SoundSystemFeedback(nullptr).PostGlobalEvent(StringToken("Play_UI_Click"));
}

} // namespace
