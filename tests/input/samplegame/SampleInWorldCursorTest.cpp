// In the running sample game: the player's in-world cursor entity follows the 2D cursor.
#include "SampleGameTest.h"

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

class SampleInWorldCursor : public SampleGameSuite {};

TEST_F(SampleInWorldCursor, TheCursorEntityIsMadeOnceShownAndMovesWithTheCursor) {
    InputConfiguration* input = Game()->GetInputConfiguration();
    ASSERT_NE(input, nullptr);
    PlayerInputDevice* device = input->GetDevice(0);
    ASSERT_NE(device, nullptr);
    ASSERT_NE(input->GetPointerHandlers(), nullptr);
    ASSERT_NE(input->GetPointerHandlers()->GetCursor(0), nullptr);
    const StringToken name("InWorldCursorEntity");
    // Hidden 2D cursor: no entity, however the pointer moves.
    BoolMessage hide(MsgType::Show2DCursor, false);
    Game()->GetMessageManager()->Send(&hide);
    device->SetFlag0(true);
    Game()->RunOneFrame();
    EXPECT_EQ(Entities()->FindEntityByName(name).Get(), nullptr);

    BoolMessage show(MsgType::Show2DCursor, true);
    Game()->GetMessageManager()->Send(&show);
    device->SetCursorPosition(40, 60);
    Game()->RunOneFrame();
    Game()->RunOneFrame();
    Entity* cursor = Entities()->FindEntityByName(name).Get();
    ASSERT_NE(cursor, nullptr);
    const int32_t* player = cursor->GetValueOrDefault<int32_t>(StringToken("PlayerID"), nullptr);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(*player, 0);
    const float leftX = cursor->GetWorldMatrix().At(3, 0);
    const float leftZ = cursor->GetWorldMatrix().At(3, 2);

    // Across the screen it moves, and stays the one entity.
    device->SetCursorPosition(120, 60);
    Game()->RunOneFrame();
    Game()->RunOneFrame();
    EXPECT_EQ(Entities()->FindEntityByName(name).Get(), cursor);
    const float moved = std::hypot(cursor->GetWorldMatrix().At(3, 0) - leftX,
                                   cursor->GetWorldMatrix().At(3, 2) - leftZ);
    EXPECT_GT(moved, 0.1f);
    Game()->GetMessageManager()->Send(&hide);
}

} // namespace
