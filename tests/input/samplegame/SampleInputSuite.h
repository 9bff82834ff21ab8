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
#include "world/Entity.h"
#include "world/EntityManager.h"

#include <set>
#include <string>
#include <vector>

class SampleInputSuite : public SampleGameSuite {
protected:
    // No tool well over the park (it takes the clicks below it), the stage view as designed and
    // no longer locked onto an animal (its view decides where the cursor points), no input mode,
    // and the player's pointer out of the park; and no ball that came since (blown by a case,
    // dropped by the park's dropper or left by an animal), which could lie between the eye and
    // what a case points at.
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
        RemoveBallsSinceTheFirstCase();
        Game()->RunOneFrame();
        Game()->RunOneFrame();
    }

private:
    static void RemoveBallsSinceTheFirstCase() {
        static std::set<uint32_t> first;
        struct Balls final : EntityVisitor {
            bool Visit(Entity* entity) override {
                all.insert(entity->GetGUID());
                const std::u16string name(entity->GetDescriptionName().CStr());
                if (name.find(u"SampleBall") != std::u16string::npos) {
                    balls.push_back(entity);
                }
                return true;
            }
            std::set<uint32_t> all;
            std::vector<Entity*> balls;
        } found;
        Entities()->ForEachEntity(found);
        if (first.empty()) {
            first = found.all;
            return;
        }
        for (Entity* ball : found.balls) {
            if (first.count(ball->GetGUID()) == 0) {
                Entities()->PutInGraveyard(ball);
            }
        }
    }
};
