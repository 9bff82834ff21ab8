/*
 * Gathers the drawables of a frame as QueueItems, sorts them and draws them in runs that share an
 * effect. Add works out the sort keys at submission and marks the queue unsorted; the first draw
 * sorts through the virtual Sort, and DrawRange then walks a range of indexes. Items hold plain
 * pointers to matrices, renderables, materials and blocks, so these must stay valid until the
 * queue is cleared. The segmented queue sorts and draws between marks, and the override queue
 * swaps the material on the way into Add.
 */
#include "render/scene/RenderQueue.h"

#include "core/math/Matrix44.h"
#include "render/scene/IEffectInstance.h"
#include "render/scene/IRenderMaterial.h"
#include "render/scene/ITextureResource.h"
#include "render/scene/RenderCamera.h"
#include "render/scene/RenderModeTable.h"
#include "render/scene/Renderable.h"
#include "render/system/ParamBlock.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

// Alpha-sorted items whose horizontal distances differ by no more than this are ordered by
// height instead.
constexpr float kAlphaDistanceTolerance = 0.0025f;

// Keeps the float's bits unchanged in the low half of the key, so that AlphaKey1 and AlphaKey2 can
// turn them back into the same float. The alpha branch of QueueItemLess compares the floats, not
// these integers.
uint64_t FloatKey(float value) {
    return std::bit_cast<uint32_t>(value);
}

// A float's bits as an unsigned key in the float's own order, negatives included.
uint32_t OrderedFloatKey(float value) {
    const auto bits = std::bit_cast<uint32_t>(value);
    // Positive values get the top bit set and negative ones are inverted, which puts them below
    // and turns their order round: -2.0 gives 0x3FFFFFFF, -1.0 gives 0x407FFFFF and 1.0 gives
    // 0xBF800000.
    return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

// Addresses are compared as integers because `<` on pointers to unrelated objects has no specified
// result. The order itself means nothing; what counts is that equal addresses end up side by side.
uint64_t AddressKey(const void* address) {
    return reinterpret_cast<uintptr_t>(address);
}

} // namespace

// Holds a distance only for alpha-sorted items. For the others key1 is an address, and the cast
// would cut it to 32 bits.
float QueueItem::AlphaKey1() const {
    return std::bit_cast<float>(static_cast<uint32_t>(key1));
}

float QueueItem::AlphaKey2() const {
    return std::bit_cast<float>(static_cast<uint32_t>(key2));
}

// Compares field by field, and the first difference decides. Priority stands above transparency,
// so an alpha-sorted item of priority 0 comes before an opaque one of priority 1.
bool QueueItemLess(const QueueItem& a, const QueueItem& b, bool shadowPassDrawing) {
    if (shadowPassDrawing) {
        const bool aLate = (a.flags & QueueItem::kShadowOrdered) != 0;
        const bool bLate = (b.flags & QueueItem::kShadowOrdered) != 0;
        if (aLate != bLate) {
            return bLate;
        }
    }
    if (a.sortPriority != b.sortPriority) {
        return a.sortPriority < b.sortPriority;
    }
    if (a.IsAlphaSorted() != b.IsAlphaSorted()) {
        return b.IsAlphaSorted();
    }
    if (a.IsAlphaSorted()) {
        const float a1 = a.AlphaKey1();
        const float b1 = b.AlphaKey1();
        // The keys are squared distances: 9.0 goes before 4.0, being farther away, while 4.000 and
        // 4.002 count as equally far and the larger |dz| goes first.
        if (std::fabs(a1 - b1) > kAlphaDistanceTolerance) {
            return a1 > b1;
        }
        return a.AlphaKey2() > b.AlphaKey2();
    }
    // Effect and then texture lead the opaque order, so that items of one effect stand together
    // and DrawRange can take them as one run.
    if (a.key1 != b.key1) {
        return a.key1 < b.key1;
    }
    if (a.key2 != b.key2) {
        return a.key2 < b.key2;
    }
    if (a.material != b.material) {
        return AddressKey(a.material) < AddressKey(b.material);
    }
    if (a.renderableKey != b.renderableKey) {
        return a.renderableKey < b.renderableKey;
    }
    if (a.overrideBlocks != b.overrideBlocks) {
        // Two different sets can compare as equal, and then the later fields decide.
        const int order = ParamBlockSet::Compare(a.overrideBlocks, b.overrideBlocks);
        if (order != 0) {
            return order < 0;
        }
    }
    if (a.IsWorldSpace() != b.IsWorldSpace()) {
        return b.IsWorldSpace();
    }
    // Items behind the camera have a negative distance ahead and so the smallest keys; they come
    // before the nearest visible ones of the same state.
    if (a.nearKey != b.nearKey) {
        return a.nearKey < b.nearKey;
    }
    return AddressKey(a.renderable) < AddressKey(b.renderable);
}

// The pointers are borrowed. Without a context no scene or object blocks are bound, and without a
// mode table TranslateItems does nothing.
RenderQueue::RenderQueue(IQueueDrawContext* context, ParamBlockIdAllocator* allocator,
                         RenderModeTable* modes)
    : m_context(context), m_allocator(allocator), m_modes(modes) {}

RenderQueue::~RenderQueue() = default;

void RenderQueue::Add(Renderable* renderable, IRenderMaterial* material, const Matrix44* world,
                      const RenderCamera* camera, const Vector3& position,
                      const ParamBlockSet* overrideBlocks, uint32_t userWord) {
    if (world == nullptr || renderable == nullptr) {
        return;
    }
    QueueItem item;
    item.world = world;
    item.renderable = renderable;
    item.material = material;
    item.overrideBlocks = overrideBlocks;
    item.userWord = userWord;
    // The renderable's answers are copied now, so a change it makes after being added does not
    // reach the sort.
    item.renderableKey = renderable->GetSortKey();
    if (renderable->IsWorldSpace()) {
        item.flags |= QueueItem::kWorldSpace;
    }
    if (renderable->IsShadowOrdered()) {
        item.flags |= QueueItem::kShadowOrdered;
    }
    // A missing material takes the alpha path too, which keeps the else branch free to call the
    // material without a check.
    if (material == nullptr || (m_alphaSorting && material->IsAlphaSorted())) {
        const Vector3 eye = camera != nullptr ? camera->GetPosition() : Vector3();
        const Vector3 d = position - eye;
        item.flags |= QueueItem::kAlphaSorted;
        // The distance stays squared because only the order matters: an offset of (3, 4, -2) from
        // the eye gives keys 25 and 2.
        item.key1 = FloatKey(d.x * d.x + d.y * d.y);
        item.key2 = FloatKey(std::fabs(d.z));
        // Must keep step with the kAlphaSorted flags, since DrawOpaque and DrawAlpha find their
        // cut from this count.
        ++m_alphaCount;
    } else {
        // The keys come from the material as submitted. TranslateItems may replace the material
        // later but leaves key1 and key2 as they are.
        item.key1 = AddressKey(material->GetEffect());
        item.key2 = AddressKey(material->GetTexture(0));
        if (camera != nullptr) {
            const float ahead =
                Vector3::Dot(position - camera->GetPosition(), camera->GetDirection());
            // Only a NaN differs from itself; it is keyed as 0 so that it has a definite place.
            // Without a camera nearKey stays 0 and does not influence the order.
            item.nearKey = OrderedFloatKey(ahead == ahead ? ahead : 0.0f);
        }
    }
    // A priority that is no number (a material's "nan") ties with every other and would let
    // the sort put unrelated items out of their priority order: it counts as 0.
    const float priority = material != nullptr ? material->GetSortPriority() : 0.0f;
    item.sortPriority = priority == priority ? priority : 0.0f;
    m_items.push_back(item);
    m_needsSort = true;
}

// Items and alpha count go together: a count left over from a longer queue would make the unsigned
// subtraction in DrawOpaque wrap round.
void RenderQueue::Clear() {
    m_items.clear();
    m_alphaCount = 0;
    m_needsSort = false;
}

void RenderQueue::SortRange(size_t begin, size_t end) {
    // Asked once, so that one sort keeps to one rule. The answer is that of the moment of sorting;
    // a queue already sorted is not reordered when the pass changes.
    const bool shadowPass = m_context != nullptr && m_context->IsShadowPassDrawing();
    // The alpha tolerance makes the order intransitive; a merge sort stays within bounds
    // where a quicksort may not.
    std::stable_sort(m_items.begin() + static_cast<std::ptrdiff_t>(begin),
                     m_items.begin() + static_cast<std::ptrdiff_t>(end),
                     [shadowPass](const QueueItem& a, const QueueItem& b) {
                         return QueueItemLess(a, b, shadowPass);
                     });
}

// Works in place, so a second run would take the already translated materials as its input. The
// pool is reset once for the whole queue, before the first translation.
void RenderQueue::TranslateItems() {
    if (m_modes == nullptr || !m_modes->IsModeActive()) {
        return;
    }
    m_modes->ResetPool(m_items.size());
    for (QueueItem& item : m_items) {
        // Starts as the item's own set, so the item keeps its blocks if Translate leaves this
        // variable alone.
        const ParamBlockSet* blocks = item.overrideBlocks;
        item.material = m_modes->Translate(item.material, item.overrideBlocks, blocks, m_allocator);
        item.overrideBlocks = blocks;
    }
}

// Translation comes first because the comparison reads material and blocks; items are then grouped
// by what they will really be drawn with.
void RenderQueue::Sort() {
    TranslateItems();
    SortRange(0, m_items.size());
    m_needsSort = false;
}

void RenderQueue::SortIfNeeded() {
    if (m_needsSort) {
        Sort();
    }
}

void RenderQueue::Draw(IRALDevice* device) {
    SortIfNeeded();
    DrawRange(device, 0, m_items.size());
}

// The cut is by count: of 10 items with 3 alpha-sorted, this draws indexes 0 to 6 and DrawAlpha 7
// to 9.
void RenderQueue::DrawOpaque(IRALDevice* device) {
    SortIfNeeded();
    DrawRange(device, 0, m_items.size() - m_alphaCount);
}

void RenderQueue::DrawAlpha(IRALDevice* device) {
    SortIfNeeded();
    DrawRange(device, m_items.size() - m_alphaCount, m_items.size());
}

namespace {

IEffectInstance* DrawableEffect(const QueueItem& item) {
    // An item whose material is missing (none given, or no render-mode material) has nothing
    // to draw with.
    if (item.material == nullptr) {
        return nullptr;
    }
    IEffectInstance* effect = item.material->GetEffect();
    return effect != nullptr && !effect->IsNoRender() ? effect : nullptr;
}

} // namespace

// Works on three levels: a run of neighbours with one effect, the passes of that effect, and
// within a pass the batches of neighbours that also share material and blocks. An empty range only
// commits the states.
void RenderQueue::DrawRange(IRALDevice* device, size_t begin, size_t end) {
    if (m_context != nullptr) {
        m_context->CommitStates();
    }
    const ParamBlockSet* sceneBlocks =
        m_context != nullptr ? &m_context->GetSceneBlocks() : nullptr;
    const ParamBlockSet* objectBlocks =
        m_context != nullptr ? &m_context->GetObjectBlocks() : nullptr;
    auto bindMaterial = [sceneBlocks](const QueueItem& item) {
        if (sceneBlocks != nullptr) {
            item.material->BindBlocks(*sceneBlocks, nullptr);
        }
        if (item.overrideBlocks != nullptr) {
            item.material->BindBlocks(*item.overrideBlocks, nullptr);
        }
    };

    size_t i = begin;
    while (i < end) {
        IEffectInstance* effect = DrawableEffect(m_items[i]);
        if (effect == nullptr) {
            ++i;
            continue;
        }
        size_t runEnd = i + 1;
        // Only the effect has to match here; the materials of a run may differ and are bound
        // inside the pass.
        while (runEnd < end && m_items[runEnd].material != nullptr &&
               m_items[runEnd].material->GetEffect() == effect) {
            ++runEnd;
        }
        bindMaterial(m_items[i]);
        uint32_t passes = effect->Begin();
        if (!m_multiPass && passes > 1) {
            passes = 1;
        }
        // Each alpha-sorted batch gets all its passes before the next one begins.
        const bool batchPerPass = passes > 1 && effect->IsAlphaSort();
        // At least one item counts as drawn, so the outer loop moves on.
        size_t drawnEnd = i + 1;
        for (uint32_t pass = 0; pass < passes; ++pass) {
            effect->BeginPass(pass);
            const IRenderMaterial* material = m_items[i].material;
            const ParamBlockSet* blocks = m_items[i].overrideBlocks;
            // Starts true in each pass, so the first item commits even if no block was bound for
            // it.
            bool commit = true;
            size_t j = i;
            while (j < runEnd) {
                const QueueItem& head = m_items[j];
                if (head.material != material) {
                    bindMaterial(head);
                    material = head.material;
                    blocks = head.overrideBlocks;
                    commit = true;
                } else if (head.overrideBlocks != blocks) {
                    if (head.overrideBlocks != nullptr) {
                        head.material->BindBlocks(*head.overrideBlocks, nullptr);
                    }
                    blocks = head.overrideBlocks;
                    commit = true;
                }
                size_t batchEnd = j + 1;
                // CanBatchWith is asked of the batch's first renderable for each candidate, not of
                // the candidate's neighbour.
                while (batchEnd < runEnd && m_items[batchEnd].material == head.material &&
                       m_items[batchEnd].overrideBlocks == head.overrideBlocks &&
                       head.renderable->CanBatchWith(m_items[batchEnd].renderable)) {
                    ++batchEnd;
                }
                head.renderable->BeginBatch();
                for (size_t k = j; k < batchEnd; ++k) {
                    const QueueItem& item = m_items[k];
                    const Matrix44* world =
                        item.IsWorldSpace() ? &Matrix44::Identity() : item.world;
                    const bool bound =
                        objectBlocks != nullptr && item.material->BindBlocks(*objectBlocks, world);
                    // With no object blocks bound, a stretch of items with the same material and
                    // blocks commits just once, at its first item.
                    if (bound || commit) {
                        item.material->Commit();
                        commit = false;
                    }
                    effect->DrawItem(device, item.renderable, world);
                }
                j = batchEnd;
                // Say a run holds items 0 to 4 and its first batch is 0 and 1. With two passes
                // both draw 0 and 1, drawnEnd becomes 2, and the outer loop begins the effect
                // again at item 2. This keeps the back-to-front order across passes.
                if (batchPerPass) {
                    break;
                }
            }
            drawnEnd = std::max(drawnEnd, j);
            effect->EndPass();
        }
        effect->End();
        // A run that drew nothing (no passes) is still done with.
        i = passes == 0 ? runEnd : drawnEnd;
    }
    if (m_context != nullptr) {
        m_context->CommitStates();
    }
}

// The mark stands before the next item to be added. Items are only appended, so the indexes of the
// marks never fall.
void SegmentedRenderQueue::MarkSegment(ISegmentCallback* callback) {
    m_marks.push_back({m_items.size(), callback});
}

// Marks are indexes into the items and would point past the end if they outlived them.
void SegmentedRenderQueue::Clear() {
    RenderQueue::Clear();
    m_marks.clear();
}

// Marks at 3 and 5 among 8 items sort 0 to 2, 3 to 4 and 5 to 7 separately. Two marks at one index
// leave an empty range, which is harmless to sort.
void SegmentedRenderQueue::Sort() {
    size_t begin = 0;
    for (const Mark& mark : m_marks) {
        SortRange(begin, mark.index);
        begin = mark.index;
    }
    SortRange(begin, m_items.size());
    // Here translation follows the sorting, so the order within a segment rests on the materials
    // as submitted.
    TranslateItems();
    m_needsSort = false;
}

void SegmentedRenderQueue::Draw(IRALDevice* device) {
    SortIfNeeded();
    size_t begin = 0;
    for (const Mark& mark : m_marks) {
        DrawRange(device, begin, mark.index);
        // The callback runs between the two segments, after the items before the mark and before
        // those behind it; a null one only divides.
        if (mark.callback != nullptr) {
            mark.callback->Begin();
        }
        begin = mark.index;
    }
    DrawRange(device, begin, m_items.size());
}

MaterialOverrideRenderQueue::MaterialOverrideRenderQueue(IQueueDrawContext* context,
                                                         ParamBlockIdAllocator* allocator,
                                                         RenderModeTable* modes,
                                                         IRenderMaterial* material)
    : RenderQueue(context, allocator, modes), m_material(material) {}

MaterialOverrideRenderQueue::~MaterialOverrideRenderQueue() = default;

void MaterialOverrideRenderQueue::Add(Renderable* renderable, IRenderMaterial* /*material*/,
                                      const Matrix44* world, const RenderCamera* camera,
                                      const Vector3& position, const ParamBlockSet* overrideBlocks,
                                      uint32_t userWord) {
    // The base class would take a null material as an alpha-sorted item that never draws, so
    // nothing is handed on.
    if (!m_material) {
        return;
    }
    // The base works out effect, texture, priority and transparency from the fixed material, so
    // the caller's material has no part in the order either.
    RenderQueue::Add(renderable, m_material.Get(), world, camera, position, overrideBlocks,
                     userWord);
}
