#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "input/InputModeTables.h"

#include <cstdint>
#include <memory>
#include <vector>

class CursorContactRecorder;
class ICameraProvider;
class IEntityBuildServices;
class IPointerEntityLookup;
class IPointerCameraSource;
class IGUIMovieAccess;
class HitEffectHandler;
class InWorldCursorHandler;
class PointerHitScanner;
class PointerInteractionTarget;
class IMeshModification;
class InputConfiguration;
class IInteractionDispatch;
class RayCastService;
class ResourceDatabase;
class SurfaceTypeTable;
struct CursorContacts;

// What the pointer's handlers reach the world through. None is owned; a null one leaves its
// feature out.
struct PointerServices {
    ICameraProvider* cameras = nullptr;
    IPointerCameraSource* gameCamera = nullptr;
    RayCastService* casts = nullptr;
    IPointerEntityLookup* entities = nullptr;
    const SurfaceTypeTable* surfaces = nullptr;
    IMeshModification* meshes = nullptr;
    // The particle systems' loading context.
    ResourceDatabase* particles = nullptr;
    IGUIMovieAccess* movies = nullptr;
    // Builds the players' in-world cursor entities in the current setting; null: none.
    IEntityBuildServices* builder = nullptr;
    // The setting's cursor contacts, filled every frame with what the cursors touch.
    CursorContacts* contacts = nullptr;
};

// Makes the pointer's handlers of the mode tables, over per-player shared objects (scanner,
// selectors, sources, targets) that it keeps; every other class goes to the fallback.
class PointerHandlerMaker final : public IModeHandlerMaker {
public:
    PointerHandlerMaker(InputConfiguration& input, const PointerServices& services);
    ~PointerHandlerMaker() override;

    // The fallback is used during the tables' build only.
    void SetFallback(IModeHandlerMaker* fallback) { m_fallback = fallback; }
    KRIntrusivePointer<InputHandler> Make(const char* className, int32_t player,
                                          IKRPropertyContainer* settings) override;

    IInteractionDispatch& GetDispatch() { return *m_dispatch; }
    // The player's pointer target, and the rollover's sparkles; null before they are made.
    PointerInteractionTarget* GetTarget(int32_t player) const;
    HitEffectHandler* GetRolloverEffect(int32_t player) const;
    const PointerHitScanner* GetScanner(int32_t player) const;
    InWorldCursorHandler* GetCursor(int32_t player) const;
    // What the cursors touch, filled every frame; null without contacts to fill.
    const CursorContacts* GetContacts() const { return m_services.contacts; }
    size_t GetPlayerCount() const { return m_players.size(); }

private:
    struct Player;
    Player& For(int32_t player);

    InputConfiguration& m_input;
    PointerServices m_services;
    IModeHandlerMaker* m_fallback = nullptr;
    std::unique_ptr<IInteractionDispatch> m_dispatch;
    // Counted by the input configuration's handlers; null without contacts to fill.
    CursorContactRecorder* m_contacts = nullptr;
    std::vector<std::unique_ptr<Player>> m_players;
};
