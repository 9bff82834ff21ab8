#include "platform/gpu/raster/Rasterizer.h"

#include "platform/gpu/raster/ColourCodec.h"
#include "platform/gpu/raster/DepthBounds.h"
#include "platform/gpu/raster/PolygonClipper.h"
#include "platform/gpu/raster/RasterSetup.h"
#include "platform/gpu/raster/RasterWorkers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>

namespace amv::gpu {

namespace {

// Largest target or viewport side; keeps every fixed-point product well inside 64 bits.
constexpr int kMaxSide = 16384;
// Clip-space primitives are clipped this far (in pixels) around the viewport's centre, so
// projected positions stay small; everything between the guard band and the screen is left
// to the pixel bounds.
constexpr double kGuardPixels = 16384.0;
// Pre-transformed primitives are clipped this far around the clip rectangle.
constexpr double kScreenGuard = 4096.0;
// Snapped positions beyond this are refused outright (never reached after clipping).
constexpr double kMaxFixed = 131072.0 * static_cast<double>(kSubpixelOne);
// Near the plane w = 0 the projection has no meaning.
constexpr double kMinW = 1e-7;
// Positions beyond this are refused as garbage: even double clipping cannot place them.
constexpr float kMaxCoordinate = 1e12f;

// Primitives set up and drawn together: the threads wake and wait once per batch, and the
// batch's setups stay in the processors' caches between setup and pixels. Several threads
// spread the setups over as many caches, and every wake and wait holds all of them up: they
// take twice as many at a time.
constexpr std::uint32_t kBatchPrimitives = 8192;
constexpr std::uint32_t kThreadedBatchPrimitives = 16384;
// Primitives per lane, the unit of setup a thread takes at a time.
constexpr std::uint32_t kLanePrimitives = 256;
constexpr std::uint32_t kMaxLanes = kThreadedBatchPrimitives / kLanePrimitives;
// Below this many pixels of bounds a batch of few primitives is drawn on the calling thread.
constexpr std::uint64_t kThreadPixels = 32768;
// Rows per band, the unit of pixels a thread takes at a time: whole rows, so that every span
// is drawn as one, whatever the number of threads.
constexpr int kBandRows = 16;
// Primitives whose vertices are written at a time before their setup: few enough that the
// vertices stay in the first-level cache between the two.
constexpr std::uint32_t kPreparePrimitives = 32;
// Vertices per range when a strip's or fan's vertices are written before the draw.
constexpr std::uint32_t kPrepareVertices = 1024;

std::int64_t FloorDivide(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b) != 0 && a < 0) {
        --q;
    }
    return q;
}

std::int64_t CeilDiv(std::int64_t a, std::int64_t b) {
    return -FloorDivide(-a, b);
}

// Finite and not absurdly large (NaN fails every comparison).
bool Usable4(const float* p) {
    for (int k = 0; k < 4; ++k) {
        if (!(std::fabs(p[k]) <= kMaxCoordinate)) {
            return false;
        }
    }
    return true;
}

int Max(int a, int b) {
    return a > b ? a : b;
}
int Min(int a, int b) {
    return a < b ? a : b;
}

RasterRect Intersect(const RasterRect& a, const RasterRect& b) {
    return {Max(a.left, b.left), Max(a.top, b.top), Min(a.right, b.right), Min(a.bottom, b.bottom)};
}

bool Empty(const RasterRect& r) {
    return r.left >= r.right || r.top >= r.bottom;
}

int DepthBytes(DepthFormat format) {
    switch (format) {
    case DepthFormat::D24S8:
    case DepthFormat::D24X8:
        return 4;
    case DepthFormat::D16:
        return 2;
    case DepthFormat::None:
        break;
    }
    return 0;
}

// A vertex after projection: snapped position and the values the planes are built from.
struct Projected {
    std::int64_t x;
    std::int64_t y;
    const ClipVertex* v; // v[2] = z, v[3] = 1/w, v[4 + k] = attribute k / w
};

} // namespace

struct Rasterizer::Frame {
    RasterRect clip;
    VertexSpace space = VertexSpace::Clip;
    int attributeCount = 0;
    PolygonClipper clipper;
    double viewportX = 0.0;
    double viewportY = 0.0;
    double halfWidth = 0.0;
    double halfHeight = 0.0;
    float minZ = 0.0f;
    float zScale = 1.0f;
    // Screen space: the guard box the clipper's planes bound, for a quick inside test.
    bool screenBox = false;
    double boxLeft = 0.0;
    double boxRight = 0.0;
    double boxTop = 0.0;
    double boxBottom = 0.0;
    RasterContext context;
    // Writes the vertices of each run of primitives just before it is set up (lists only).
    const Rasterizer::VertexPrepare* prepare = nullptr;
};

namespace {

// Bands of the queue: whole rows of every target, at the same place in each, so that a band
// holds the same pixels whichever draw it serves.
constexpr int kQueueBandRows = 16;
constexpr int kQueueBands = (kMaxSide + kQueueBandRows - 1) / kQueueBandRows;
// How long a queue thread or the caller looks for work before it sleeps: a frame's draws
// follow each other closely, and a sleeping thread wakes slower than most draws take.
constexpr auto kQueueWatch = std::chrono::microseconds(60);
// A draw of this many primitives or more, with nothing queued before it, is set up by all the
// threads at once and drawn before Draw returns: set up by the caller alone it would keep the
// threads waiting.
constexpr std::uint32_t kSharedSetupPrimitives = 4096;
// Set-up records a queue slot keeps between draws however small the next draw is.
constexpr std::size_t kKeptSetups = 512;

void QueuePause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

} // namespace

// A draw in the queue: its frame, the states the pixels read, its setups and their bands.
struct Rasterizer::QueuedDraw {
    Frame frame;
    PipelineState state;
    TexturedSpan span;
    Lane lane;
    int bandFirst = 0;
    int bandLast = -1;
    // Bands still to draw it; the slot is free again at 0.
    std::atomic<int> bandsLeft{0};
};

// One band's draws, in the order queued: the caller appends, the one thread holding the band
// draws them. At most one entry per slot, so kQueueSlots entries at most.
struct alignas(64) QueueBand {
    std::atomic<std::uint32_t> tail{0};
    std::atomic<std::uint32_t> head{0};
    std::atomic<bool> held{false};
    std::uint8_t slots[Rasterizer::kQueueSlots] = {};
};

// A constant-colour draw of a deferred clear's frame: its setups, kept in the frame's list.
struct Rasterizer::KeptDraw {
    std::uint32_t pixel = 0;
    RasterRect touched;
    std::size_t first = 0;
    std::size_t count = 0;
    RasterContext context;
    PipelineState state;
};

// A target whose frames are kept: what it holds (held, when heldValid) and the frame a
// deferred clear is collecting (next).
struct Rasterizer::KeptTarget {
    struct KeptFrame {
        std::uint32_t pixel = 0;
        std::vector<RasterRect> parts;
        std::vector<KeptDraw> draws;
        std::vector<Setup> setups;
    };
    void* bits = nullptr;
    int pitch = 0;
    int width = 0;
    int height = 0;
    KeptFrame held;
    KeptFrame next;
    bool heldValid = false;
    std::uint64_t lastUse = 0;
    Lane lane;
    Frame frame;
    std::vector<std::uint8_t> changed; // per band of rows
    std::vector<std::uint32_t> work;   // the changed bands
};

struct Rasterizer::Queue {
    QueuedDraw draws[kQueueSlots];
    QueueBand bands[kQueueBands];
    std::atomic<int> bandLimit{0};            // bands [0, bandLimit) have had entries
    std::uint64_t nextDraw = 0;               // draws queued so far (caller only)
    std::uint64_t inlinePixels = 0;           // drawn by the caller since the last queued draw
    int reserved = -1;                        // slot handed out by ReserveDrawSlot, not yet used
    int threads = 1;                          // the caller and the queue's own threads
    std::atomic<std::uint32_t> generation{0}; // counts queued draws, for sleeping threads
    std::atomic<int> sleepers{0};
    std::atomic<bool> waiting{false}; // the caller sleeps in Help
    std::atomic<bool> quit{false};
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable done;
    struct alignas(64) ThreadCounters {
        RasterCounters counts;
    };
    ThreadCounters counters[kMaxThreads];
    std::vector<std::thread> helpers;
    // A ForRanges job for the queue's threads: taken by every thread that sees it, once.
    std::atomic<const std::function<void(int)>*> rangeJob{nullptr};
    std::atomic<std::uint32_t> rangeSerial{0};
    std::atomic<int> rangeUsers{0};

    // Runs the current ForRanges job if this thread has not yet.
    void JoinRanges(int thread, std::uint32_t& taken);

    bool Idle() const {
        for (const QueuedDraw& draw : draws) {
            if (draw.bandsLeft.load(std::memory_order_acquire) != 0) {
                return false;
            }
        }
        return true;
    }
    // Takes a band with draws waiting and draws them; false when there is none to take.
    bool TakeWork(int thread);
    void DrawBandEntries(QueueBand& band, int index, int thread);
    void Loop(int thread);
    // The caller draws bands until done() holds.
    template <typename Done>
    void Help(Done done);
};

bool Rasterizer::Queue::TakeWork(int thread) {
    const int limit = bandLimit.load(std::memory_order_acquire);
    if (limit <= 0) {
        return false;
    }
    // Each thread looks first at its own share of the rows: draw after draw it then finds its
    // rows of the targets in its cache.
    const int start = static_cast<int>(std::int64_t{limit} * thread / threads);
    for (int i = 0; i < limit; ++i) {
        const int index = start + i < limit ? start + i : start + i - limit;
        QueueBand& band = bands[index];
        if (band.head.load(std::memory_order_relaxed) ==
                band.tail.load(std::memory_order_acquire) ||
            band.held.load(std::memory_order_relaxed) ||
            band.held.exchange(true, std::memory_order_acquire)) {
            continue;
        }
        // One sleeping thread woken per band left to take: the queue wakes one per draw, and
        // each thread that finds more work than it takes wakes the next.
        if (sleepers.load() > 0) {
            for (int k = i + 1; k < limit; ++k) {
                const int other = start + k < limit ? start + k : start + k - limit;
                const QueueBand& next = bands[other];
                if (next.head.load(std::memory_order_relaxed) !=
                        next.tail.load(std::memory_order_relaxed) &&
                    !next.held.load(std::memory_order_relaxed)) {
                    std::lock_guard<std::mutex> lock(mutex);
                    wake.notify_one();
                    break;
                }
            }
        }
        DrawBandEntries(band, index, thread);
        return true;
    }
    return false;
}

void Rasterizer::Queue::DrawBandEntries(QueueBand& band, int index, int thread) {
    RasterCounters& counts = counters[thread].counts;
    for (;;) {
        std::uint32_t head = band.head.load(std::memory_order_relaxed);
        const std::uint32_t tail = band.tail.load(std::memory_order_acquire);
        for (; head != tail; ++head) {
            QueuedDraw& draw = draws[band.slots[head % kQueueSlots]];
            const Frame& f = draw.frame;
            const int top = std::max(index * kQueueBandRows, f.clip.top);
            const int bottom = std::min(index * kQueueBandRows + kQueueBandRows, f.clip.bottom);
            const std::vector<std::uint32_t>& list =
                draw.lane.bands[static_cast<std::size_t>(index)];
            RasterizeSetups(f.context, draw.lane.setups.data(), list.data(), list.size(), top,
                            bottom, counts);
            band.head.store(head + 1, std::memory_order_release);
            if (draw.bandsLeft.fetch_sub(1) == 1 && waiting.load()) {
                std::lock_guard<std::mutex> lock(mutex);
                done.notify_all();
            }
        }
        band.held.store(false, std::memory_order_release);
        // Entries queued while the band was let go are drawn by whoever takes it next.
        if (band.tail.load(std::memory_order_acquire) == head ||
            band.held.exchange(true, std::memory_order_acquire)) {
            return;
        }
    }
}

void Rasterizer::Queue::JoinRanges(int thread, std::uint32_t& taken) {
    if (rangeSerial.load() == taken) {
        return;
    }
    // Counted as a user before looking at the job: the caller waits for no users once it has
    // taken the job away.
    rangeUsers.fetch_add(1);
    const std::uint32_t serial = rangeSerial.load();
    if (const std::function<void(int)>* job = rangeJob.load()) {
        (*job)(thread);
    }
    taken = serial;
    rangeUsers.fetch_sub(1);
}

void Rasterizer::Queue::Loop(int thread) {
    std::uint32_t rangesDone = 0;
    for (;;) {
        const std::uint32_t seen = generation.load();
        if (quit.load(std::memory_order_acquire)) {
            return;
        }
        JoinRanges(thread, rangesDone);
        if (TakeWork(thread)) {
            continue;
        }
        const auto fresh = [this, seen] {
            return generation.load() != seen || quit.load(std::memory_order_acquire);
        };
        bool woken = false;
        const auto start = std::chrono::steady_clock::now();
        for (int k = 1; !woken; ++k) {
            woken = fresh();
            QueuePause();
            if ((k & 63) == 0 && std::chrono::steady_clock::now() - start >= kQueueWatch) {
                break;
            }
        }
        if (woken) {
            continue;
        }
        std::unique_lock<std::mutex> lock(mutex);
        sleepers.fetch_add(1);
        wake.wait(lock, fresh);
        sleepers.fetch_sub(1);
    }
}

template <typename Done>
void Rasterizer::Queue::Help(Done finished) {
    while (!finished()) {
        if (TakeWork(0)) {
            continue;
        }
        // Every band with draws left is held by a thread: wait for them, briefly awake.
        const auto start = std::chrono::steady_clock::now();
        bool over = false;
        for (int k = 1; !over; ++k) {
            if (finished()) {
                return;
            }
            QueuePause();
            over = (k & 63) == 0 && std::chrono::steady_clock::now() - start >= kQueueWatch;
        }
        std::unique_lock<std::mutex> lock(mutex);
        waiting.store(true);
        done.wait(lock, finished);
        waiting.store(false);
    }
}

Rasterizer::Rasterizer() : m_bin(std::make_unique<Bin>()) {}

Rasterizer::~Rasterizer() {
    StopQueue();
}

void Rasterizer::SetQueuedDraws(bool on) {
    Finish();
    m_queueOn = on;
    ArrangeThreads();
}

void Rasterizer::ArrangeThreads() {
    // Queueing, the queue's threads do all the work; otherwise helpers take shares of a draw.
    if (IsQueueing()) {
        m_workers.reset();
        StartQueue();
        return;
    }
    StopQueue();
    if (m_threadCount == 1) {
        m_workers.reset();
    } else if (!m_workers || m_workers->GetHelperCount() != m_threadCount - 1) {
        m_workers.reset();
        m_workers = std::make_unique<RasterWorkers>(m_threadCount - 1);
    }
}

void Rasterizer::StartQueue() {
    if (m_queue && m_queue->threads == m_threadCount) {
        return;
    }
    StopQueue();
    m_queue = std::make_unique<Queue>();
    Queue& q = *m_queue;
    q.threads = m_threadCount;
    for (int t = 1; t < m_threadCount; ++t) {
        q.helpers.emplace_back([&q, t] { q.Loop(t); });
    }
}

void Rasterizer::StopQueue() {
    if (!m_queue) {
        return;
    }
    Finish();
    Queue& q = *m_queue;
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        q.quit.store(true);
    }
    q.wake.notify_all();
    for (std::thread& thread : q.helpers) {
        thread.join();
    }
    m_queue.reset();
}

int Rasterizer::ReserveDrawSlot() {
    if (!m_queue) {
        return 0;
    }
    Queue& q = *m_queue;
    if (q.reserved < 0) {
        const int slot = static_cast<int>(q.nextDraw % kQueueSlots);
        QueuedDraw& draw = q.draws[slot];
        q.Help([&draw] { return draw.bandsLeft.load() == 0; });
        q.reserved = slot;
    }
    return q.reserved;
}

int Rasterizer::TakeDrawSlot() {
    const int slot = ReserveDrawSlot();
    m_queue->reserved = -1;
    ++m_queue->nextDraw;
    return slot;
}

void Rasterizer::Finish() {
    if (m_deferred != nullptr) {
        DrawKeptFrame();
    }
    if (!m_queue) {
        return;
    }
    Queue& q = *m_queue;
    q.Help([&q] {
        for (const QueuedDraw& draw : q.draws) {
            if (draw.bandsLeft.load() != 0) {
                return false;
            }
        }
        return true;
    });
    // Bands from the start again: the next draws' target may be smaller.
    q.bandLimit.store(0, std::memory_order_relaxed);
    for (int t = 0; t < q.threads; ++t) {
        RasterCounters& c = q.counters[t].counts;
        AddPixelCounts(c);
        c = {};
    }
}

bool Rasterizer::SetColourTarget(const ColourTarget& target) {
    m_colour = {};
    if (target.bits == nullptr) {
        return target.width == 0 && target.height == 0;
    }
    const int bytes = ColourFormatBytes(target.format);
    if (bytes == 0 || target.width <= 0 || target.height <= 0 || target.width > kMaxSide ||
        target.height > kMaxSide || target.pitch < target.width * bytes) {
        return false;
    }
    m_colour = target;
    return true;
}

bool Rasterizer::SetDepthTarget(const DepthTarget& target) {
    m_depth = {};
    if (target.bits == nullptr) {
        return target.width == 0 && target.height == 0;
    }
    const int bytes = DepthBytes(target.format);
    if (bytes == 0 || target.width <= 0 || target.height <= 0 || target.width > kMaxSide ||
        target.height > kMaxSide || target.pitch < target.width * bytes) {
        return false;
    }
    m_depth = target;
    return true;
}

void Rasterizer::SetPixelColour(PixelColourFn fn, void* context) {
    m_pixelFn = fn;
    m_pixelContext = fn != nullptr ? context : nullptr;
    m_keepsEveryPixel = false;
}

void Rasterizer::SetTexturedSpan(const TexturedSpan* span) {
    m_spanOn = span != nullptr;
    m_span = span != nullptr ? *span : TexturedSpan{};
}

void Rasterizer::SetThreadCount(int count) {
    Finish();
    m_threadCount = count < 1 ? 1 : count > kMaxThreads ? kMaxThreads : count;
    ArrangeThreads();
}

void Rasterizer::ForRanges(std::uint32_t count, std::uint32_t grain,
                           const std::function<void(std::uint32_t, std::uint32_t)>& body) {
    grain = grain > 0 ? grain : 1;
    if ((!m_workers && !m_queue) || count <= grain) {
        if (count > 0) {
            body(0, count);
        }
        return;
    }
    // Each thread starts on its own share of the ranges, as the bands of a draw do: a clear's
    // rows are then mostly written by the thread that draws them next.
    constexpr std::uint32_t kMostRanges = 1u << 20;
    if (count / grain >= kMostRanges) {
        grain = count / kMostRanges + 1;
    }
    WorkShares shares;
    shares.Reset(static_cast<int>((std::uint64_t{count} + grain - 1) / grain), m_threadCount);
    auto job = [&shares, count, grain, &body](int thread) {
        for (;;) {
            const int range = shares.Next(thread);
            if (range < 0) {
                return;
            }
            const std::uint32_t begin = static_cast<std::uint32_t>(range) * grain;
            body(begin, count - begin > grain ? begin + grain : count);
        }
    };
    if (m_queue) {
        Finish(); // the ranges come after the draws before them
    }
    RunOnThreads(job);
}

void Rasterizer::RunOnThreads(const std::function<void(int)>& job) {
    if (!m_queue) {
        m_workers->Run(job);
        job(0);
        m_workers->Wait();
        return;
    }
    // The queue's threads join in as they see the job; the job shares its work out, so the
    // threads that come late, or not at all, hold nobody up.
    Queue& q = *m_queue;
    q.rangeJob.store(&job);
    q.rangeSerial.fetch_add(1);
    q.generation.fetch_add(1);
    if (q.sleepers.load() > 0) {
        std::lock_guard<std::mutex> lock(q.mutex);
        q.wake.notify_all();
    }
    job(0);
    q.rangeJob.store(nullptr);
    for (int spin = 0; q.rangeUsers.load() != 0; ++spin) {
        if (spin < 4096) {
            QueuePause();
        } else {
            std::this_thread::yield();
        }
    }
}

bool Rasterizer::BeginFrame(Frame& frame, VertexSpace space) const {
    const RasterViewport& vp = m_viewport;
    if (m_colour.bits == nullptr && m_depth.bits == nullptr) {
        return false;
    }
    if (vp.width <= 0 || vp.height <= 0 || vp.width > kMaxSide || vp.height > kMaxSide ||
        vp.x < -kMaxSide || vp.x > kMaxSide || vp.y < -kMaxSide || vp.y > kMaxSide ||
        !std::isfinite(vp.minZ) || !std::isfinite(vp.maxZ)) {
        return false;
    }
    const PipelineState& st = m_state;
    const bool depthUsed = m_depth.bits != nullptr && (st.depthEnable || st.stencilEnable);

    RasterRect clip{vp.x, vp.y, vp.x + vp.width, vp.y + vp.height};
    if (m_colour.bits != nullptr) {
        clip = Intersect(clip, {0, 0, m_colour.width, m_colour.height});
    }
    if (depthUsed) {
        // A depth buffer smaller than the colour target limits the drawing, never the memory.
        clip = Intersect(clip, {0, 0, m_depth.width, m_depth.height});
    }
    if (st.scissorEnable) {
        clip = Intersect(clip, st.scissor);
    }
    frame.clip = clip;
    frame.space = space;
    frame.attributeCount = st.attributeCount < 0                ? 0
                           : st.attributeCount > kMaxAttributes ? kMaxAttributes
                                                                : st.attributeCount;
    frame.viewportX = vp.x;
    frame.viewportY = vp.y;
    frame.halfWidth = vp.width * 0.5;
    frame.halfHeight = vp.height * 0.5;
    frame.minZ = vp.minZ;
    frame.zScale = vp.maxZ - vp.minZ;

    ClipPlane planes[PolygonClipper::kMaxPlanes];
    int planeCount = 0;
    if (space == VertexSpace::Clip) {
        const double gx = kGuardPixels / frame.halfWidth;
        const double gy = kGuardPixels / frame.halfHeight;
        planes[planeCount++] = {0.0, 0.0, 0.0, 1.0, -kMinW}; // w > 0
        planes[planeCount++] = {0.0, 0.0, 1.0, 0.0, 0.0};    // near: z >= 0
        planes[planeCount++] = {0.0, 0.0, -1.0, 1.0, 0.0};   // far: z <= w
        planes[planeCount++] = {1.0, 0.0, 0.0, gx, 0.0};
        planes[planeCount++] = {-1.0, 0.0, 0.0, gx, 0.0};
        planes[planeCount++] = {0.0, 1.0, 0.0, gy, 0.0};
        planes[planeCount++] = {0.0, -1.0, 0.0, gy, 0.0};
        frame.screenBox = false;
    } else {
        const double left = clip.left - kScreenGuard;
        const double right = clip.right + kScreenGuard;
        const double top = clip.top - kScreenGuard;
        const double bottom = clip.bottom + kScreenGuard;
        planes[planeCount++] = {1.0, 0.0, 0.0, 0.0, -left};
        planes[planeCount++] = {-1.0, 0.0, 0.0, 0.0, right};
        planes[planeCount++] = {0.0, 1.0, 0.0, 0.0, -top};
        planes[planeCount++] = {0.0, -1.0, 0.0, 0.0, bottom};
        frame.screenBox = true;
        frame.boxLeft = left;
        frame.boxRight = right;
        frame.boxTop = top;
        frame.boxBottom = bottom;
    }
    frame.clipper.Configure(planes, planeCount, 4 + frame.attributeCount);

    RasterContext& c = frame.context;
    c = {};
    if (m_colour.bits != nullptr) {
        c.colourBits = static_cast<std::uint8_t*>(m_colour.bits);
        c.colourPitch = m_colour.pitch;
        c.colourBytes = ColourFormatBytes(m_colour.format);
        c.colourFormat = m_colour.format;
        c.normalised = IsNormalisedFormat(m_colour.format);
    }
    if (depthUsed) {
        c.depthBits = static_cast<std::uint8_t*>(m_depth.bits);
        c.depthPitch = m_depth.pitch;
        c.depthFormat = m_depth.format;
        c.depthTest = st.depthEnable;
        c.depthWrite = st.depthEnable && st.depthWrite;
        c.stencil = st.stencilEnable && m_depth.format == DepthFormat::D24S8;
    }
    c.rowPixels = m_colour.bits != nullptr ? m_colour.width : m_depth.width;
    if (depthUsed) {
        c.rowPixels = std::min(c.rowPixels, m_depth.width);
    }
    c.state = &m_state;
    c.blend = MakeBlendSetup(st);
    c.alphaOver = c.blend.srcColour == BlendFactor::SrcAlpha &&
                  c.blend.destColour == BlendFactor::InvSrcAlpha &&
                  c.blend.colourOp == BlendOp::Add && c.blend.srcAlpha == BlendFactor::SrcAlpha &&
                  c.blend.destAlpha == BlendFactor::InvSrcAlpha && c.blend.alphaOp == BlendOp::Add;
    c.pixelFn = m_pixelFn;
    c.pixelContext = m_pixelContext;
    if (m_diffuseOnly && c.normalised) {
        c.pixelFn = nullptr;
        c.pixelContext = nullptr;
    }
    // Spans shade in fixed point what the callback shades in floats; only where nothing else
    // of the pixel stage (stencil, alpha test, other blends, partial writes) comes between.
    const bool blendFits =
        !st.blendEnable ||
        (st.srcBlend == BlendFactor::SrcAlpha && st.destBlend == BlendFactor::InvSrcAlpha &&
         st.blendOp == BlendOp::Add && !st.separateAlphaBlend);
    const bool targetFits =
        c.colourFormat == ColourFormat::A8R8G8B8 || c.colourFormat == ColourFormat::X8R8G8B8;
    if (m_spanOn && m_pixelFn != nullptr && targetFits &&
        (st.colourWriteMask & kWriteAll) == kWriteAll && !c.stencil && !st.alphaTestEnable &&
        blendFits && st.shade != ShadeMode::Flat && m_span.coordBase + 2 <= frame.attributeCount) {
        c.span = &m_span;
    }
    const std::uint32_t writeMask = st.colourWriteMask & kWriteAll;
    const bool writesColour = c.colourBits != nullptr && writeMask != 0;
    if (m_runsOn && m_constantOn && c.span == nullptr && c.pixelFn != nullptr &&
        c.pixelFn == m_pixelFn && !c.stencil && !st.blendEnable && !st.alphaTestEnable &&
        st.shade != ShadeMode::Flat &&
        (!writesColour || (writeMask == kWriteAll && c.colourBytes == 4))) {
        c.constant = true;
        c.constantWrites = writesColour;
        if (writesColour) {
            // The bytes the general path writes for the colour.
            float colour[4];
            for (int k = 0; k < 4; ++k) {
                float channel = m_constant[k];
                channel = channel == channel ? channel : 0.0f;
                if (c.normalised) {
                    channel = channel > 0.0f ? channel : 0.0f;
                    channel = channel < 1.0f ? channel : 1.0f;
                }
                colour[k] = channel;
            }
            std::uint8_t bytes[4] = {};
            WriteColour(c.colourFormat, bytes, colour, kWriteAll);
            std::memcpy(&c.constantPixel, bytes, sizeof bytes);
        }
    }
    if (m_runsOn && !c.constant && c.span == nullptr && c.pixelFn != nullptr &&
        m_spanFn != nullptr && c.pixelFn == m_pixelFn && st.shade != ShadeMode::Flat) {
        c.spanFn = m_spanFn;
        c.spanContext = m_spanContext;
        c.spanMip = m_spanMip;
    }
    // A draw that may raise a stored depth leaves the run bounds unknown until the next whole
    // clear; the constant path skips runs lying behind them.
    if (DepthBounds* bounds = c.depthBits != nullptr ? m_depth.bounds : nullptr) {
        const bool lowersOnly =
            st.depthFunc == CompareFunc::Less || st.depthFunc == CompareFunc::LessEqual;
        if (c.depthWrite && !lowersOnly) {
            bounds->Invalidate();
        }
        if (c.constant && c.depthTest && lowersOnly && bounds->IsValid() &&
            bounds->Width() == m_depth.width) {
            c.depthBounds = bounds;
        }
    }
    c.wideVectors = m_wideVectors;
    // A stencil whose operations all keep it only picks the pixels drawn.
    const auto keeps = [](const StencilFace& face) {
        return face.fail == StencilOp::Keep && face.depthFail == StencilOp::Keep &&
               face.pass == StencilOp::Keep;
    };
    const bool stencilKeeps =
        keeps(st.stencilFront) && (!st.twoSidedStencil || keeps(st.stencilBack));
    const bool formed = m_runsOn && m_formOn && !c.constant && c.span == nullptr &&
                        c.pixelFn != nullptr && c.pixelFn == m_pixelFn;
    c.gouraud = (c.pixelFn == nullptr || formed) && targetFits && c.colourBits != nullptr &&
                (st.colourWriteMask & kWriteAll) == kWriteAll &&
                (!c.stencil || (m_runsOn && stencilKeeps)) && !st.alphaTestEnable &&
                st.shade != ShadeMode::Flat && frame.attributeCount >= kAttrSpecular;
    c.stencilTest = c.gouraud && c.stencil;
    c.formed = c.gouraud && formed;
    c.form = c.formed ? m_form : DiffuseForm{};
    c.stencilOnly = m_runsOn && c.stencil && !writesColour && !st.alphaTestEnable &&
                    (c.pixelFn == nullptr || (c.pixelFn == m_pixelFn && m_keepsEveryPixel));
    return true;
}

namespace {

// Loads a vertex into a clipper row: clip space as it is; screen space with the attributes
// divided by w (1/w times), which is what varies linearly on screen. False for bad positions.
bool Load(const RasterVertex& in, VertexSpace space, int attributeCount, ClipVertex& out) {
    if (!Usable4(in.position)) {
        return false;
    }
    std::memcpy(out.v, in.position, sizeof in.position);
    if (space == VertexSpace::Clip) {
        std::memcpy(out.v + 4, in.attributes,
                    sizeof(float) * static_cast<std::size_t>(attributeCount));
        return true;
    }
    float rhw = in.position[3];
    if (rhw == 0.0f) {
        // Drawn, as the real platform does, with no perspective: the attributes run linearly
        // on screen.
        rhw = 1.0f;
        out.v[3] = rhw;
    } else if (!(rhw > 0.0f)) {
        return false;
    }
    for (int k = 0; k < attributeCount; ++k) {
        out.v[4 + k] = in.attributes[k] * rhw;
    }
    return true;
}

// Projects a clipped row to the screen in place (clip space only) and snaps it. False when the
// result is not a usable position.
bool Project(const Rasterizer::Frame& f, ClipVertex& v, Projected& out);

} // namespace

namespace {

bool Project(const Rasterizer::Frame& f, ClipVertex& v, Projected& out) {
    double sx;
    double sy;
    if (f.space == VertexSpace::Clip) {
        const float w = v.v[3];
        if (!(w > 0.0f)) {
            return false;
        }
        const float iw = 1.0f / w;
        sx = f.viewportX + (static_cast<double>(v.v[0]) * iw + 1.0) * f.halfWidth;
        sy = f.viewportY + (1.0 - static_cast<double>(v.v[1]) * iw) * f.halfHeight;
        v.v[0] = static_cast<float>(sx);
        v.v[1] = static_cast<float>(sy);
        v.v[2] = f.minZ + v.v[2] * iw * f.zScale;
        v.v[3] = iw;
        for (int k = 0; k < f.attributeCount; ++k) {
            v.v[4 + k] *= iw;
        }
    } else {
        sx = v.v[0];
        sy = v.v[1];
    }
    const double fx = sx * static_cast<double>(kSubpixelOne);
    const double fy = sy * static_cast<double>(kSubpixelOne);
    if (!(std::fabs(fx) <= kMaxFixed) || !(std::fabs(fy) <= kMaxFixed) || !std::isfinite(v.v[2]) ||
        !std::isfinite(v.v[3])) {
        return false;
    }
    out.x = static_cast<std::int64_t>(std::floor(fx + 0.5));
    out.y = static_cast<std::int64_t>(std::floor(fy + 0.5));
    out.v = &v;
    return true;
}

void SetPlanes(Rasterizer::Setup& s, int attributeCount, const ClipVertex& a, const ClipVertex& b,
               const ClipVertex& c) {
    s.attributeCount = attributeCount;
    s.z0 = a.v[2];
    s.dz1 = b.v[2] - a.v[2];
    s.dz2 = c.v[2] - a.v[2];
    s.iw0 = a.v[3];
    s.diw1 = b.v[3] - a.v[3];
    s.diw2 = c.v[3] - a.v[3];
    for (int k = 0; k < attributeCount; ++k) {
        s.Q0()[k] = a.v[4 + k];
        s.D1()[k] = b.v[4 + k] - a.v[4 + k];
        s.D2()[k] = c.v[4 + k] - a.v[4 + k];
    }
}

// Whether a screen-space triangle lies inside the guard box. The planes' distances there are
// exact differences of a position and a bound, so this is their answer without working them.
bool InsideBox(const Rasterizer::Frame& f, const ClipVertex* v) {
    if (!f.screenBox) {
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        const double x = v[i].v[0];
        const double y = v[i].v[1];
        if (!(x >= f.boxLeft && x <= f.boxRight && y >= f.boxTop && y <= f.boxBottom)) {
            return false;
        }
    }
    return true;
}

void SetFlat(Rasterizer::Setup& s, const float* flatColours) {
    if (flatColours != nullptr) {
        s.flat = true;
        std::memcpy(s.flatValues, flatColours, sizeof s.flatValues);
    }
}

} // namespace

void Rasterizer::SubmitTriangle(const Frame& f, Lane& lane, const RasterVertex* a,
                                const RasterVertex* b, const RasterVertex* c,
                                const RasterVertex* provoking) {
    ++lane.stats.primitivesIn;
    ClipVertex poly[PolygonClipper::kMaxVertices];
    if (!Load(*a, f.space, f.attributeCount, poly[0]) ||
        !Load(*b, f.space, f.attributeCount, poly[1]) ||
        !Load(*c, f.space, f.attributeCount, poly[2])) {
        ++lane.stats.rejected;
        return;
    }
    const ClipVertex* corners[3] = {&poly[0], &poly[1], &poly[2]};
    const PolygonClipper::Side side =
        InsideBox(f, poly) ? PolygonClipper::Side::Inside : f.clipper.Classify(corners, 3);
    if (side == PolygonClipper::Side::Outside) {
        ++lane.stats.clippedAway;
        return;
    }
    int count = 3;
    if (side == PolygonClipper::Side::Straddles) {
        count = f.clipper.ClipPolygon(poly, 3);
        if (count < 3) {
            ++lane.stats.clippedAway;
            return;
        }
    }
    Projected p[PolygonClipper::kMaxVertices];
    for (int i = 0; i < count; ++i) {
        if (!Project(f, poly[i], p[i])) {
            ++lane.stats.rejected;
            return;
        }
    }
    // The facing of the whole visible polygon decides culling, so slivers of a clipped
    // triangle cannot disagree with it.
    std::int64_t area = 0;
    for (int i = 1; i + 1 < count; ++i) {
        area +=
            (p[i].x - p[0].x) * (p[i + 1].y - p[0].y) - (p[i + 1].x - p[0].x) * (p[i].y - p[0].y);
    }
    if (area == 0) {
        ++lane.stats.rejected;
        return;
    }
    const bool clockwise = area > 0;
    const PipelineState& st = m_state;
    if ((st.cull == CullMode::Clockwise && clockwise) ||
        (st.cull == CullMode::CounterClockwise && !clockwise)) {
        ++lane.stats.culled;
        return;
    }
    const bool front = st.cull == CullMode::Clockwise ? !clockwise : clockwise;
    const float* flat = st.shade == ShadeMode::Flat ? provoking->attributes : nullptr;

    if (st.fill == FillMode::Point) {
        SubmitPoint(f, lane, a, flat, false);
        SubmitPoint(f, lane, b, flat, false);
        SubmitPoint(f, lane, c, flat, false);
        ++lane.stats.primitivesDrawn;
        return;
    }
    if (st.fill == FillMode::Wireframe) {
        // The triangle's own edges, each clipped on its own; the closing vertex of each edge
        // is left to the next so that every corner is drawn once.
        SubmitLine(f, lane, a, b, false, flat, false);
        SubmitLine(f, lane, b, c, false, flat, false);
        SubmitLine(f, lane, c, a, false, flat, false);
        ++lane.stats.primitivesDrawn;
        return;
    }

    bool drawn = false;
    for (int i = 1; i + 1 < count; ++i) {
        const Projected* v0 = &p[0];
        const Projected* v1 = &p[i];
        const Projected* v2 = &p[i + 1];
        if (!clockwise) {
            const Projected* swap = v1;
            v1 = v2;
            v2 = swap;
        }
        const std::int64_t A =
            (v1->x - v0->x) * (v2->y - v0->y) - (v2->x - v0->x) * (v1->y - v0->y);
        if (A <= 0) {
            continue; // a snapped sliver of the clipped polygon
        }
        const std::int64_t minXf = std::min({v0->x, v1->x, v2->x});
        const std::int64_t maxXf = std::max({v0->x, v1->x, v2->x});
        const std::int64_t minYf = std::min({v0->y, v1->y, v2->y});
        const std::int64_t maxYf = std::max({v0->y, v1->y, v2->y});
        const auto minX =
            static_cast<int>(std::max<std::int64_t>(CeilDiv(minXf, kSubpixelOne), f.clip.left));
        const auto maxX = static_cast<int>(
            std::min<std::int64_t>(FloorDivide(maxXf, kSubpixelOne), f.clip.right - 1));
        const auto minY =
            static_cast<int>(std::max<std::int64_t>(CeilDiv(minYf, kSubpixelOne), f.clip.top));
        const auto maxY = static_cast<int>(
            std::min<std::int64_t>(FloorDivide(maxYf, kSubpixelOne), f.clip.bottom - 1));
        if (minX > maxX || minY > maxY) {
            continue;
        }
        Setup& s = lane.setups.emplace_back();
        s.kind = PrimitiveKind::Triangle;
        s.clockwise = clockwise;
        s.frontFacing = front;
        s.minX = minX;
        s.maxX = maxX;
        s.minY = minY;
        s.maxY = maxY;
        const Projected* v[3] = {v0, v1, v2};
        for (int k = 0; k < 3; ++k) {
            const Projected* from = v[k];
            const Projected* to = v[(k + 1) % 3];
            const std::int64_t dx = to->x - from->x;
            const std::int64_t dy = to->y - from->y;
            s.ex[k] = -dy * kSubpixelOne;
            s.ey[k] = dx * kSubpixelOne;
            s.e0[k] = dy * from->x - dx * from->y;
            // Top-left rule: pixels exactly on a top or left edge belong to this triangle.
            s.bias[k] = (dy < 0 || (dy == 0 && dx > 0)) ? 1 : 0;
        }
        s.invArea = 1.0 / static_cast<double>(A);
        s.small = maxXf - minXf <= kSmallTriangleSide && maxYf - minYf <= kSmallTriangleSide;
        SetPlanes(s, f.attributeCount, *v0->v, *v1->v, *v2->v);
        SetFlat(s, flat);
        if (st.depthBias != 0.0f || st.slopeScaleDepthBias != 0.0f) {
            const double dzdx =
                (s.dz1 * static_cast<double>(s.ex[2]) + s.dz2 * static_cast<double>(s.ex[0])) *
                s.invArea;
            const double dzdy =
                (s.dz1 * static_cast<double>(s.ey[2]) + s.dz2 * static_cast<double>(s.ey[0])) *
                s.invArea;
            const double slope = std::max(std::fabs(dzdx), std::fabs(dzdy));
            s.z0 = static_cast<float>(s.z0 + st.depthBias + st.slopeScaleDepthBias * slope);
        }
        lane.pixelArea += static_cast<std::uint64_t>(maxX - minX + 1) *
                          static_cast<std::uint64_t>(maxY - minY + 1);
        lane.Touch(s);
        drawn = true;
    }
    if (drawn) {
        ++lane.stats.primitivesDrawn;
    }
}

void Rasterizer::SubmitLine(const Frame& f, Lane& lane, const RasterVertex* a,
                            const RasterVertex* b, bool lastPixel, const float* flatColours,
                            bool counted) {
    if (counted) {
        ++lane.stats.primitivesIn;
    }
    ClipVertex ends[2];
    if (!Load(*a, f.space, f.attributeCount, ends[0]) ||
        !Load(*b, f.space, f.attributeCount, ends[1])) {
        ++lane.stats.rejected;
        return;
    }
    const bool bInside = [&] {
        const ClipVertex* one[1] = {&ends[1]};
        return f.clipper.AllInside(one, 1);
    }();
    if (!f.clipper.ClipSegment(ends[0], ends[1])) {
        ++lane.stats.clippedAway;
        return;
    }
    // A clipped end is not the line's real end: its pixel is drawn by nothing else.
    lastPixel = lastPixel || !bInside;
    Projected p[2];
    if (!Project(f, ends[0], p[0]) || !Project(f, ends[1], p[1])) {
        ++lane.stats.rejected;
        return;
    }
    const std::int64_t dx = p[1].x - p[0].x;
    const std::int64_t dy = p[1].y - p[0].y;
    if (dx == 0 && dy == 0) {
        ++lane.stats.rejected;
        return;
    }
    Setup s;
    s.ClearPlanes();
    s.kind = PrimitiveKind::Line;
    s.xMajor = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
    s.major0 = s.xMajor ? p[0].x : p[0].y;
    s.minor0 = s.xMajor ? p[0].y : p[0].x;
    s.majorDelta = s.xMajor ? dx : dy;
    s.minorDelta = s.xMajor ? dy : dx;
    const std::int64_t majorEnd = s.major0 + s.majorDelta;
    // Pixels whose centres lie in [start, end) along the major axis; the end too with the
    // last pixel on.
    std::int64_t first;
    std::int64_t last;
    int lo;
    int hi;
    if (s.xMajor) {
        lo = f.clip.left;
        hi = f.clip.right - 1;
    } else {
        lo = f.clip.top;
        hi = f.clip.bottom - 1;
    }
    if (s.majorDelta > 0) {
        first = CeilDiv(s.major0, kSubpixelOne);
        last =
            lastPixel ? FloorDivide(majorEnd, kSubpixelOne) : CeilDiv(majorEnd, kSubpixelOne) - 1;
        first = std::max<std::int64_t>(first, lo);
        last = std::min<std::int64_t>(last, hi);
        if (first > last) {
            return;
        }
        s.step = 1;
    } else {
        first = FloorDivide(s.major0, kSubpixelOne);
        last =
            lastPixel ? CeilDiv(majorEnd, kSubpixelOne) : FloorDivide(majorEnd, kSubpixelOne) + 1;
        first = std::min<std::int64_t>(first, hi);
        last = std::max<std::int64_t>(last, lo);
        if (first < last) {
            return;
        }
        s.step = -1;
    }
    s.first = static_cast<int>(first);
    s.last = static_cast<int>(last);
    // Row bounds for the band split: the rows the line can touch, inside the clip.
    const std::int64_t y0 = FloorDivide(p[0].y + kSubpixelOne / 2, kSubpixelOne);
    const std::int64_t y1 = FloorDivide(p[1].y + kSubpixelOne / 2, kSubpixelOne);
    const std::int64_t x0 = FloorDivide(p[0].x + kSubpixelOne / 2, kSubpixelOne);
    const std::int64_t x1 = FloorDivide(p[1].x + kSubpixelOne / 2, kSubpixelOne);
    s.minX = static_cast<int>(std::max<std::int64_t>(std::min(x0, x1) - 1, f.clip.left));
    s.maxX = static_cast<int>(std::min<std::int64_t>(std::max(x0, x1) + 1, f.clip.right - 1));
    s.minY = static_cast<int>(std::max<std::int64_t>(std::min(y0, y1) - 1, f.clip.top));
    s.maxY = static_cast<int>(std::min<std::int64_t>(std::max(y0, y1) + 1, f.clip.bottom - 1));
    if (s.minX > s.maxX || s.minY > s.maxY) {
        return;
    }
    SetPlanes(s, f.attributeCount, ends[0], ends[1], ends[0]);
    SetFlat(s, flatColours);
    if (counted) {
        ++lane.stats.primitivesDrawn;
    }
    lane.pixelArea +=
        static_cast<std::uint64_t>(s.first > s.last ? s.first - s.last : s.last - s.first) + 1;
    lane.Touch(s);
    lane.setups.push_back(s);
}

void Rasterizer::SubmitPoint(const Frame& f, Lane& lane, const RasterVertex* a,
                             const float* flatColours, bool counted) {
    if (counted) {
        ++lane.stats.primitivesIn;
    }
    ClipVertex v;
    if (!Load(*a, f.space, f.attributeCount, v)) {
        ++lane.stats.rejected;
        return;
    }
    const ClipVertex* one[1] = {&v};
    if (!f.clipper.AllInside(one, 1)) {
        ++lane.stats.clippedAway;
        return;
    }
    Projected p;
    if (!Project(f, v, p)) {
        ++lane.stats.rejected;
        return;
    }
    const std::int64_t x = FloorDivide(p.x + kSubpixelOne / 2, kSubpixelOne);
    const std::int64_t y = FloorDivide(p.y + kSubpixelOne / 2, kSubpixelOne);
    if (x < f.clip.left || x >= f.clip.right || y < f.clip.top || y >= f.clip.bottom) {
        ++lane.stats.clippedAway;
        return;
    }
    Setup s;
    s.ClearPlanes();
    s.kind = PrimitiveKind::Point;
    s.minX = s.maxX = static_cast<int>(x);
    s.minY = s.maxY = static_cast<int>(y);
    // One value for the whole pixel: take the attributes back out of their 1/w form.
    SetPlanes(s, f.attributeCount, v, v, v);
    const float w = 1.0f / v.v[3];
    for (int k = 0; k < f.attributeCount; ++k) {
        s.Q0()[k] *= w;
    }
    s.iw0 = 1.0f;
    s.diw1 = s.diw2 = 0.0f;
    SetFlat(s, flatColours);
    if (counted) {
        ++lane.stats.primitivesDrawn;
    }
    lane.pixelArea += 1;
    lane.Touch(s);
    lane.setups.push_back(s);
}

namespace {

// Primitives of a draw of count vertices (or indices).
std::uint32_t PrimitiveCount(PrimitiveType type, std::uint32_t count) {
    switch (type) {
    case PrimitiveType::PointList:
        return count;
    case PrimitiveType::LineList:
        return count / 2;
    case PrimitiveType::LineStrip:
        return count >= 2 ? count - 1 : 0;
    case PrimitiveType::TriangleList:
        return count / 3;
    case PrimitiveType::TriangleStrip:
    case PrimitiveType::TriangleFan:
        return count >= 3 ? count - 2 : 0;
    }
    return 0;
}

// Vertices of one primitive of a list; 0 for strips and fans, whose primitives share them.
std::uint32_t VerticesPerPrimitive(PrimitiveType type) {
    switch (type) {
    case PrimitiveType::PointList:
        return 1;
    case PrimitiveType::LineList:
        return 2;
    case PrimitiveType::TriangleList:
        return 3;
    case PrimitiveType::LineStrip:
    case PrimitiveType::TriangleStrip:
    case PrimitiveType::TriangleFan:
        break;
    }
    return 0;
}

void SpinPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

} // namespace

template <typename Fetch>
void Rasterizer::SetupPrimitives(const Frame& f, Lane& lane, PrimitiveType type,
                                 std::uint32_t count, std::uint32_t first, std::uint32_t last,
                                 Fetch fetch) {
    if (f.prepare == nullptr) {
        SetupRange(f, lane, type, count, first, last, fetch);
        return;
    }
    // Lists only: every primitive has vertices of its own, so a run's are written by this
    // thread alone, a few at a time, and read back while still in its first-level cache.
    const std::uint32_t each = VerticesPerPrimitive(type);
    for (std::uint32_t p = first; p < last; p += kPreparePrimitives) {
        const std::uint32_t end = last - p > kPreparePrimitives ? p + kPreparePrimitives : last;
        (*f.prepare)(p * each, end * each);
        SetupRange(f, lane, type, count, p, end, fetch);
    }
}

template <typename Fetch>
void Rasterizer::SetupRange(const Frame& f, Lane& lane, PrimitiveType type, std::uint32_t count,
                            std::uint32_t first, std::uint32_t last, Fetch fetch) {
    // A primitive naming a missing vertex is counted and skipped.
    auto missing = [&lane] {
        ++lane.stats.primitivesIn;
        ++lane.stats.rejected;
    };
    const bool flat = m_state.shade == ShadeMode::Flat;
    for (std::uint32_t p = first; p < last; ++p) {
        switch (type) {
        case PrimitiveType::PointList: {
            const RasterVertex* v = fetch(p);
            if (v == nullptr) {
                missing();
                continue;
            }
            SubmitPoint(f, lane, v, nullptr, true);
            break;
        }
        case PrimitiveType::LineList:
        case PrimitiveType::LineStrip: {
            const bool strip = type == PrimitiveType::LineStrip;
            const std::uint32_t i = strip ? p : 2 * p;
            const RasterVertex* a = fetch(i);
            const RasterVertex* b = fetch(i + 1);
            if (a == nullptr || b == nullptr) {
                missing();
                continue;
            }
            // Inside a strip the joint pixel belongs to the next segment.
            const bool lastPixel = m_state.lastPixel && (!strip || i + 2 == count);
            SubmitLine(f, lane, a, b, lastPixel, flat ? a->attributes : nullptr, true);
            break;
        }
        case PrimitiveType::TriangleList:
        case PrimitiveType::TriangleStrip:
        case PrimitiveType::TriangleFan: {
            const std::uint32_t i = type == PrimitiveType::TriangleList ? 3 * p : p;
            const RasterVertex* v[3];
            const RasterVertex* provoking;
            if (type == PrimitiveType::TriangleFan) {
                v[0] = fetch(0);
                v[1] = fetch(i + 1);
                v[2] = fetch(i + 2);
                provoking = v[1];
            } else if (type == PrimitiveType::TriangleStrip && (i & 1u) != 0) {
                // Every other triangle of a strip runs the other way round; swapping its last
                // two keeps one facing for the whole strip.
                v[0] = fetch(i);
                v[1] = fetch(i + 2);
                v[2] = fetch(i + 1);
                provoking = v[0];
            } else {
                v[0] = fetch(i);
                v[1] = fetch(i + 1);
                v[2] = fetch(i + 2);
                provoking = v[0];
            }
            if (v[0] == nullptr || v[1] == nullptr || v[2] == nullptr) {
                missing();
                continue;
            }
            SubmitTriangle(f, lane, v[0], v[1], v[2], provoking);
            break;
        }
        }
    }
}

const std::uint32_t* Rasterizer::NearestFirst(const Frame& f, Lane& lane) {
    const std::size_t count = lane.setups.size();
    if (count < 2 || !OrderFree(f.context)) {
        return nullptr;
    }
    lane.nearest.resize(count);
    lane.order.resize(count);
    for (std::size_t n = 0; n < count; ++n) {
        const Setup& s = lane.setups[n];
        const float z = std::min({s.z0, s.z0 + s.dz1, s.z0 + s.dz2});
        lane.nearest[n] = z == z ? z : std::numeric_limits<float>::infinity();
        lane.order[n] = static_cast<std::uint32_t>(n);
    }
    const float* nearest = lane.nearest.data();
    std::sort(lane.order.begin(), lane.order.end(), [nearest](std::uint32_t a, std::uint32_t b) {
        return nearest[a] < nearest[b] || (nearest[a] == nearest[b] && a < b);
    });
    return lane.order.data();
}

void Rasterizer::BinLane(const Frame& f, Lane& lane) const {
    const Bin& bin = *m_bin;
    if (static_cast<int>(lane.bands.size()) < bin.bandCount) {
        lane.bands.resize(static_cast<std::size_t>(bin.bandCount));
    }
    for (int b = 0; b < bin.bandCount; ++b) {
        lane.bands[static_cast<std::size_t>(b)].clear();
    }
    const int top = f.clip.top;
    const std::uint32_t* order = NearestFirst(f, lane);
    for (std::size_t k = 0; k < lane.setups.size(); ++k) {
        const std::size_t n = order != nullptr ? order[k] : k;
        const Setup& s = lane.setups[n];
        const int first = (std::max(s.minY, top) - top) / bin.bandRows;
        const int last = std::min((s.maxY - top) / bin.bandRows, bin.bandCount - 1);
        for (int b = first; b <= last; ++b) {
            lane.bands[static_cast<std::size_t>(b)].push_back(static_cast<std::uint32_t>(n));
        }
    }
}

void Rasterizer::DrawBand(const Frame& f, int band, RasterCounters& counters) const {
    const Bin& bin = *m_bin;
    const int top = f.clip.top + band * bin.bandRows;
    const int bottom = std::min(top + bin.bandRows, f.clip.bottom);
    // Lanes hold consecutive runs of the draw's primitives: taken in turn, every pixel sees
    // the primitives in draw order, whichever thread owns the band.
    for (int k = 0; k < bin.laneCount; ++k) {
        const Lane& lane = bin.lanes[static_cast<std::size_t>(k)];
        const std::vector<std::uint32_t>& list = lane.bands[static_cast<std::size_t>(band)];
        if (!list.empty()) {
            RasterizeSetups(f.context, lane.setups.data(), list.data(), list.size(), top, bottom,
                            counters);
        }
    }
}

void Rasterizer::AddPixelCounts(const RasterCounters& c) {
    m_stats.pixelsTested += c.tested;
    m_stats.pixelsWritten += c.written;
    m_stats.pixelsSpanShaded += c.spanShaded;
    m_stats.pixelsMipSpanShaded += c.mipSpanShaded;
    m_stats.pixelsGeneral += c.general;
}

void Rasterizer::AddSetupStats(const RasterStats& s) {
    m_stats.primitivesIn += s.primitivesIn;
    m_stats.primitivesDrawn += s.primitivesDrawn;
    m_stats.culled += s.culled;
    m_stats.clippedAway += s.clippedAway;
    m_stats.rejected += s.rejected;
}

void Rasterizer::AddDrawn(const RasterRect& touched) {
    if (touched.left >= touched.right) {
        return;
    }
    if (m_drawn.left >= m_drawn.right) {
        m_drawn = touched;
        return;
    }
    m_drawn.left = std::min(m_drawn.left, touched.left);
    m_drawn.top = std::min(m_drawn.top, touched.top);
    m_drawn.right = std::max(m_drawn.right, touched.right);
    m_drawn.bottom = std::max(m_drawn.bottom, touched.bottom);
}

template <typename Fetch>
void Rasterizer::DrawBatch(const Frame& f, PrimitiveType type, std::uint32_t count,
                           std::uint32_t first, std::uint32_t last, Fetch fetch) {
    Bin& bin = *m_bin;
    const int threads = m_workers || m_queue ? m_threadCount : 1;
    const std::uint32_t primitives = last - first;
    // Few primitives are set up here: waking the helpers costs more than they would save.
    const int lanes = threads > 1 && primitives >= 2 * kLanePrimitives
                          ? static_cast<int>(std::min<std::uint32_t>(
                                (primitives + kLanePrimitives - 1) / kLanePrimitives, kMaxLanes))
                          : 1;
    if (static_cast<int>(bin.lanes.size()) < lanes) {
        bin.lanes.resize(static_cast<std::size_t>(lanes));
    }
    bin.laneCount = lanes;
    bin.bandRows = kBandRows;
    bin.bandCount = (f.clip.bottom - f.clip.top + kBandRows - 1) / kBandRows;
    for (int k = 0; k < lanes; ++k) {
        Lane& lane = bin.lanes[static_cast<std::size_t>(k)];
        lane.setups.clear();
        // One setup for most primitives: grown here, once, rather than by many doublings.
        lane.setups.reserve(primitives / static_cast<std::uint32_t>(lanes) + 1);
        lane.stats = {};
        lane.pixelArea = 0;
        lane.touched = {};
    }
    auto setupLane = [this, &f, &bin, type, count, first, primitives, lanes, &fetch](int k) {
        Lane& lane = bin.lanes[static_cast<std::size_t>(k)];
        const auto share = [primitives, lanes](int n) {
            return static_cast<std::uint32_t>(std::uint64_t{primitives} *
                                              static_cast<std::uint64_t>(n) /
                                              static_cast<std::uint64_t>(lanes));
        };
        SetupPrimitives(f, lane, type, count, first + share(k), first + share(k + 1), fetch);
        if (lanes > 1 || m_threadCount > 1) {
            BinLane(f, lane);
        }
    };
    for (int k = 0; k < kMaxThreads; ++k) {
        bin.counters[k].counts = {};
    }
    bool threaded = false;
    if (lanes == 1) {
        setupLane(0);
        threaded = threads > 1 && bin.lanes[0].pixelArea >= kThreadPixels;
        if (!threaded) {
            Lane& lane = bin.lanes[0];
            RasterizeSetups(f.context, lane.setups.data(), NearestFirst(f, lane),
                            lane.setups.size(), f.clip.top, f.clip.bottom, bin.counters[0].counts);
        }
    }
    if (lanes > 1 || threaded) {
        // Lanes first, then bands, each thread taking its own run of them first and then
        // whatever is left, so that a helper slow to wake or taken off its core by the system
        // holds up nobody.
        bin.laneShares.Reset(lanes > 1 ? lanes : 0, threads);
        bin.lanesDone.store(lanes > 1 ? 0 : lanes, std::memory_order_relaxed);
        bin.bandShares.Reset(bin.bandCount, threads);
        auto job = [this, &f, &bin, lanes, &setupLane](int thread) {
            for (;;) {
                const int k = bin.laneShares.Next(thread);
                if (k < 0) {
                    break;
                }
                setupLane(k);
                bin.lanesDone.fetch_add(1, std::memory_order_release);
            }
            for (int spin = 0; bin.lanesDone.load(std::memory_order_acquire) < lanes; ++spin) {
                if (spin < 4096) {
                    SpinPause();
                } else {
                    std::this_thread::yield();
                }
            }
            for (;;) {
                const int band = bin.bandShares.Next(thread);
                if (band < 0) {
                    break;
                }
                DrawBand(f, band, bin.counters[thread].counts);
            }
        };
        RunOnThreads(job);
    }
    for (int k = 0; k < lanes; ++k) {
        AddDrawn(bin.lanes[static_cast<std::size_t>(k)].touched);
        AddSetupStats(bin.lanes[static_cast<std::size_t>(k)].stats);
    }
    for (int k = 0; k < threads; ++k) {
        AddPixelCounts(bin.counters[k].counts);
    }
}

template <typename Fetch>
bool Rasterizer::Assemble(Frame& f, PrimitiveType type, std::uint32_t count, Fetch fetch) {
    const std::uint32_t primitives = PrimitiveCount(type, count);
    const std::uint32_t batch = m_workers || m_queue ? kThreadedBatchPrimitives : kBatchPrimitives;
    for (std::uint32_t first = 0; first < primitives; first += batch) {
        const std::uint32_t last = primitives - first > batch ? first + batch : primitives;
        DrawBatch(f, type, count, first, last, fetch);
    }
    return true;
}

template <typename Fetch>
void Rasterizer::QueueDraw(Frame& f, PrimitiveType type, std::uint32_t count, Fetch fetch) {
    Queue& q = *m_queue;
    const int slot = TakeDrawSlot();
    QueuedDraw& draw = q.draws[slot];
    // The pixels read the states through the context: the draw's own copies.
    draw.state = m_state;
    draw.span = m_span;
    f.context.state = &draw.state;
    if (f.context.span != nullptr) {
        f.context.span = &draw.span;
    }
    Lane& lane = draw.lane;
    for (int b = draw.bandFirst; b <= draw.bandLast; ++b) {
        lane.bands[static_cast<std::size_t>(b)].clear();
    }
    draw.bandFirst = 0;
    draw.bandLast = -1;
    lane.setups.clear();
    lane.stats = {};
    lane.pixelArea = 0;
    lane.touched = {};
    const std::uint32_t primitives = PrimitiveCount(type, count);
    // A slot keeps the records of the largest draw it held; with many slots in turn those add
    // up, so room far beyond this draw's is given back.
    if (lane.setups.capacity() > kKeptSetups &&
        lane.setups.capacity() > 2 * std::size_t{primitives}) {
        std::vector<Setup>().swap(lane.setups);
    }
    lane.setups.reserve(primitives);
    SetupPrimitives(f, lane, type, count, 0, primitives, fetch);
    AddDrawn(lane.touched);
    AddSetupStats(lane.stats);
    if (lane.setups.empty()) {
        return;
    }
    if (lane.pixelArea < kThreadPixels && q.Idle() && q.sleepers.load() == q.threads - 1 &&
        q.inlinePixels + lane.pixelArea < kThreadPixels) {
        // Nothing queued to come first, every thread asleep, and too few pixels to pay for
        // waking one. While a thread still watches for work it takes the draw at once, and the
        // caller goes on to the next: a frame of many small draws is then drawn beside its
        // set-up. Small draws drawn here add up, so that a run of them wakes the threads too.
        q.inlinePixels += lane.pixelArea;
        RasterizeSetups(f.context, lane.setups.data(), NearestFirst(f, lane), lane.setups.size(),
                        f.clip.top, f.clip.bottom, q.counters[0].counts);
        return;
    }
    q.inlinePixels = 0;
    const int bandCount = (f.clip.bottom + kQueueBandRows - 1) / kQueueBandRows;
    if (static_cast<int>(lane.bands.size()) < bandCount) {
        lane.bands.resize(static_cast<std::size_t>(bandCount));
    }
    int first = bandCount;
    int last = -1;
    const std::uint32_t* order = NearestFirst(f, lane);
    for (std::size_t k = 0; k < lane.setups.size(); ++k) {
        const std::size_t n = order != nullptr ? order[k] : k;
        const Setup& s = lane.setups[n];
        const int b0 = std::max(s.minY, f.clip.top) / kQueueBandRows;
        const int b1 = std::min(s.maxY, f.clip.bottom - 1) / kQueueBandRows;
        for (int b = b0; b <= b1; ++b) {
            lane.bands[static_cast<std::size_t>(b)].push_back(static_cast<std::uint32_t>(n));
        }
        first = std::min(first, b0);
        last = std::max(last, b1);
    }
    draw.bandFirst = first;
    draw.bandLast = last;
    int used = 0;
    for (int b = first; b <= last; ++b) {
        used += lane.bands[static_cast<std::size_t>(b)].empty() ? 0 : 1;
    }
    if (used == 0) {
        return;
    }
    draw.bandsLeft.store(used);
    if (q.bandLimit.load(std::memory_order_relaxed) <= last) {
        q.bandLimit.store(last + 1, std::memory_order_release);
    }
    for (int b = first; b <= last; ++b) {
        if (lane.bands[static_cast<std::size_t>(b)].empty()) {
            continue;
        }
        QueueBand& band = q.bands[b];
        const std::uint32_t tail = band.tail.load(std::memory_order_relaxed);
        band.slots[tail % kQueueSlots] = static_cast<std::uint8_t>(slot);
        band.tail.store(tail + 1, std::memory_order_release);
    }
    q.generation.fetch_add(1);
    if (q.sleepers.load() > 0) {
        std::lock_guard<std::mutex> lock(q.mutex);
        q.wake.notify_one();
    }
}

void Rasterizer::AttachPrepare(Frame& f, PrimitiveType type, std::uint32_t count,
                               const VertexPrepare* prepare, bool threads) {
    if (prepare == nullptr) {
        return;
    }
    if (VerticesPerPrimitive(type) != 0) {
        f.prepare = prepare;
    } else if (threads) {
        ForRanges(count, kPrepareVertices, *prepare);
    } else {
        (*prepare)(0, count);
    }
}

// --- Kept frames

namespace {

// Targets whose frames are kept at most: a shadow map or two.
constexpr std::size_t kKeptTargets = 2;

// Whether two triangles of constant-colour draws cover the same pixels.
bool SameCoverage(const Rasterizer::Setup& a, const Rasterizer::Setup& b) {
    return a.kind == b.kind && a.minX == b.minX && a.minY == b.minY && a.maxX == b.maxX &&
           a.maxY == b.maxY && std::equal(a.e0, a.e0 + 3, b.e0) &&
           std::equal(a.ex, a.ex + 3, b.ex) && std::equal(a.ey, a.ey + 3, b.ey) &&
           std::equal(a.bias, a.bias + 3, b.bias);
}

} // namespace

Rasterizer::KeptTarget* Rasterizer::FindKeptTarget() {
    for (const std::unique_ptr<KeptTarget>& kept : m_kept) {
        if (kept->bits == m_colour.bits && kept->pitch == m_colour.pitch &&
            kept->width == m_colour.width && kept->height == m_colour.height) {
            return kept.get();
        }
    }
    return nullptr;
}

bool Rasterizer::DeferClear(const RasterRect* parts, int count, std::uint32_t pixel, bool known) {
    Finish();
    if (m_colour.bits == nullptr || ColourFormatBytes(m_colour.format) != 4 || count < 0 ||
        (count > 0 && parts == nullptr)) {
        return false;
    }
    KeptTarget* kept = FindKeptTarget();
    if (kept == nullptr) {
        if (m_kept.size() >= kKeptTargets) {
            // The one used longest ago makes room.
            auto oldest =
                std::min_element(m_kept.begin(), m_kept.end(), [](const auto& a, const auto& b) {
                    return a->lastUse < b->lastUse;
                });
            m_kept.erase(oldest);
        }
        m_kept.push_back(std::make_unique<KeptTarget>());
        kept = m_kept.back().get();
        kept->bits = m_colour.bits;
        kept->pitch = m_colour.pitch;
        kept->width = m_colour.width;
        kept->height = m_colour.height;
    }
    kept->lastUse = ++m_keptUses;
    kept->heldValid = kept->heldValid && known;
    KeptTarget::KeptFrame& next = kept->next;
    next.pixel = pixel;
    next.parts.clear();
    for (int i = 0; i < count; ++i) {
        const RasterRect part = Intersect(parts[i], {0, 0, kept->width, kept->height});
        if (!Empty(part)) {
            next.parts.push_back(part);
        }
    }
    next.draws.clear();
    next.setups.clear();
    m_deferred = kept;
    return true;
}

void Rasterizer::ForgetKeptFrame(const void* bits) {
    if (bits == nullptr) {
        return;
    }
    for (const std::unique_ptr<KeptTarget>& kept : m_kept) {
        if (kept->bits == bits) {
            if (kept.get() == m_deferred) {
                DrawKeptFrame();
            }
            kept->heldValid = false;
        }
    }
}

template <typename Fetch>
bool Rasterizer::KeepDraw(PrimitiveType type, std::uint32_t count, VertexSpace space,
                          const VertexPrepare* prepare, Fetch fetch) {
    KeptTarget* kept = m_deferred;
    if (kept == nullptr || kept->bits != m_colour.bits) {
        // Whatever was deferred comes first, and the draw changes what the target holds.
        DrawKeptFrame();
        ForgetKeptFrame(m_colour.bits);
        return false;
    }
    Frame& f = kept->frame;
    f.prepare = nullptr;
    const bool triangles = type == PrimitiveType::TriangleList ||
                           type == PrimitiveType::TriangleStrip ||
                           type == PrimitiveType::TriangleFan;
    const bool begun = triangles && BeginFrame(f, space);
    const RasterContext& c = f.context;
    // Only triangles of a constant colour, written whole with no test or blend, leave pixels
    // that depend on nothing but which of them cover a pixel last.
    if (!begun || !c.constant || !c.constantWrites || c.depthBits != nullptr || c.stencil ||
        c.colourBits != kept->bits || c.colourBytes != 4) {
        DrawKeptFrame();
        kept->heldValid = false;
        return false;
    }
    if (Empty(f.clip) || count == 0) {
        return true;
    }
    AttachPrepare(f, type, count, prepare, false);
    Lane& lane = kept->lane;
    lane.setups.clear();
    lane.stats = {};
    lane.pixelArea = 0;
    lane.touched = {};
    SetupPrimitives(f, lane, type, count, 0, PrimitiveCount(type, count), fetch);
    f.prepare = nullptr;
    AddDrawn(lane.touched);
    AddSetupStats(lane.stats);
    if (lane.setups.empty()) {
        return true;
    }
    KeptTarget::KeptFrame& next = kept->next;
    KeptDraw draw;
    draw.pixel = c.constantPixel;
    draw.touched = lane.touched;
    draw.first = next.setups.size();
    draw.count = lane.setups.size();
    draw.context = c;
    // The rows read nothing of the callbacks: their contexts may be gone when they are drawn.
    draw.context.pixelFn = nullptr;
    draw.context.pixelContext = nullptr;
    draw.context.span = nullptr;
    draw.context.spanFn = nullptr;
    draw.context.spanContext = nullptr;
    draw.state = m_state;
    next.setups.insert(next.setups.end(), lane.setups.begin(), lane.setups.end());
    next.draws.push_back(draw);
    return true;
}

void Rasterizer::DrawKeptFrame() {
    KeptTarget* kept = m_deferred;
    if (kept == nullptr) {
        return;
    }
    m_deferred = nullptr;
    KeptTarget::KeptFrame& held = kept->held;
    KeptTarget::KeptFrame& next = kept->next;
    const int bands = (kept->height + kQueueBandRows - 1) / kQueueBandRows;
    std::vector<std::uint8_t>& changed = kept->changed;
    const auto markRows = [&changed, bands](const RasterRect& r) {
        if (Empty(r)) {
            return;
        }
        const int first = std::max(r.top, 0) / kQueueBandRows;
        const int last = std::min((r.bottom - 1) / kQueueBandRows, bands - 1);
        for (int b = first; b <= last; ++b) {
            changed[static_cast<std::size_t>(b)] = 1;
        }
    };
    // The target holds the held frame: where the new one draws the same, drawing it again
    // would give the same pixels, since a clear and constant fills over their own result change
    // nothing. The clears' parts need no comparing: in a band whose draws are the same, a
    // pixel one clear reaches and the other does not is drawn alike by both frames or was
    // written by nothing since a clear to the same colour (what the surface's clear tracking,
    // whose parts these are, vouches for; a clear it did not follow compares nothing).
    const bool comparable =
        kept->heldValid && held.pixel == next.pixel && held.draws.size() == next.draws.size();
    changed.assign(static_cast<std::size_t>(bands), comparable ? 0 : 1);
    if (comparable) {
        for (std::size_t i = 0; i < next.draws.size(); ++i) {
            const KeptDraw& a = held.draws[i];
            const KeptDraw& b = next.draws[i];
            bool same = a.pixel == b.pixel && a.count == b.count;
            for (std::size_t k = 0; same && k < a.count; ++k) {
                same = SameCoverage(held.setups[a.first + k], next.setups[b.first + k]);
            }
            if (!same) {
                markRows(a.touched);
                markRows(b.touched);
            }
        }
    }
    std::vector<std::uint32_t>& work = kept->work;
    work.clear();
    for (int b = 0; b < bands; ++b) {
        if (changed[static_cast<std::size_t>(b)] != 0) {
            work.push_back(static_cast<std::uint32_t>(b));
        }
    }
    for (KeptDraw& draw : next.draws) {
        draw.context.state = &draw.state;
    }
    std::mutex countsLock;
    RasterCounters total;
    // Band by band, the clear and then the draws: the rows the clear writes are still in the
    // cache when the draws write them again.
    const auto drawBands = [&](std::uint32_t begin, std::uint32_t end) {
        RasterCounters counts;
        for (std::uint32_t w = begin; w < end; ++w) {
            const int top = static_cast<int>(work[w]) * kQueueBandRows;
            const int bottom = std::min(top + kQueueBandRows, kept->height);
            for (const RasterRect& part : next.parts) {
                const int first = std::max(part.top, top);
                const int last = std::min(part.bottom, bottom);
                if (first >= last) {
                    continue;
                }
                // One row by pixels, the band's others copied from it.
                const auto rowBytes = static_cast<std::size_t>(part.right - part.left) * 4;
                auto* firstRow = static_cast<std::uint8_t*>(kept->bits) +
                                 static_cast<std::ptrdiff_t>(first) * kept->pitch +
                                 static_cast<std::ptrdiff_t>(part.left) * 4;
                for (std::size_t offset = 0; offset < rowBytes; offset += 4) {
                    std::memcpy(firstRow + offset, &next.pixel, 4);
                }
                for (int y = first + 1; y < last; ++y) {
                    std::memcpy(firstRow + static_cast<std::ptrdiff_t>(y - first) * kept->pitch,
                                firstRow, rowBytes);
                }
            }
            for (const KeptDraw& draw : next.draws) {
                if (draw.touched.top < bottom && draw.touched.bottom > top) {
                    RasterizeSetups(draw.context, next.setups.data() + draw.first, nullptr,
                                    draw.count, top, bottom, counts);
                }
            }
        }
        const std::lock_guard<std::mutex> lock(countsLock);
        total.Add(counts);
    };
    ForRanges(static_cast<std::uint32_t>(work.size()), 1, drawBands);
    AddPixelCounts(total);
    std::swap(held, next);
    kept->heldValid = true;
}

namespace {

bool KnownType(PrimitiveType type) {
    return type >= PrimitiveType::PointList && type <= PrimitiveType::TriangleFan;
}

} // namespace

bool Rasterizer::Draw(PrimitiveType type, const RasterVertex* vertices, std::uint32_t vertexCount,
                      VertexSpace space, const VertexPrepare* prepare) {
    if (!KnownType(type) || (vertices == nullptr && vertexCount != 0)) {
        return false;
    }
    if (!m_kept.empty() && KeepDraw(type, vertexCount, space, prepare,
                                    [vertices](std::uint32_t i) { return &vertices[i]; })) {
        return true;
    }
    if (m_queue) {
        Frame& frame = m_queue->draws[ReserveDrawSlot()].frame;
        frame.prepare = nullptr;
        if (!BeginFrame(frame, space)) {
            return false;
        }
        if (Empty(frame.clip) || vertexCount == 0) {
            return true;
        }
        const auto fetch = [vertices](std::uint32_t i) { return &vertices[i]; };
        if (PrimitiveCount(type, vertexCount) >= kSharedSetupPrimitives && m_queue->Idle()) {
            TakeDrawSlot();
            AttachPrepare(frame, type, vertexCount, prepare, true);
            Assemble(frame, type, vertexCount, fetch);
            frame.prepare = nullptr;
            return true;
        }
        AttachPrepare(frame, type, vertexCount, prepare, false);
        QueueDraw(frame, type, vertexCount, fetch);
        frame.prepare = nullptr;
        return true;
    }
    Frame frame;
    if (!BeginFrame(frame, space)) {
        return false;
    }
    if (Empty(frame.clip) || vertexCount == 0) {
        return true;
    }
    AttachPrepare(frame, type, vertexCount, prepare, true);
    return Assemble(frame, type, vertexCount, [vertices](std::uint32_t i) { return &vertices[i]; });
}

bool Rasterizer::DrawIndexed(PrimitiveType type, const RasterVertex* vertices,
                             std::uint32_t vertexCount, const std::uint16_t* indices,
                             std::uint32_t indexCount, VertexSpace space) {
    if (!KnownType(type) || (indices == nullptr && indexCount != 0) ||
        (vertices == nullptr && vertexCount != 0)) {
        return false;
    }
    const auto fetch = [vertices, vertexCount, indices](std::uint32_t i) -> const RasterVertex* {
        const std::uint32_t index = indices[i];
        return index < vertexCount ? &vertices[index] : nullptr;
    };
    if (!m_kept.empty() && KeepDraw(type, indexCount, space, nullptr, fetch)) {
        return true;
    }
    if (m_queue) {
        Frame& frame = m_queue->draws[ReserveDrawSlot()].frame;
        frame.prepare = nullptr;
        if (!BeginFrame(frame, space)) {
            return false;
        }
        if (Empty(frame.clip) || indexCount == 0) {
            return true;
        }
        if (PrimitiveCount(type, indexCount) >= kSharedSetupPrimitives && m_queue->Idle()) {
            TakeDrawSlot();
            return Assemble(frame, type, indexCount, fetch);
        }
        QueueDraw(frame, type, indexCount, fetch);
        return true;
    }
    Frame frame;
    if (!BeginFrame(frame, space)) {
        return false;
    }
    if (Empty(frame.clip) || indexCount == 0) {
        return true;
    }
    return Assemble(frame, type, indexCount, fetch);
}

void Rasterizer::ClearColour(const RasterRect& rect, std::uint32_t argb) {
    ForgetKeptFrame(m_colour.bits);
    Finish();
    if (m_colour.bits == nullptr) {
        return;
    }
    const RasterRect r = Intersect(rect, {0, 0, m_colour.width, m_colour.height});
    if (Empty(r)) {
        return;
    }
    const int bytes = ColourFormatBytes(m_colour.format);
    // Encode one pixel, then copy it: the clear goes through the same rounding as a draw.
    std::uint8_t pixel[8] = {};
    float colour[4];
    UnpackArgb(argb, colour);
    WriteColour(m_colour.format, pixel, colour, kWriteAll);
    auto* base = static_cast<std::uint8_t*>(m_colour.bits);
    const auto rowBytes =
        static_cast<std::size_t>(r.right - r.left) * static_cast<std::size_t>(bytes);
    std::uint8_t* first = base + static_cast<std::ptrdiff_t>(r.top) * m_colour.pitch +
                          static_cast<std::ptrdiff_t>(r.left) * bytes;
    for (std::size_t offset = 0; offset < rowBytes; offset += static_cast<std::size_t>(bytes)) {
        std::memcpy(first + offset, pixel, static_cast<std::size_t>(bytes));
    }
    // The other rows copy the first whole.
    for (int y = r.top + 1; y < r.bottom; ++y) {
        std::memcpy(first + static_cast<std::ptrdiff_t>(y - r.top) * m_colour.pitch, first,
                    rowBytes);
    }
}

void Rasterizer::ClearDepthStencil(const RasterRect& rect, bool depth, float z, bool stencil,
                                   std::uint32_t stencilValue) {
    Finish();
    if (m_depth.bits == nullptr || (!depth && !stencil)) {
        return;
    }
    const RasterRect r = Intersect(rect, {0, 0, m_depth.width, m_depth.height});
    if (Empty(r)) {
        return;
    }
    auto* base = static_cast<std::uint8_t*>(m_depth.bits);
    const std::uint32_t d = QuantiseDepth(z, m_depth.format);
    const bool hasStencil = m_depth.format == DepthFormat::D24S8;
    if (depth && m_depth.bounds != nullptr) {
        m_depth.bounds->Cleared(m_depth.width, m_depth.height, r, d);
    }
    for (int y = r.top; y < r.bottom; ++y) {
        std::uint8_t* row = base + static_cast<std::ptrdiff_t>(y) * m_depth.pitch;
        for (int x = r.left; x < r.right; ++x) {
            if (m_depth.format == DepthFormat::D16) {
                if (depth) {
                    const auto v = static_cast<std::uint16_t>(d);
                    std::memcpy(row + static_cast<std::ptrdiff_t>(x) * 2, &v, sizeof v);
                }
                continue;
            }
            std::uint8_t* p = row + static_cast<std::ptrdiff_t>(x) * 4;
            std::uint32_t word;
            std::memcpy(&word, p, sizeof word);
            if (depth) {
                word = (d << 8) | (word & 0xffu);
            }
            if (stencil && hasStencil) {
                word = (word & ~0xffu) | (stencilValue & 0xffu);
            }
            std::memcpy(p, &word, sizeof word);
        }
    }
}

} // namespace amv::gpu
