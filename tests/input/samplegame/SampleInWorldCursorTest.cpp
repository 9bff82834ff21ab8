// In the running sample game: the player's in-world cursor entity follows the 2D cursor.
#include "SampleInputSuite.h"

#include "input/InputConfiguration.h"
#include "input/PlayerInputDevice.h"
#include "input/pointer/CursorHandlers.h"
#include "input/pointer/PointerHandlerMaker.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "world/Entity.h"
#include "world/EntityManager.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class SampleInWorldCursor : public SampleInputSuite {};

TEST_F(SampleInWorldCursor, TheCursorEntityFollowsTheCursorOnlyWhileTheCursorShows) {
    InputConfiguration* input = Game()->GetInputConfiguration();
    ASSERT_NE(input, nullptr);
    PlayerInputDevice* device = input->GetDevice(0);
    ASSERT_NE(device, nullptr);
    ASSERT_NE(input->GetPointerHandlers(), nullptr);
    ASSERT_NE(input->GetPointerHandlers()->GetCursor(0), nullptr);
    const StringToken name("InWorldCursorEntity");
    KRMessageManager* bus = Game()->GetMessageManager();
    const auto frames = [] {
        Game()->RunOneFrame();
        Game()->RunOneFrame();
    };
    // The pointer as the case found it, for the cases after it.
    int32_t startX = 0;
    int32_t startY = 0;
    device->GetCursorPosition(startX, startY);
    const bool startFlag = device->GetFlag0();
    BoolMessage show(MsgType::Show2DCursor, true);
    BoolMessage hide(MsgType::Show2DCursor, false);
    bus->Send(&show);
    device->SetFlag0(true);
    device->SetCursorPosition(40, 60);
    frames();
    Entity* cursor = Entities()->FindEntityByName(name).Get();
    ASSERT_NE(cursor, nullptr);
    const int32_t* player = cursor->GetValueOrDefault<int32_t>(StringToken("PlayerID"), nullptr);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(*player, 0);
    const float leftX = cursor->GetWorldMatrix().At(3, 0);
    const float leftZ = cursor->GetWorldMatrix().At(3, 2);
    const auto movedFromLeft = [&] {
        return std::hypot(cursor->GetWorldMatrix().At(3, 0) - leftX,
                          cursor->GetWorldMatrix().At(3, 2) - leftZ);
    };

    // Hidden, the cursor entity stays where it was however the pointer moves.
    bus->Send(&hide);
    device->SetCursorPosition(120, 60);
    frames();
    EXPECT_LT(movedFromLeft(), 1e-4f);

    // Shown again, the same entity comes across the screen.
    bus->Send(&show);
    frames();
    EXPECT_EQ(Entities()->FindEntityByName(name).Get(), cursor);
    EXPECT_GT(movedFromLeft(), 0.1f);
    device->SetCursorPosition(startX, startY);
    device->SetFlag0(startFlag);
}

} // namespace
