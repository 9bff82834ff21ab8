#pragma once

#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "messages/KRUListener.h"
#include "world/controllers/KRController.h"

#include <cstdint>
#include <memory>

class FrameClock;
class IBehaviorComponent;
class IKRPropertyContainer;
class IScreenProjection;
class KRMessage;
class KRMessageManager;
class KRPropertyMap;
class KRPropertyVector;

// Whether the setting's clock shows night.
class ITimeOfDaySource {
public:
    virtual ~ITimeOfDaySource() = default;
    virtual bool IsNight() const = 0;
};

// The setting's day and night as "TimeOfDayChange" last announced it (true is day); day until
// the first. "ForceTimeOfDay" only overrides the graphs and leaves it as it is.
class TimeOfDayTracker final : public ITimeOfDaySource, public KRUListener {
public:
    explicit TimeOfDayTracker(KRMessageManager* messages);
    bool IsNight() const override { return m_night; }
    void OnMessage(KRMessage* message) override;

private:
    bool m_night = false;
};

// What the panels of a setting's animals are made over; none owned. The projection outlives
// them; the time of day is read only as a panel is made, which then follows the messages.
// Without a projection everything shows at (0, 0); without a time of day it is day.
struct ToolWellPanelServices {
    IScreenProjection* projection = nullptr;
    const ITimeOfDaySource* timeOfDay = nullptr;
};

// The animal's part of the tool-well panel: while the trust display is on, its trust, energy
// and needs over it on screen every frame; the magic-moment overlay hidden when the moment is
// over or the animal is in water where moments are not allowed. Keeps the graph's "IsDay" with
// the time of day, frozen while a challenge runs.
class ToolWellPanelController final : public KRController {
public:
    static constexpr float kRaise = 0.25f;

    // The table is held and read at each use; the behaviour component (may be null) is held.
    // animalId addresses the animal's messages and heads every action.
    ToolWellPanelController(KRMessageManager* messages, uint32_t owner, const EntityHandle& animal,
                            int32_t animalId, IKRPropertyContainer* table,
                            IBehaviorComponent* behavior, const ToolWellPanelServices& services);
    // Hides an overlay still shown.
    ~ToolWellPanelController() override;

    void Update() override;
    void HandleMessage(KRMessage* message) override;
    void HideOverlay();

    bool IsOverlayShown() const { return m_overlayShown; }
    bool IsTrustDisplayOn() const { return m_trustDisplay; }
    bool IsInChallenge() const { return m_inChallenge; }
    bool IsDay() const { return m_day; }
    const KRPropertyVector& GetTrustArguments() const { return *m_trustArgs; }
    const KRPropertyVector& GetOverlayShowArguments() const { return *m_showArgs; }

private:
    void PublishDay(bool day);
    void Send(KRPropertyMap& action);
    float Value(const char* key) const;

    ToolWellPanelServices m_services;
    EntityHandle m_animal;
    int32_t m_animalId;
    KRIntrusivePointer<IKRPropertyContainer> m_table;
    KRIntrusivePointer<IBehaviorComponent> m_behavior;
    KRIntrusivePointer<KRPropertyMap> m_trust;
    KRIntrusivePointer<KRPropertyVector> m_trustArgs;
    KRIntrusivePointer<KRPropertyMap> m_show;
    KRIntrusivePointer<KRPropertyVector> m_showArgs;
    KRIntrusivePointer<KRPropertyMap> m_hide;
    KRIntrusivePointer<KRPropertyVector> m_hideArgs;
    bool m_overlayShown = false;
    bool m_trustDisplay = false;
    bool m_inChallenge = false;
    bool m_day = true;
};

// Makes each animal's panel when its AI set is assembled, from its "BehaviorComponent" and
// "GUID".
class ToolWellPanelFactory {
public:
    ToolWellPanelFactory(const ToolWellPanelServices& services, uint32_t owner)
        : m_services(services), m_owner(owner) {}
    virtual ~ToolWellPanelFactory() = default;
    // Null without an animal.
    virtual std::unique_ptr<KRController> Create(KRMessageManager* messages,
                                                 const EntityHandle& animal,
                                                 IKRPropertyContainer* table) const;

private:
    ToolWellPanelServices m_services;
    uint32_t m_owner;
};
