#pragma once

#include "platform/gpu/raster/RasterTypes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// The CPU rasteriser behind the graphics device. The device decodes its states, fetches and
// transforms vertices, and hands primitives here; everything from clipping to the blended write
// happens in this class. Frames are bit-exact: positions snap to 1/256 pixel, coverage uses
// integer edge functions with the top-left rule, and every row's values are computed from that
// row alone. Threads set up runs of consecutive primitives and then draw bands of whole rows,
// each band's primitives in draw order, so the split over threads never changes a byte.

namespace amv::gpu {

class RasterWorkers;
struct RasterCounters;

struct ColourTarget {
    void* bits = nullptr;
    int pitch = 0; // bytes per row
    int width = 0;
    int height = 0;
    ColourFormat format = ColourFormat::Unknown;
};

class DepthBounds;

struct DepthTarget {
    void* bits = nullptr;
    int pitch = 0;
    int width = 0;
    int height = 0;
    DepthFormat format = DepthFormat::None;
    // The surface's run bounds, kept by the clears and used by the draws; none is allowed.
    DepthBounds* bounds = nullptr;
};

class Rasterizer {
public:
    Rasterizer();
    ~Rasterizer();
    Rasterizer(const Rasterizer&) = delete;
    Rasterizer& operator=(const Rasterizer&) = delete;

    // False (and no target kept) for a null pointer, a bad size or pitch, or an unknown format.
    // A cleared target (default argument) means "draw nothing" / "no depth buffer".
    bool SetColourTarget(const ColourTarget& target = {});
    bool SetDepthTarget(const DepthTarget& target = {});
    const ColourTarget& GetColourTarget() const { return m_colour; }
    const DepthTarget& GetDepthTarget() const { return m_depth; }

    void SetViewport(const RasterViewport& viewport) { m_viewport = viewport; }
    const RasterViewport& GetViewport() const { return m_viewport; }
    void SetState(const PipelineState& state) { m_state = state; }
    const PipelineState& GetState() const { return m_state; }

    // Null restores the built-in output, the interpolated diffuse colour.
    void SetPixelColour(PixelColourFn fn, void* context);
    // A description of what the colour callback computes, when it is the common textured case;
    // null when it is not. Used only where the draw's other states allow (see RasterRows).
    void SetTexturedSpan(const TexturedSpan* span);
    // A span colour function giving the colour callback's values a run at a time, or null. Used
    // for triangles where the draw is not flat-shaded; the callback shades the rest.
    // mipMapped: the function samples a mip-mapped texture (counted apart in the stats).
    void SetSpanColour(SpanColourFn fn, const void* context, bool mipMapped = false) {
        m_spanFn = fn;
        m_spanContext = fn != nullptr ? context : nullptr;
        m_spanMip = fn != nullptr && mipMapped;
    }
    // The colour the callback gives every pixel when it is the same everywhere and never
    // discards (r, g, b, a), or null. Used, like the span colour function, only where the
    // draw's other states allow.
    void SetConstantColour(const float* colour) {
        m_constantOn = colour != nullptr;
        for (int k = 0; k < 4; ++k) {
            m_constant[k] = colour != nullptr ? colour[k] : 0.0f;
        }
    }
    // The colour callback's colour as a form of the diffuse colour, or null (see DiffuseForm).
    // Used, like the span colour function, only where the draw's other states allow.
    void SetDiffuseForm(const DiffuseForm* form) {
        m_formOn = form != nullptr;
        m_form = form != nullptr ? *form : DiffuseForm{};
    }
    // Whether the colour callback keeps every pixel (never answers false), so that a draw
    // writing no colour need not call it. Off again whenever the callback is set.
    void SetKeepsEveryPixel(bool keeps) { m_keepsEveryPixel = keeps; }
    // Whether span colour functions, constant colours, diffuse forms and draws of the stencil
    // alone are used (on by default). The picture is the same either way; tests compare the two.
    void SetSpanColourRuns(bool on) { m_runsOn = on; }
    // Whether the colour callback returns the interpolated diffuse colour clamped to [0, 1],
    // which the built-in output gives on clamping targets without a call per pixel.
    void SetDiffuseOnly(bool diffuseOnly) { m_diffuseOnly = diffuseOnly; }
    bool GetDiffuseOnly() const { return m_diffuseOnly; }

    // Whether the pixel loops may use vectors wider than SSE2 where the processor has them (on
    // by default). The picture is the same either way; tests compare the two.
    void SetWideVectors(bool wide) { m_wideVectors = wide; }

    // 1 to kMaxThreads; anything else is clamped. The picture is the same whatever the count.
    static constexpr int kMaxThreads = 64;
    void SetThreadCount(int count);
    int GetThreadCount() const { return m_threadCount; }

    // Queued draws (off by default): with several threads, Draw and DrawIndexed set their
    // primitives up and return, and the threads draw the queue's bands of rows, each band's
    // draws in the order given, so the picture is that of drawing at once. Whatever a queued
    // draw reads must then stay as it was until Finish: the targets' memory and whatever the
    // colour callbacks' contexts read. Its vertices and indices are read before it returns.
    void SetQueuedDraws(bool on);
    bool IsQueueing() const { return m_queueOn && m_threadCount > 1; }
    // Draws in flight at most; a colour context handed to a queued draw is one of this many.
    static constexpr int kQueueSlots = 64;
    // The slot of the next draw, 0 to kQueueSlots - 1 (always 0 when not queueing): the draw
    // that last had it is done, so its colour contexts may be written again.
    int ReserveDrawSlot();
    // Returns when every queued draw is in the targets; the statistics are then complete.
    void Finish();
    // Runs body(first, last) over [0, count) in ranges of up to grain, on this rasteriser's
    // threads when there are several ranges, and returns when all are done. The ranges may run
    // at the same time, in any order.
    void ForRanges(std::uint32_t count, std::uint32_t grain,
                   const std::function<void(std::uint32_t, std::uint32_t)>& body);

    // Writes vertices [first, last) of a draw; may run on any of the threads, several ranges at
    // once, each vertex once.
    using VertexPrepare = std::function<void(std::uint32_t, std::uint32_t)>;

    // Draws every complete primitive of the vertices. False when nothing can be drawn at all
    // (no colour target, null vertices, an unknown primitive type); bad primitives are skipped.
    // With prepare, the vertices are written by it before any primitive reads them: lists of
    // separate primitives have theirs written by the thread that sets them up, just before,
    // so that they are still in its cache and never move between processors.
    bool Draw(PrimitiveType type, const RasterVertex* vertices, std::uint32_t vertexCount,
              VertexSpace space, const VertexPrepare* prepare = nullptr);
    // As Draw, the primitives assembled from 16-bit indices; a primitive naming a vertex past
    // vertexCount is skipped.
    bool DrawIndexed(PrimitiveType type, const RasterVertex* vertices, std::uint32_t vertexCount,
                     const std::uint16_t* indices, std::uint32_t indexCount, VertexSpace space);

    // A large target cleared whole every frame and then drawn with constant colours alone (a
    // shadow map) mostly gets the same pixels again. DeferClear stands for a clear of the
    // colour target's parts to pixel (its four bytes as stored): the constant-colour triangle
    // draws after it are set up and kept, and Finish, or the first draw not kept, clears and
    // draws only the bands of rows where the clear or the draws differ from those of the
    // target's last such frame. known: nothing but this rasteriser's draws changed the target
    // since its last clear. False for a target not of 32-bit pixels, which the caller then
    // clears itself. The picture is that of clearing and drawing at once.
    bool DeferClear(const RasterRect* parts, int count, std::uint32_t pixel, bool known);
    // The target's pixels changed other than by draws and deferred clears: whatever frame was
    // kept for it is no longer what it holds.
    void ForgetKeptFrame(const void* bits);

    // Clears inside rect (clipped to the target); colour as A R G B.
    void ClearColour(const RasterRect& rect, std::uint32_t argb);
    void ClearDepthStencil(const RasterRect& rect, bool depth, float z, bool stencil,
                           std::uint32_t stencilValue);

    // The bounds of every pixel the draws since the last call may have written, depth and
    // stencil too; empty (left == right) when none.
    RasterRect TakeDrawnBounds() {
        const RasterRect drawn = m_drawn;
        m_drawn = {};
        return drawn;
    }

    const RasterStats& GetStats() {
        Finish();
        return m_stats;
    }
    void ResetStats() {
        Finish();
        m_stats = {};
    }

    struct Setup;
    struct Lane;
    struct Bin;
    struct Frame;
    struct Queue;
    struct QueuedDraw;
    struct KeptDraw;
    struct KeptTarget;

private:
    bool BeginFrame(Frame& frame, VertexSpace space) const;
    template <typename Fetch>
    bool Assemble(Frame& frame, PrimitiveType type, std::uint32_t count, Fetch fetch);
    // Sets up, bins and draws primitives [first, last) of a draw of count vertices.
    template <typename Fetch>
    void DrawBatch(const Frame& frame, PrimitiveType type, std::uint32_t count, std::uint32_t first,
                   std::uint32_t last, Fetch fetch);
    template <typename Fetch>
    void SetupPrimitives(const Frame& frame, Lane& lane, PrimitiveType type, std::uint32_t count,
                         std::uint32_t first, std::uint32_t last, Fetch fetch);
    template <typename Fetch>
    void SetupRange(const Frame& frame, Lane& lane, PrimitiveType type, std::uint32_t count,
                    std::uint32_t first, std::uint32_t last, Fetch fetch);
    void BinLane(const Frame& frame, Lane& lane) const;
    // The lane's setups nearest first where the draw's picture allows any order, else null.
    static const std::uint32_t* NearestFirst(const Frame& frame, Lane& lane);
    void AddDrawn(const RasterRect& touched);
    void AddSetupStats(const RasterStats& stats);
    void AddPixelCounts(const RasterCounters& counts);
    // Lists of separate primitives have their vertices written by whoever sets them up (see
    // Draw); other types have them all written now, on the threads when threads is set.
    void AttachPrepare(Frame& frame, PrimitiveType type, std::uint32_t count,
                       const VertexPrepare* prepare, bool threads);
    void DrawBand(const Frame& frame, int band, RasterCounters& counters) const;
    // Queued draws: sets up the whole draw into the reserved slot and queues its bands.
    template <typename Fetch>
    void QueueDraw(Frame& frame, PrimitiveType type, std::uint32_t count, Fetch fetch);
    // Kept (true) when the draw is a constant-colour fill of the deferred clear's frame;
    // otherwise what was deferred is drawn first and the draw's target forgets its kept frame.
    template <typename Fetch>
    bool KeepDraw(PrimitiveType type, std::uint32_t count, VertexSpace space,
                  const VertexPrepare* prepare, Fetch fetch);
    // The kept frames of the colour target, or null.
    KeptTarget* FindKeptTarget();
    // Clears and draws what the deferred clear's frame changed.
    void DrawKeptFrame();
    void ArrangeThreads();
    // The reserved slot, now used by the draw being made.
    int TakeDrawSlot();
    // Runs job(0) here and job(1) to job(threads - 1) on the other threads, as they come;
    // returns when every call has returned.
    void RunOnThreads(const std::function<void(int)>& job);
    void StartQueue();
    void StopQueue();
    void SubmitTriangle(const Frame& frame, Lane& lane, const RasterVertex* a,
                        const RasterVertex* b, const RasterVertex* c,
                        const RasterVertex* provoking);
    void SubmitLine(const Frame& frame, Lane& lane, const RasterVertex* a, const RasterVertex* b,
                    bool lastPixel, const float* flatColours, bool counted);
    void SubmitPoint(const Frame& frame, Lane& lane, const RasterVertex* a,
                     const float* flatColours, bool counted);

    ColourTarget m_colour;
    DepthTarget m_depth;
    RasterViewport m_viewport;
    PipelineState m_state;
    PixelColourFn m_pixelFn = nullptr;
    void* m_pixelContext = nullptr;
    SpanColourFn m_spanFn = nullptr;
    const void* m_spanContext = nullptr;
    bool m_runsOn = true;
    bool m_spanMip = false;
    bool m_constantOn = false;
    float m_constant[4] = {};
    bool m_formOn = false;
    DiffuseForm m_form;
    bool m_keepsEveryPixel = false;
    TexturedSpan m_span;
    bool m_spanOn = false;
    bool m_diffuseOnly = false;
    bool m_wideVectors = true;
    int m_threadCount = 1;
    RasterStats m_stats;
    RasterRect m_drawn;
    std::unique_ptr<Bin> m_bin;
    std::unique_ptr<RasterWorkers> m_workers;
    bool m_queueOn = false;
    std::unique_ptr<Queue> m_queue; // while queueing
    std::vector<std::unique_ptr<KeptTarget>> m_kept;
    KeptTarget* m_deferred = nullptr; // the target whose clear waits
    std::uint64_t m_keptUses = 0;
};

} // namespace amv::gpu
