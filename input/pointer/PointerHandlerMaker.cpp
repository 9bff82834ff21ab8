/*
 * Makes input handlers by class name and wires them to the pointer objects each player shares.
 * Make asks For for the player's bundle, built on first need: the cursor, rays that use it, a
 * scanner over those rays, selectors on the scanner's hits, then the target, effects and cursor
 * driver on top. Names not handled here go to the fallback maker, if one is set. Some handlers
 * depend on how many of their kind were made before, or on which settings object is passed, so the
 * order of Make calls matters.
 */
#include "input/pointer/PointerHandlerMaker.h"

#include "core/math/Matrix44.h"
#include "input/ActiveHandlerList.h"
#include "input/InputConfiguration.h"
#include "input/PlayerInputDevice.h"
#include "input/helpers/EntityMarker.h"
#include "input/helpers/InputValueHelpers.h"
#include "input/pointer/ControllerActionAdapter.h"
#include "input/pointer/CursorHandlers.h"
#include "input/pointer/PointerEffects.h"
#include "input/pointer/PointerHits.h"
#include "input/pointer/PointerInteractionTarget.h"
#include "properties/KRPropertyMap.h"
#include "render/ral/RALTypes.h"

#include <algorithm>
#include <cstring>

namespace {

// Mesh strength per unit of cursor speed: at speed 20000 the gentle one gives 0.2, the full one
// 20000.
constexpr float kGentleWobble = 0.00001f;
constexpr float kFullWobble = 1.0f;
constexpr int32_t kMakerFaintOpacity = 40;
constexpr int32_t kMakerFullOpacity = 100;

} // namespace

// The in-world cursor shows while the 2D cursor does and the player's pointer is on, at the
// tool-plane point under the cursor.
class CursorShownTest final : public ICursorShowTest {
public:
    explicit CursorShownTest(const InWorldCursorHandler* cursor) : m_cursor(cursor) {}
    bool Passes() override { return m_cursor->IsCursorShown(); }

private:
    const InWorldCursorHandler* m_cursor;
};

class PointerOnTest final : public ICursorShowTest {
public:
    explicit PointerOnTest(const InWorldCursorHandler* cursor) : m_cursor(cursor) {}
    bool Passes() override { return m_cursor->IsDeviceActive(); }

private:
    const InWorldCursorHandler* m_cursor;
};

class CursorPointTransform final : public ICursorTransformSource {
public:
    explicit CursorPointTransform(CursorWorldPointSource* points) : m_points(points) {}
    bool GetCursorTransform(Matrix44& out) override {
        // Updated first, so the point read below belongs to this request, whether or not the
        // source also runs as a handler.
        m_points->Update();
        out = Matrix44::Identity();
        const Vector3& point = m_points->GetPoint();
        // Row 3 holds the translation; the rest stays identity, so the cursor is neither turned
        // nor scaled.
        out.At(3, 0) = point.x;
        out.At(3, 1) = point.y;
        out.At(3, 2) = point.z;
        return true;
    }

private:
    CursorWorldPointSource* m_points;
};

// One player's shared pointer objects, made on the first handler that needs them.
struct PointerHandlerMaker::Player {
    // Members are built in the order of their declarations below, and several take ones built
    // before them: rays takes the cursor, scanner takes rays, the driver takes both tests.
    // Reordering the declarations would hand over unbuilt objects.
    Player(PointerHandlerMaker& maker, int32_t index)
        : device(maker.m_input.GetDevice(index)),
          cursor(new InWorldCursorHandler(maker.m_input.GetManager(), nullptr, device)),
          rays(device, cursor.Get(), maker.m_services.cameras),
          scanner(new PointerHitScanner(maker.m_services.cameras, &rays,
                                        maker.m_input.GetPointerScanMap(index),
                                        maker.m_services.casts)),
          first(scanner.Get()), firstEntity(scanner.Get()),
          pointSource(new CursorWorldPointSource(maker.m_services.cameras,
                                                 maker.m_services.gameCamera, device, viewSize,
                                                 maker.m_services.casts)),
          motion(device, maker.m_input.GetServices().clock, maker.m_services.cameras),
          interactable(&maker.m_input.GetInteractionMode(index)),
          target(&first, &maker.m_input.GetInteractionMode(index), maker.m_input.GetManager(),
                 index, {&interactable}, maker.m_dispatch.get()),
          spawner(maker.m_input.GetManager(), index, pointSource.Get()), shownTest(cursor.Get()),
          pointerOnTest(cursor.Get()), cursorPoint(pointSource.Get()),
          cursorDriver(maker.m_services.builder, maker.m_input.GetManager(), &shownTest,
                       &pointerOnTest, &cursorPoint, index) {
        // The driver takes tests that hold the cursor, so it can only be attached once both exist.
        cursor->SetDriver(&cursorDriver);
        if (const RALDeviceSettings* size = maker.m_input.GetServices().renderSize) {
            viewSize[0] = size->backBufferWidth;
            viewSize[1] = size->backBufferHeight;
        }
        // Where the cursor is, then what lies under it, before any handler asks.
        maker.m_input.AddOwnedHandler(cursor.Get());
        maker.m_input.AddOwnedHandler(scanner.Get());
        maker.m_input.GetActiveHandlers().Add(cursor.Get());
        maker.m_input.GetActiveHandlers().Add(scanner.Get());
    }

    // The cursor handler may outlive the player's objects in the handler lists.
    ~Player() { cursor->SetDriver(nullptr); }
    // Members hold each other's addresses, as target holds that of first, so a copy would point
    // into the object it came from.
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    PlayerInputDevice* device;
    int32_t viewSize[2] = {0, 0};
    KRIntrusivePointer<InWorldCursorHandler> cursor;
    PointerRaySource rays;
    KRIntrusivePointer<PointerHitScanner> scanner;
    FirstHitSelector first;
    FirstHitEntitySelector firstEntity;
    KRIntrusivePointer<CursorWorldPointSource> pointSource;
    CursorMotionSource motion;
    InteractableHitFilter interactable;
    PointerInteractionTarget target;
    CursorEffectSpawner spawner;
    CursorShownTest shownTest;
    PointerOnTest pointerOnTest;
    CursorPointTransform cursorPoint;
    InWorldCursorDriver cursorDriver;
    int32_t hitEffects = 0;
    // Not owned: the latest effect made for RolloverParticles.
    HitEffectHandler* rollover = nullptr;
    int32_t meshModifiers = 0;
    // One entry for each ButtonParticleHandler made, repeats included; Make counts them to tell a
    // map's first handler from its later ones.
    std::vector<IKRPropertyContainer*> particleMaps;
    // Kept here because the handlers take bare pointers. Each object has its own allocation, so
    // growth of the vector does not move it.
    std::vector<std::unique_ptr<ITransformSource>> transforms;
    std::vector<std::unique_ptr<InteractableHitFilter>> filters;
};

// m_dispatch is made up front because each Player takes a pointer to it. The contact recorder
// exists only when the contacts service does, so For tests for it.
PointerHandlerMaker::PointerHandlerMaker(InputConfiguration& input, const PointerServices& services)
    : m_input(input), m_services(services),
      m_dispatch(std::make_unique<InteractableDispatch>(services.surfaces)) {
    if (services.contacts != nullptr) {
        // Every frame, whatever the mode: the setting's controllers read the contacts.
        m_contacts = new CursorContactRecorder(services.contacts, input.GetServices().clock);
        input.AddOwnedHandler(m_contacts);
        input.GetActiveHandlers().Add(m_contacts);
    }
}

// Defined here, where Player is complete, as deleting the players requires.
PointerHandlerMaker::~PointerHandlerMaker() = default;

// Looks up without creating: null for a negative index or a player whose objects have not been
// made yet. The three getters below do the same.
PointerInteractionTarget* PointerHandlerMaker::GetTarget(int32_t player) const {
    return player >= 0 && static_cast<size_t>(player) < m_players.size()
               ? &m_players[player]->target
               : nullptr;
}

// Also null until the player's first HitEffectHandler has been made.
HitEffectHandler* PointerHandlerMaker::GetRolloverEffect(int32_t player) const {
    return player >= 0 && static_cast<size_t>(player) < m_players.size()
               ? m_players[player]->rollover
               : nullptr;
}

const PointerHitScanner* PointerHandlerMaker::GetScanner(int32_t player) const {
    return player >= 0 && static_cast<size_t>(player) < m_players.size()
               ? m_players[player]->scanner.Get()
               : nullptr;
}

InWorldCursorHandler* PointerHandlerMaker::GetCursor(int32_t player) const {
    return player >= 0 && static_cast<size_t>(player) < m_players.size()
               ? m_players[player]->cursor.Get()
               : nullptr;
}

// Fills the list up to the index, so that position and player number stay equal: on an empty list,
// For(2) makes players 0, 1 and 2. Each is added to the contact recorder once, as it is made. The
// index must not be negative, which Make checks beforehand.
PointerHandlerMaker::Player& PointerHandlerMaker::For(int32_t player) {
    while (static_cast<int32_t>(m_players.size()) <= player) {
        m_players.push_back(
            std::make_unique<Player>(*this, static_cast<int32_t>(m_players.size())));
        if (m_contacts != nullptr) {
            m_contacts->AddPlayer(m_players.back()->scanner.Get(), &m_players.back()->motion);
        }
    }
    return *m_players[player];
}

KRIntrusivePointer<InputHandler> PointerHandlerMaker::Make(const char* className, int32_t player,
                                                           IKRPropertyContainer* settings) {
    using Handler = KRIntrusivePointer<InputHandler>;
    const auto is = [className](const char* name) { return std::strcmp(className, name) == 0; };
    // An index out of range or a player without a device goes to the fallback before For is
    // called, so no shared objects are made on its account.
    if (player < 0 || player >= m_input.GetPlayerCount() || m_input.GetDevice(player) == nullptr) {
        return m_fallback != nullptr ? m_fallback->Make(className, player, settings) : Handler();
    }
    Player& p = For(player);
    KRMessageManager* messages = m_input.GetManager();
    const auto token = [settings](const char* key) {
        StringToken value;
        if (settings != nullptr) {
            KRPropertyMap::GetStringToken(*settings, StringToken(key), value);
        }
        return value;
    };
    // Hands out the shared object itself, so each request for a player gets the same one that
    // cursorPoint and spawner use.
    if (is("CursorWorldPointSource")) {
        return Handler(p.pointSource.Get());
    }
    if (is("HitRecordHandler")) {
        return Handler(new HitRecordHandler(&p.first, {}));
    }
    if (is("ControllerActionAdapter")) {
        return Handler(new ControllerActionAdapter(
            p.device, m_input.GetInputFile(static_cast<int32_t>(InputFile::InteractionParameters)),
            m_input.GetServices().clock, &p.target));
    }
    if (is("HitEffectHandler")) {
        // The tables ask for the rollover's, then the hose's, then the strong rollover's.
        static const char* const kKeys[] = {"RolloverParticles", "HoseRolloverParticles",
                                            "StrongRolloverParticles"};
        // The running count picks the key: the first handler gets 0, the second 1, the third 2,
        // and a fourth starts over at 0. Index 1, the hose, is made without the speed gate and so
        // sprays at any speed. Making them in another order would swap keys and gates.
        const int32_t index = p.hitEffects++ % 3;
        auto* effect =
            new HitEffectHandler(messages, m_services.particles, &p.first, {&p.interactable},
                                 StringToken(kKeys[index]), &p.motion, index != 1);
        if (index == 0) {
            p.rollover = effect;
        }
        return Handler(effect);
    }
    if (is("RolloverMeshModifierHandler")) {
        // The player's first one is gentle, each later one full strength.
        const float scale = p.meshModifiers++ == 0 ? kGentleWobble : kFullWobble;
        return Handler(new RolloverMeshModifierHandler(&p.motion, &p.firstEntity, {},
                                                       m_services.meshes, scale));
    }
    if (is("IdleCursorHandler")) {
        // Compares addresses, not contents: only the very maps the input configuration returns for
        // these two modes give 40. Other settings, or none, give 100.
        const bool faint =
            settings != nullptr &&
            (settings == m_input.GetInputFile(static_cast<int32_t>(InputFile::InactiveMode)) ||
             settings == m_input.GetInputFile(static_cast<int32_t>(InputFile::BuildMode)));
        return Handler(new IdleCursorHandler(m_input.MakeCursorRequest(
            settings, player, faint ? kMakerFaintOpacity : kMakerFullOpacity)));
    }
    if (is("ActiveCursorHandler")) {
        return Handler(new ActiveCursorHandler(messages, player, p.device, token("ActiveCursor")));
    }
    if (is("EntityCursorHandler")) {
        // The same identity test chooses the mode name and the cursor key together, so the two
        // cannot be mixed.
        const bool treasure =
            settings != nullptr &&
            settings == m_input.GetInputFile(static_cast<int32_t>(InputFile::TreasureFinder));
        return Handler(new EntityCursorHandler(
            messages, player, &p.firstEntity,
            StringToken(treasure ? "TreasureFinderMode" : "inspection"),
            StringToken(treasure ? "TreasureFinderMouseoverCursor" : "MouseoverCursorName")));
    }
    if (is("CursorOpacityHandler")) {
        return Handler(new CursorOpacityHandler(messages, player, kMakerFaintOpacity));
    }
    if (is("BuildItemCursorOpacityHandler")) {
        return Handler(new BuildItemCursorOpacityHandler(messages, player));
    }
    if (is("DelayedReleaseHandler")) {
        return Handler(new DelayedReleaseHandler(p.cursor.Get(), m_input.GetServices().clock));
    }
    if (is("HeldObjectInteractionHandler")) {
        // The handler gets a bare pointer, so the filter is stored with the player, one more for
        // each handler made.
        p.filters.push_back(std::make_unique<InteractableHitFilter>(StringToken("usingobject")));
        auto* held =
            new HeldObjectInteractionHandler(messages, &p.first, player, {p.filters.back().get()},
                                             m_services.entities, m_dispatch.get());
        // Takes ownership first, so the handler is released if building the adapter throws.
        Handler kept(held);
        // Clicks while carrying reach entities through an adapter of its own.
        held->SetSubHandler(new ControllerActionAdapter(
            p.device, m_input.GetInputFile(static_cast<int32_t>(InputFile::InteractionParameters)),
            m_input.GetServices().clock, &held->GetTarget()));
        return kept;
    }
    // Without settings this test fails and the name goes on to the fallback.
    if (is("ButtonParticleHandler") && settings != nullptr) {
        // A map's first handler follows the cursor; its second the pointer's hit.
        const auto made = std::count(p.particleMaps.begin(), p.particleMaps.end(), settings);
        // Added after the count, which therefore sees earlier handlers only: 0 for a map's first,
        // 1 for its second.
        p.particleMaps.push_back(settings);
        StringToken name;
        // The cursor's name is read only for a map's first handler. If it gives no name, that
        // handler takes the hit branch as well.
        if (made == 0 && ParticleSystemNameOf(settings->Get(StringToken("CursorPSysName")), name)) {
            p.transforms.push_back(
                std::make_unique<CursorPointTransformSource>(p.pointSource.Get()));
        } else {
            // The result is not tested: with an empty name the handler is still made, and its
            // Activate sets no effect.
            ParticleSystemNameOf(settings->Get(StringToken("CollisionPSysName")), name);
            bool turn = false;
            const bool* orient = KRPropertyMap::FindValue<bool>(
                *settings, StringToken("ApplyOrientationToCollisionParticles"));
            turn = orient != nullptr && *orient;
            p.transforms.push_back(
                std::make_unique<HitTransformSource>(&p.first, HitFilterList{}, turn));
        }
        return Handler(new ButtonParticleHandler(messages, m_services.particles, name,
                                                 p.transforms.back().get(), p.device));
    }
    return m_fallback != nullptr ? m_fallback->Make(className, player, settings) : Handler();
}
