#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "input/tools/StrokeRecord.h"
#include "properties/KRPropertyMap.h"

#include <memory>
#include <vector>

class FrameClock;
class IKRPropertyContainer;
class IPropertyMapOperator;

// Cleans (or, with a negative "CleanAmount", soils) the animal under the stroke through its
// "DirtCleaner", and runs the tool's "DirtCleanReactions" with what happened.
class DirtCleanOperator final : public StrokeOperator {
public:
    // The tool's map gives "CleanAmount" and "CleanRadius" (read each frame),
    // "DirtyParticles", "CleanParticles" and "DirtCleanReactions". A null source cleans
    // nothing.
    DirtCleanOperator(const StrokeRecord* record, const FrameClock* clock,
                      std::unique_ptr<CleanAmountSource> source, IKRPropertyContainer* tool);
    ~DirtCleanOperator() override;

    void Update() override;

    // What the last update tried and changed, for the reactions' readers.
    float GetLastAmount() const { return m_lastAmount; }
    float GetLastRemoved() const { return m_lastRemoved; }
    const KRPropertyMap* GetEventMap() const { return m_event.Get(); }

private:
    const StrokeRecord* m_record;
    const FrameClock* m_clock;
    std::unique_ptr<CleanAmountSource> m_source;
    KRIntrusivePointer<IKRPropertyContainer> m_tool;
    KRPropertyMapPointer m_event;
    std::vector<KRIntrusivePointer<IPropertyMapOperator>> m_reactions;
    float m_lastAmount = 0.0f;
    float m_lastRemoved = 0.0f;
};
