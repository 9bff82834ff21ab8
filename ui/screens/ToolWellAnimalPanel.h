#pragma once

#include "core/refs/EntityHandle.h"
#include "core/strings/StringToken.h"
#include "messages/SwitchableListener.h"
#include "ui/GuiArgumentList.h"

class AnimalInfoScreen;
class GUILayout;
class IGuiManager;
class KRMessage;

// The tool well's header for the animal the camera follows: name, backstory, hearts, star and
// the favourites found so far. It listens only while an animal is followed.
class ToolWellAnimalPanel final : public SwitchableListener {
public:
    // Neither is owned; either may be null.
    ToolWellAnimalPanel(KRMessageManager* messages, IGuiManager* gui, AnimalInfoScreen* info);
    ~ToolWellAnimalPanel() override;

    void OnMessage(KRMessage* message) override;

    const EntityHandle& GetTrackedAnimal() const { return m_tracked; }

private:
    void StartTracking(KRMessage* message);
    void UpdateHeartCounter();
    // Tells the movie that no animal is followed.
    void ClearHeader();
    void ReloadFavorites();
    void ShowInfoScreen();

    EntityHandle m_tracked;
    StringToken m_guiName;
    GUILayout* m_movie = nullptr;
    AnimalInfoScreen* m_info;
    GuiArgumentList m_heartArgs;
};
