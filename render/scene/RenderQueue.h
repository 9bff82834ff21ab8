#pragma once

#include "core/math/Vector3.h"
#include "core/refs/KRIntrusivePointer.h"

#include <cstdint>
#include <vector>

class IRALDevice;
class IRenderMaterial;
class Matrix44;
class ParamBlockIdAllocator;
class ParamBlockSet;
class RenderCamera;
class RenderModeTable;
class Renderable;

// What the queues need of the render system while they draw.
class IQueueDrawContext {
public:
    virtual ~IQueueDrawContext() = default;

    virtual void CommitStates() = 0;
    // Bound once for every run of items that share a material.
    virtual const ParamBlockSet& GetSceneBlocks() const = 0;
    // Bound again for every item, with its world matrix.
    virtual const ParamBlockSet& GetObjectBlocks() const = 0;
    // While the shadow pass draws, shadow-ordered renderables sort after the others.
    virtual bool IsShadowPassDrawing() const = 0;
};

// One drawable of a frame, kept by value.
struct QueueItem {
    enum Flags : uint8_t {
        kAlphaSorted = 1u << 0,
        kWorldSpace = 1u << 1,
        // The renderable's shadow-ordering answer, asked once when the item is added.
        kShadowOrdered = 1u << 2,
    };

    const Matrix44* world = nullptr;
    Renderable* renderable = nullptr;
    IRenderMaterial* material = nullptr;
    const ParamBlockSet* overrideBlocks = nullptr;
    uint32_t userWord = 0;
    // Opaque items: the addresses of the effect and of the first texture. Alpha-sorted items:
    // the floats dx^2 + dy^2 and |dz| from the camera's eye.
    uint64_t key1 = 0;
    uint64_t key2 = 0;
    float sortPriority = 0.0f;
    // Opaque items: how far ahead of the camera, as an ordered key, so that items of one state
    // draw nearest first and the depth test turns away what lies behind them.
    uint32_t nearKey = 0;
    uint16_t renderableKey = 0;
    uint8_t flags = 0;

    bool IsAlphaSorted() const { return (flags & kAlphaSorted) != 0; }
    bool IsWorldSpace() const { return (flags & kWorldSpace) != 0; }
    float AlphaKey1() const;
    float AlphaKey2() const;
};

// The order items are drawn in: see RenderQueue. Ties are left to the sort.
bool QueueItemLess(const QueueItem& a, const QueueItem& b, bool shadowPassDrawing);

// Runs when drawing reaches the segment mark it was given with.
class ISegmentCallback {
public:
    virtual ~ISegmentCallback() = default;
    virtual void Begin() = 0;
};

// The drawables of one frame for one stage of the scene. Sorted on the first draw so that
// effects, textures and materials change rarely and transparent items go back to front, then
// drawn in runs that share an effect, a material and its blocks. Refilled every frame; the
// item array keeps its capacity.
class RenderQueue {
public:
    RenderQueue(IQueueDrawContext* context, ParamBlockIdAllocator* allocator,
                RenderModeTable* modes);
    virtual ~RenderQueue();
    RenderQueue(const RenderQueue&) = delete;
    RenderQueue& operator=(const RenderQueue&) = delete;

    // Null matrices and renderables are ignored. Items without a material, and alpha-sorted
    // materials while alpha sorting is on, sort back to front by their distance to the eye.
    virtual void Add(Renderable* renderable, IRenderMaterial* material, const Matrix44* world,
                     const RenderCamera* camera, const Vector3& position,
                     const ParamBlockSet* overrideBlocks, uint32_t userWord);
    // Sorts when needed and draws every item.
    virtual void Draw(IRALDevice* device);
    virtual void Clear();
    virtual bool IsEmpty() const { return m_items.empty(); }
    virtual bool IsAlphaSortingEnabled() const { return m_alphaSorting; }
    virtual void SetAlphaSortingEnabled(bool enabled) { m_alphaSorting = enabled; }
    virtual bool IsMultiPass() const { return m_multiPass; }
    // Off draws only the first pass of every effect.
    virtual void SetMultiPass(bool multiPass) { m_multiPass = multiPass; }
    // The opaque items of the sorted order, then the alpha-sorted ones.
    virtual void DrawOpaque(IRALDevice* device);
    virtual void DrawAlpha(IRALDevice* device);
    // Translates the materials through the active render mode, then sorts.
    virtual void Sort();
    // Segments exist only in the segmented queue; elsewhere nothing happens.
    virtual void MarkSegment(ISegmentCallback* /*callback*/) {}

    const std::vector<QueueItem>& GetItems() const { return m_items; }
    uint32_t GetAlphaCount() const { return m_alphaCount; }
    bool NeedsSort() const { return m_needsSort; }

protected:
    void SortRange(size_t begin, size_t end);
    // Replaces every item's material and blocks with the active render mode's.
    void TranslateItems();
    void DrawRange(IRALDevice* device, size_t begin, size_t end);
    void SortIfNeeded();

    std::vector<QueueItem> m_items;
    uint32_t m_alphaCount = 0;
    bool m_needsSort = false;

private:
    IQueueDrawContext* m_context;
    ParamBlockIdAllocator* m_allocator;
    RenderModeTable* m_modes;
    bool m_alphaSorting = true;
    bool m_multiPass = true;
};

// Items are sorted only within the segments the submitter marks, so that what was submitted
// before a mark is drawn before what came after it.
class SegmentedRenderQueue : public RenderQueue {
public:
    using RenderQueue::RenderQueue;

    void Draw(IRALDevice* device) override;
    void Clear() override;
    // Sorts each segment on its own, then translates.
    void Sort() override;
    // A mark at the current item count.
    void MarkSegment(ISegmentCallback* callback) override;

    size_t GetSegmentMarkCount() const { return m_marks.size(); }

private:
    struct Mark {
        size_t index = 0;
        ISegmentCallback* callback = nullptr;
    };
    std::vector<Mark> m_marks;
};

// Draws every item with one fixed material (water occlusion); without it nothing is added.
class MaterialOverrideRenderQueue : public RenderQueue {
public:
    MaterialOverrideRenderQueue(IQueueDrawContext* context, ParamBlockIdAllocator* allocator,
                                RenderModeTable* modes, IRenderMaterial* material);
    ~MaterialOverrideRenderQueue() override;

    void Add(Renderable* renderable, IRenderMaterial* material, const Matrix44* world,
             const RenderCamera* camera, const Vector3& position,
             const ParamBlockSet* overrideBlocks, uint32_t userWord) override;
    IRenderMaterial* GetMaterial() const { return m_material.Get(); }

private:
    KRIntrusivePointer<IRenderMaterial> m_material;
};
