#pragma once

#include "input/InputModeTables.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class AttachBinderFactory;
class BuildableDescriptionList;
class GestureDetector;
class IDropTrackerMaker;
class IScannerCursorCalls;
class IScannerSymptoms;
class CursorMotionSource;
class IMeshIntersectionService;
class IStrokeTargetSurface;
class NullScannerSymptoms;
class IBuildWorld;
class ParticleSystemCache;
class PointerEntityPicker;
class ToolGraphBuilder;
class BinderCarryMoverMaker;
class CursorCarryPointSource;
class EntitySoundListener;
class HeldObjectRumbleListener;
class InputConfiguration;
class PointerForceListener;
class ThrowImpulseFactory;

// What the carry and tool handlers reach beyond the configuration's own services. None is
// owned; a null one leaves its feature out.
struct ToolHandlerServices {
    // Makes the keyframing binders that carry picked-up bodies.
    AttachBinderFactory* binders = nullptr;
    // Which build slots the build tools can fill.
    IBuildWorld* buildWorld = nullptr;
    BuildableDescriptionList* buildables = nullptr;
    // The entities' meshes, which the strokes touch.
    IMeshIntersectionService* meshes = nullptr;
    // Spawns the bubble gun's bubbles.
    IDropTrackerMaker* drops = nullptr;
    // The input profile's swipes, for the attack handler.
    GestureDetector* gestures = nullptr;
    // The animals' symptoms as the medical scanner finds them; null: no animal has any.
    IScannerSymptoms* symptoms = nullptr;
    // The scanner's calls into the player's cursor movie; null makes none.
    IScannerCursorCalls* scannerCursor = nullptr;
};

// Makes the mode tables' carry and tool handlers for each player over the pointer's shared
// objects; every other class goes to the next maker.
class ToolHandlerMaker final : public IModeHandlerMaker {
public:
    ToolHandlerMaker(InputConfiguration& input, const ToolHandlerServices& services,
                     IModeHandlerMaker* next);
    ~ToolHandlerMaker() override;

    void Attach(InputConfiguration& input) override;
    KRIntrusivePointer<InputHandler> Make(const char* className, int32_t player,
                                          IKRPropertyContainer* settings) override;
    // The next maker is used during the tables' build only.
    void SetNext(IModeHandlerMaker* next) { m_next = next; }
    // The listeners that serve every player: entity sounds, and each player's pointer push.
    void CreateListeners();

    EntitySoundListener* GetEntitySounds() const { return m_sounds.get(); }
    // What rumbles for the object the player carries; null before the player's pick-up handler.
    HeldObjectRumbleListener* GetHeldRumble(int32_t player) const;
    size_t GetPointerForceCount() const { return m_forces.size(); }

private:
    KRIntrusivePointer<InputHandler> MakeStrokeTool(const char* className, int32_t player,
                                                    IKRPropertyContainer* settings);
    KRIntrusivePointer<InputHandler> MakeRolloverGroup(const char* operation, int32_t player,
                                                       IKRPropertyContainer* settings);

    InputConfiguration& m_input;
    ToolHandlerServices m_services;
    IModeHandlerMaker* m_next;
    std::unique_ptr<ThrowImpulseFactory> m_impulses;
    std::unique_ptr<BinderCarryMoverMaker> m_movers;
    std::vector<std::unique_ptr<CursorCarryPointSource>> m_points;
    // One per pick-up handler, told by it what is held; kept beyond the handlers.
    std::vector<std::pair<int32_t, std::unique_ptr<HeldObjectRumbleListener>>> m_heldRumbles;
    std::unique_ptr<EntitySoundListener> m_sounds;
    std::vector<std::unique_ptr<PointerForceListener>> m_forces;
    std::unique_ptr<ParticleSystemCache> m_particles;
    std::unique_ptr<ToolGraphBuilder> m_graphs;
    std::vector<std::unique_ptr<PointerEntityPicker>> m_pickers;
    // Per player: the cursor's motion and the stroke surface the tools' trackers share.
    std::vector<std::unique_ptr<CursorMotionSource>> m_motions;
    std::vector<std::unique_ptr<IStrokeTargetSurface>> m_surfaces;
    // Without the services' symptoms the scanner finds none.
    std::unique_ptr<NullScannerSymptoms> m_symptoms;
};
