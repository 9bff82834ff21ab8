#include "audio/NullSoundSystem.h"
#include "audio/wwise/WwiseSoundSystem.h"
#include "boot/audio/SoundBoot.h"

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

} // namespace
