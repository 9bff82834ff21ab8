#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "messages/KRUListener.h"
#include "properties/rules/IObjectDispenser.h"

#include <cstdint>
#include <memory>

class IEntityTrackerList;
class IEntityTrackerListFactory;
class IKRPropertyContainer;
class KRMessage;
class KRPropertyVector;
class Matrix44;
class StringToken;

// "ObjectDispenser" (12006): each application to a map with a "Transform" drops one random
// entity description into the world, up to "MaxDrops" alive at once, applies "Operator" to
// the new entity and plays "FullParticleSystem"; when nothing drops it plays
// "EmptyParticleSystem". "ToolWellRemoveAll" takes back everything it dropped.
class ObjectDispenser final : public IObjectDispenser, public KRUListener {
public:
    // Reads "MaxDrops", "Descriptions" and "Operator" from the description and keeps a
    // reference to it. Without descriptions to choose from it reports the fault and never
    // drops anything. A null engine factory also leaves it without a drop engine.
    ObjectDispenser(IKRPropertyContainer& description, const ObjectDispenserArguments& arguments,
                    IEntityTrackerListFactory* engines);
    ~ObjectDispenser() override;

    bool Apply(IKRPropertyContainer& container) override;
    void OnMessage(KRMessage* message) override;
    IKRPropertyContainer* GetDescription() const override { return m_settings.Get(); }

    // The largest number of live drops; all bits set when there is no limit.
    uint32_t GetMaxDrops() const { return m_maxDrops; }
    bool HasDropEngine() const { return m_dropEngine != nullptr; }

private:
    // Plays the effect named by the description's key at the transform, if it names one.
    void PlayEffect(const StringToken& key, const Matrix44& transform) const;

    KRIntrusivePointer<IKRPropertyContainer> m_settings;
    std::unique_ptr<IEntityTrackerList> m_dropEngine;
    KRIntrusivePointer<IPropertyMapOperator> m_operator;
    // The engine's descriptions, to see whether there is anything to choose from.
    KRIntrusivePointer<KRPropertyVector> m_descriptions;
    uint32_t m_maxDrops;
};

// Makes object dispensers with drop engines from the given factory (not owned; it must
// outlive the dispensers).
class ObjectDispenserFactory final : public IObjectDispenserFactory {
public:
    explicit ObjectDispenserFactory(IEntityTrackerListFactory* engines) : m_engines(engines) {}

    IObjectDispenser* CreateObjectDispenser(IKRPropertyContainer& description,
                                            const ObjectDispenserArguments& arguments) override;

private:
    IEntityTrackerListFactory* m_engines;
};
