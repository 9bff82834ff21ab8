#pragma once

// The input cases of the booted sample game, each starting from the park as the program's first
// case finds it, whatever the cases before left behind.
#include "SampleGameTest.h"

#include "boot/GameBootstrap.h"
#include "input/ActiveHandlerList.h"
#include "input/InputConfiguration.h"
#include "input/PlayerInputDevice.h"
#include "messages/KRGUIMessage.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "ui/GUILayout.h"
#include "ui/GuiManager.h"

class SampleInputSuite : public SampleGameSuite {
protected:
    // No tool well over the park (it takes the clicks below it), the stage view as designed and
    // no longer locked onto an animal (its view decides where the cursor points), no input mode,
    // and the player's pointer out of the park.
    void SetUp() override {
        SampleGameSuite::SetUp();
        if (Game() == nullptr) {
            return;
        }
        KRMessageManager* bus = Game()->GetMessageManager();
        if (GUILayout* well = Game()->GetGuiManager()->FindMovie(StringToken("ToolWellPanel"));
            well != nullptr && well->IsOpen()) {
            KRGUIMessage close(MsgType::CloseGUI, StringToken("ToolWellPanel"));
            bus->Send(&close);
        }
        KRMessage reset(MsgType::ResetStageViewCamera);
        bus->Send(&reset);
        InputConfiguration* input = Game()->GetInputConfiguration();
        input->GetHandlerSet(0)->SetMode(-1, 0);
        PlayerInputDevice* device = input->GetDevice(0);
        device->SetKeyDown(kInputKeyLeftMouse, false, 0);
        device->SetFlag0(false);
        device->SetCursorPosition(0, 0);
        Game()->RunOneFrame();
        Game()->RunOneFrame();
    }
};
