/*
 * Implements a drawing device in software: calls store bindings and states, and a draw turns them
 * into work for the rasteriser. Each draw call checks its arguments, finds where its vertices
 * start, and hands over to DrawFromStreams, which sets up the rasteriser, picks the shading,
 * produces vertices and submits primitives. Draws may be queued, so the code here that touches
 * surface memory directly calls FinishDrawing first. BuildSwapChain makes the surfaces and resets
 * the states; drawing is accepted only between BeginScene and EndScene, and Present only outside
 * them. Device loss and failing resets follow the adapter's fault plan.
 */
#include "platform/gpu/Device.h"

#include "platform/gpu/Buffer.h"
#include "platform/gpu/FormatInfo.h"
#include "platform/gpu/PngWriter.h"
#include "platform/gpu/Resource.h"
#include "platform/gpu/ShaderProgram.h"
#include "platform/gpu/Surface.h"
#include "platform/gpu/Texture.h"
#include "platform/gpu/VertexDeclaration.h"
#include "platform/gpu/effects/ShadingProgramRegistry.h"
#include "platform/gpu/raster/RasterOps.h"
#include "platform/gpu/raster/Rasterizer.h"
#include "platform/gpu/shading/FixedFunctionPipeline.h"
#include "platform/gpu/shading/ProgramPipeline.h"

#include <SDL.h>

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

namespace amv::gpu {

namespace {

// Bounds the light arrays: SetLight grows them to the index it is given, so without a limit one
// large index would allocate for every light below it. Indices 0 to 1023 are accepted.
constexpr uint32_t kMaxLights = 1024;
// Vertices a thread takes at a time when a draw's vertices are shared out.
constexpr uint32_t kVerticesPerRange = 1024;

// Points a binding slot at a new object and moves the device's reference with it. Either side may
// be null: a null value unbinds, a null slot has nothing to let go.
template <typename T>
void Rebind(T*& slot, T* value) {
    // The new reference is taken before the old one is dropped. When value is already in the slot
    // and the slot holds its last reference, releasing first would destroy the object that is
    // about to be stored.
    if (value != nullptr) {
        value->AddRef();
    }
    if (slot != nullptr) {
        slot->Release();
    }
    slot = value;
}

// Row-by-column product for row vectors: a point multiplied by the result goes through a first and
// then b. DrawFromStreams relies on this order when it chains world, view and projection.
Matrix Multiply(const Matrix& a, const Matrix& b) {
    Matrix out;
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) {
                sum += a.m[row][k] * b.m[k][column];
            }
            out.m[row][column] = sum;
        }
    }
    return out;
}

// Vertices a primitive count needs; 0 for an unknown type.
uint32_t VerticesFor(PrimitiveType type, uint32_t count) {
    // Lists take their vertices afresh for each primitive, while strips and fans share them: 4
    // triangles need 12 vertices as a list but 6 as a strip. A count of 0 still gives 1 or 2 for
    // strips and fans, so the draw calls return before asking when there is nothing to draw.
    switch (type) {
    case PrimitiveType::PointList:
        return count;
    case PrimitiveType::LineList:
        return count * 2;
    case PrimitiveType::LineStrip:
        return count + 1;
    case PrimitiveType::TriangleList:
        return count * 3;
    case PrimitiveType::TriangleStrip:
    case PrimitiveType::TriangleFan:
        return count + 2;
    }
    return 0;
}

// A known type and a count the device takes in one draw.
bool ValidDraw(PrimitiveType type, uint32_t primitiveCount) {
    // The type arrives from the caller as a cast number, so it is checked as one before a switch
    // relies on it. A primitive count of 0 passes here; the draw calls answer it with Ok and draw
    // nothing.
    const uint32_t value = static_cast<uint32_t>(type);
    return value >= 1 && value <= 6 && primitiveCount <= kMaxPrimitivesPerDraw;
}

// Turns a raw state value into an enum, or gives the fallback when it lies outside low to high,
// both ends included. SetRenderState stores values unchecked, so this is where a bad one is
// caught: a ZFunc of 0 or 9, decoded with the range 1 to 8, becomes LessEqual.
template <typename E>
E Decode(uint32_t value, uint32_t low, uint32_t high, E fallback) {
    return value >= low && value <= high ? static_cast<E>(value) : fallback;
}

// Checks more than finiteness: the depth range must also lie within 0 to 1 and run upwards. A minZ
// equal to maxZ is accepted, which puts all depths of a draw on one value.
bool IsFiniteViewport(const Viewport& viewport) {
    return std::isfinite(viewport.minZ) && std::isfinite(viewport.maxZ) && viewport.minZ >= 0.0f &&
           viewport.maxZ <= 1.0f && viewport.minZ <= viewport.maxZ;
}

// Clips a to b; false when nothing is left.
bool Intersect(const Rect& a, const Rect& b, Rect& out) {
    // Each field of out depends only on the same field of a and b, so out may be the same object
    // as a; Clear uses it that way to shrink a rectangle in place. When the result is false, out
    // has still been written and holds an empty or inverted rectangle that must not be used.
    out.left = std::max(a.left, b.left);
    out.top = std::max(a.top, b.top);
    out.right = std::min(a.right, b.right);
    out.bottom = std::min(a.bottom, b.bottom);
    return out.left < out.right && out.top < out.bottom;
}

// Writes the depth and stencil a clear asks for, as the rasteriser stores them; false for a
// format it does not know.
// Rows of a clear at a time: enough pixels that a range pays for a thread's wake.
constexpr uint32_t kClearRangePixels = 65536;

// Runs rows(first, last) over the rows of rect, spread over the rasteriser's threads when the
// rect is large.
void ForRows(Rasterizer& raster, const Rect& rect,
             const std::function<void(int32_t, int32_t)>& rows) {
    // The rectangle must have a width above zero, since the grain divides by it, and must not be
    // inverted, since both sizes are cast to unsigned. Callers pass rectangles that Intersect has
    // found to be non-empty, or pieces of them.
    const auto width = static_cast<uint32_t>(rect.right - rect.left);
    const auto height = static_cast<uint32_t>(rect.bottom - rect.top);
    // The grain is the number of rows in one range. A 1920 pixel wide rectangle gives 65536 / 1920
    // = 34 rows, about 65 thousand pixels; one wider than 65536 pixels gets a single row, where
    // the division would give 0.
    const uint32_t grain = width >= kClearRangePixels ? 1 : kClearRangePixels / width;
    // Ranges count from 0, so rect.top is added back and the callback sees real row numbers. The
    // callback may run on several threads at once and must write only to the rows it is given.
    raster.ForRanges(height, grain, [&rect, &rows](uint32_t first, uint32_t last) {
        rows(rect.top + static_cast<int32_t>(first), rect.top + static_cast<int32_t>(last));
    });
}

// A clear of a target larger than this writes around the caches: it would otherwise read every
// line in before writing it, and the frame's next draws find the lines in memory either way.
constexpr size_t kStreamedClearBytes = size_t{8} << 20;

// Fills bytes at row with a pixel of pixelBytes (1, 2, 4 or 8) repeated, by streaming stores
// where row is aligned to the pixel; the caller fences before anyone reads it.
void StreamFill(uint8_t* row, size_t bytes, const uint8_t* pixel, uint32_t pixelBytes) {
    // The mask test works because pixelBytes is a power of two. A row that is not aligned to its
    // pixel can't reach a 16-byte boundary in whole pixels, so it is filled by plain copies and no
    // streaming store is used.
    const auto address = reinterpret_cast<uintptr_t>(row);
    if ((address & (pixelBytes - 1)) != 0) {
        for (size_t offset = 0; offset + pixelBytes <= bytes; offset += pixelBytes) {
            std::memcpy(row + offset, pixel, pixelBytes);
        }
        return;
    }
    // Sixteen bytes hold a whole number of pixels for every allowed size, so the pattern can be
    // stored again and again without its phase shifting.
    alignas(16) uint8_t pattern[16];
    for (uint32_t offset = 0; offset < 16; offset += pixelBytes) {
        std::memcpy(pattern + offset, pixel, pixelBytes);
    }
    // Bytes to the next 16-byte boundary, which the streaming store requires. An address ending in
    // 4 gives a head of 12, or three 4-byte pixels; an aligned one gives 0 through the outer mask.
    // A row shorter than its head is finished by the head loop alone.
    size_t head = (16 - (address & 15)) & 15;
    head = head < bytes ? head : bytes;
    // Whole pixels up to the first aligned byte: its offset is a multiple of the pixel size.
    for (size_t offset = 0; offset < head; offset += pixelBytes) {
        std::memcpy(row + offset, pixel, pixelBytes);
    }
    const __m128i value = _mm_load_si128(reinterpret_cast<const __m128i*>(pattern));
    size_t offset = head;
    // Takes whole 16-byte blocks and leaves the remainder to the loop below. With 100 bytes and a
    // head of 12, five blocks cover 80 bytes and the last 8 are written as two 4-byte pixels.
    for (; offset + 16 <= bytes; offset += 16) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(row + offset), value);
    }
    for (; offset + pixelBytes <= bytes; offset += pixelBytes) {
        std::memcpy(row + offset, pixel, pixelBytes);
    }
}

// Streams one pixel value over the rectangle's columns of rows top to bottom, then fences.
void StreamFillRows(uint8_t* bits, uint32_t pitch, int32_t top, int32_t bottom, int32_t left,
                    int32_t right, const void* value, uint32_t pixelBytes) {
    // Holds the largest pixel StreamFill takes, so pixelBytes must not exceed 8. The copy also
    // lets callers pass the address of a value of any type.
    uint8_t pixel[8];
    std::memcpy(pixel, value, pixelBytes);
    for (int32_t y = top; y < bottom; ++y) {
        StreamFill(bits + size_t{pitch} * y + size_t{pixelBytes} * left,
                   size_t{pixelBytes} * (right - left), pixel, pixelBytes);
    }
    // Streaming stores are weakly ordered, and a fence orders only those of the thread that runs
    // it. It therefore belongs here, at the end of each range on the thread that wrote it, and not
    // once in the caller after all ranges are done.
    _mm_sfence();
}

// The loops of a depth clear, their bounds and values passed by value: read through a
// lambda's references they would be read again after every byte written.
void FillRows(uint8_t* bits, uint32_t pitch, int32_t top, int32_t bottom, int32_t left,
              int32_t right, uint16_t value) {
    // Rows are found from the start of the surface, so top, bottom, left and right are surface
    // coordinates and bottom and right are excluded. The columns outside left to right are left as
    // they were.
    for (int32_t y = top; y < bottom; ++y) {
        uint8_t* row = bits + size_t{pitch} * y;
        for (int32_t x = left; x < right; ++x) {
            std::memcpy(row + size_t{2} * x, &value, 2);
        }
    }
}

// Rewrites 32-bit pixels under a mask: bits set in keep survive and value is merged into the
// others. The caller must leave value clear wherever keep is set, or old and new bits would mix.
// With keep 0xff and value 0x12345600, a word 0xffffff07 becomes 0x12345607: new depth, old
// stencil. A keep of 0 makes it a plain fill.
void FillWords(uint8_t* bits, uint32_t pitch, int32_t top, int32_t bottom, int32_t left,
               int32_t right, uint32_t keep, uint32_t value) {
    for (int32_t y = top; y < bottom; ++y) {
        uint8_t* row = bits + size_t{pitch} * y;
        for (int32_t x = left; x < right; ++x) {
            uint32_t word;
            std::memcpy(&word, row + size_t{4} * x, 4);
            word = (word & keep) | value;
            std::memcpy(row + size_t{4} * x, &word, 4);
        }
    }
}

// What a clear of rect must fill, into parts, and their count: for a whole clear, what was
// written since the last whole clear to the same key (see Surface::ClearWhole); a part clear
// is a write like a draw's.
bool CoversWhole(const Surface& surface, const Rect& rect) {
    // Both rectangles start at 0 and have excluded ends, so equality with the size means that
    // every pixel is covered. Anything smaller, even by a row, counts as a part clear.
    return rect.left == 0 && rect.top == 0 &&
           rect.right == static_cast<int32_t>(surface.GetWidth()) &&
           rect.bottom == static_cast<int32_t>(surface.GetHeight());
}

// Decides which rectangles a clear really has to fill. The parts array must have room for
// Surface::kWrittenRects entries, as ClearWhole may return several; a part clear uses only the
// first. The key has to tell apart any two clears that would leave different contents, since equal
// keys let pixels go unwritten.
int ClearedParts(Surface* surface, const Rect& rect, uint64_t key,
                 Rect parts[Surface::kWrittenRects]) {
    if (CoversWhole(*surface, rect)) {
        return surface->ClearWhole(key, parts);
    }
    // A part clear is recorded as a write so that a later whole clear fills this area again.
    // Without the mark, that clear could skip it and leave the part clear's value standing.
    surface->MarkWritten(rect);
    parts[0] = rect;
    return 1;
}

// Describes a surface's memory to the rasteriser. Clear and PrepareRasterizer both build the
// target here, so a clear deferred to the rasteriser and the draws after it name the same memory
// in the same way.
ColourTarget ColourTargetOf(Surface& surface) {
    ColourTarget colour;
    colour.bits = surface.Bits();
    colour.pitch = static_cast<int>(surface.GetPitch());
    colour.width = static_cast<int>(surface.GetWidth());
    colour.height = static_cast<int>(surface.GetHeight());
    colour.format = ToColourFormat(surface.GetFormat());
    return colour;
}

// Packs the pixel's bytes into a number with the unused high bytes zero, so equal pixels of one
// format give equal keys. A pixel of 4 bytes 11 22 33 44 in hex gives 0x44332211. A length of 0
// gives 0, and anything beyond 8 bytes is cut off.
uint64_t ColourClearKey(const uint8_t* pixel, uint32_t bytes) {
    uint64_t key = 0;
    std::memcpy(&key, pixel, std::min<size_t>(bytes, sizeof key));
    return key;
}

// Clears depth, stencil or both straight into the surface's memory and returns false for a format
// it can't write, in which case nothing has been changed and Clear takes the rasteriser's own
// path. The rectangle must be non-empty and already clipped to the surface. Depth bounds are
// updated together with the pixels, as the rasteriser receives them with the depth target.
bool FillDepth(Rasterizer& raster, Surface* depth, const Rect& rect, uint32_t flags, float z,
               uint32_t stencil) {
    const DepthFormat format = ToDepthFormat(depth->GetFormat());
    const bool clearDepth = (flags & ClearFlag::ZBuffer) != 0;
    // Stencil is written only where the format has it. For D24X8 the low byte is then treated as
    // kept, which also means a depth clear of that format goes through the masked fill.
    const bool clearStencil = (flags & ClearFlag::Stencil) != 0 && format == DepthFormat::D24S8;
    const uint32_t pitch = depth->GetPitch();
    uint8_t* bits = depth->Bits();
    // Judged by the whole rectangle's rows times the pitch, not by the parts that remain to be
    // filled. The limit is 8388608 bytes: a 1920 by 1080 surface with a pitch of 7680 has 8294400
    // and stays just below it, one of 2048 by 2048 with 4-byte pixels is streamed.
    const bool streamed =
        size_t{pitch} * static_cast<size_t>(rect.bottom - rect.top) >= kStreamedClearBytes;
    if (format == DepthFormat::D16) {
        if (!clearDepth) {
            return true;
        }
        const uint16_t value = static_cast<uint16_t>(QuantiseDepth(z, format));
        Rect parts[Surface::kWrittenRects];
        // The 16-bit value alone serves as the key, since a D16 clear replaces the whole pixel and
        // has nothing to keep.
        const int count = ClearedParts(depth, rect, value, parts);
        // The bounds cover the full cleared rectangle, not only the parts filled below. The
        // skipped parts already hold this value, so the statement is true for them as well.
        depth->GetDepthBounds().Cleared(
            static_cast<int>(depth->GetWidth()), static_cast<int>(depth->GetHeight()),
            RasterRect{rect.left, rect.top, rect.right, rect.bottom}, value);
        for (int part = 0; part < count; ++part) {
            const Rect& fill = parts[part];
            ForRows(raster, fill, [&](int32_t top, int32_t bottom) {
                if (!streamed) {
                    FillRows(bits, pitch, top, bottom, fill.left, fill.right, value);
                    return;
                }
                StreamFillRows(bits, pitch, top, bottom, fill.left, fill.right, &value, 2);
            });
        }
        return true;
    }
    if (format != DepthFormat::D24S8 && format != DepthFormat::D24X8) {
        return false;
    }
    // Depth in the top 24 bits, stencil in the low 8; what the clear does not name is kept.
    const uint32_t keep = (clearDepth ? 0u : 0xffffff00u) | (clearStencil ? 0u : 0xffu);
    const uint32_t value =
        (clearDepth ? QuantiseDepth(z, format) << 8 : 0u) | (clearStencil ? stencil & 0xffu : 0u);
    // Kept bits are kept again: the fill is idempotent too.
    Rect parts[Surface::kWrittenRects];
    // The mask goes into the key's upper half because the value alone is ambiguous: clearing depth
    // and stencil with stencil 0 gives the same value as clearing depth only, yet the second must
    // keep the old stencil byte. Their masks, 0 and 0xff, keep the two keys apart.
    const int count = ClearedParts(depth, rect, (uint64_t{keep} << 32) | value, parts);
    // A stencil-only clear leaves depth as it was, so the depth bounds must not change either.
    if (clearDepth) {
        depth->GetDepthBounds().Cleared(
            static_cast<int>(depth->GetWidth()), static_cast<int>(depth->GetHeight()),
            RasterRect{rect.left, rect.top, rect.right, rect.bottom}, QuantiseDepth(z, format));
    }
    for (int part = 0; part < count; ++part) {
        const Rect& fill = parts[part];
        ForRows(raster, fill, [&](int32_t top, int32_t bottom) {
            // A fill that keeps bits has to read each word first, so it can't be streamed however
            // large it is. Only a clear that replaces all 32 bits, which is depth and stencil
            // together, takes the streaming path.
            if (!streamed || keep != 0) {
                FillWords(bits, pitch, top, bottom, fill.left, fill.right, keep, value);
                return;
            }
            StreamFillRows(bits, pitch, top, bottom, fill.left, fill.right, &value, 4);
        });
    }
    return true;
}

} // namespace

// Sizes the constant registers once: four components for each float or integer register and one
// for each boolean. SetConstants and GetConstants work out the number of registers from these
// sizes, so the vectors must not be resized later. No surfaces are made here; that is
// BuildSwapChain's work.
Device::Device(Adapter* adapter, const SwapSettings& settings)
    : m_adapter(adapter), m_settings(settings), m_rasterizer(std::make_unique<Rasterizer>()),
      m_vsConstF(size_t{kVertexFloatConstants} * 4), m_vsConstI(size_t{kIntConstants} * 4),
      m_vsConstB(kBoolConstants), m_psConstF(size_t{kPixelFloatConstants} * 4),
      m_psConstI(size_t{kIntConstants} * 4), m_psConstB(kBoolConstants) {
    // The device holds its own reference to the adapter until the end of the destructor, since the
    // fault plan and the format checks are read through it all along.
    m_adapter->AddRef();
    // ReserveDrawSlot returns an index into these arrays, so there must be exactly as many
    // pipelines as the rasteriser has queue slots. Each slot has its own pair so that setting up
    // one draw does not overwrite the shading of another that is still queued.
    static_assert(kDrawSlots == Rasterizer::kQueueSlots);
    for (int k = 0; k < kDrawSlots; ++k) {
        m_fixedFunction[k] = std::make_unique<FixedFunctionPipeline>();
        m_programs[k] = std::make_unique<ProgramPipeline>();
    }
    m_rasterizer->SetQueuedDraws(true);
}

// Waits for the queued draws and then gives up the textures held for them. It must run before
// surface memory is read or written outside the rasteriser, and before a count of live resources.
// The release comes after the wait because a queued draw may still sample those textures, and this
// may be their last reference.
void Device::FinishDrawing() const {
    m_rasterizer->Finish();
    // No draw reads the textures any more: the caller's releases take effect.
    for (std::vector<Resource*>& kept : m_slotTextures) {
        for (Resource* texture : kept) {
            texture->Release();
        }
        kept.clear();
    }
}

// Order matters here: the draws and the page warmer both work on surface memory, so both are
// stopped before any reference is dropped. The adapter goes last.
Device::~Device() {
    FinishDrawing();
    m_rasterizer->SetQueuedDraws(false);
    m_pageWarmer.Join();
    UnbindAll();
    // The swap chain's surfaces may still be held by the caller.
    for (Surface* own : {m_backBuffer, m_autoDepth}) {
        if (own != nullptr) {
            // A caller may hold a reference obtained from GetBackBuffer, so the surface can
            // survive this release. It is detached first so that it does not go on pointing at a
            // destroyed device.
            static_cast<Resource*>(own)->DetachDevice();
            own->Release();
        }
    }
    // Resources the caller still holds outlive the device; they only forget it.
    while (m_resources != nullptr) {
        // The head is moved on before the links are cleared, since the next pointer is needed to
        // continue. Only links and the device pointer are reset; no reference is released, as the
        // list doesn't own its members.
        Resource* resource = m_resources;
        m_resources = resource->m_next;
        resource->m_prev = nullptr;
        resource->m_next = nullptr;
        resource->m_listed = false;
        resource->DetachDevice();
    }
    m_adapter->Release();
}

// Puts the resource at the head of the device's list, in constant time and without taking a
// reference. The list lets the device find what its callers hold when it counts, loses contents or
// is destroyed. The swap chain's surfaces are not added by BuildSwapChain, so code that walks the
// list handles them separately.
void Device::Track(Resource* resource) {
    resource->m_listed = true;
    resource->m_prev = nullptr;
    resource->m_next = m_resources;
    if (m_resources != nullptr) {
        m_resources->m_prev = resource;
    }
    m_resources = resource;
}

// Unlinks from either end or the middle. With no previous entry the head moves on only if it is
// this resource; one that is not in the list has no links, so the call leaves the list as it is.
// Clearing the links at the end makes a second call harmless to its former neighbours.
void Device::Untrack(Resource* resource) {
    if (resource->m_prev != nullptr) {
        resource->m_prev->m_next = resource->m_next;
    } else if (m_resources == resource) {
        m_resources = resource->m_next;
    }
    if (resource->m_next != nullptr) {
        resource->m_next->m_prev = resource->m_prev;
    }
    resource->m_prev = nullptr;
    resource->m_next = nullptr;
    resource->m_listed = false;
}

// Gives the number of default-pool resources that the Create calls have listed. The back buffer
// and automatic depth surface are not among them, so a device whose caller has released everything
// counts 0 and passes the strict check in Reset.
uint32_t Device::CountDefaultPoolResources() const {
    FinishDrawing(); // textures kept for queued draws count only while they are drawn
    uint32_t count = 0;
    for (const Resource* resource = m_resources; resource != nullptr; resource = resource->m_next) {
        if (resource->GetPool() == Pool::Default) {
            ++count;
        }
    }
    return count;
}

// --- Swap chain, health and reset

Result Device::BuildSwapChain(const SwapSettings& requested) {
    // Everything is checked and allocated before the old chain is touched, so a failing call
    // leaves the present surfaces, bindings and states in use. The price is that both chains exist
    // together for a moment. Queued draws must already have ended, which Reset sees to.
    SwapSettings settings = requested;
    if (settings.multisampleType != 0) {
        return Result::InvalidCall; // multisampling is not offered
    }
    if (settings.backBufferFormat != Format::X8R8G8B8 &&
        settings.backBufferFormat != Format::A8R8G8B8) {
        return Result::InvalidCall;
    }
    if (m_adapter->IsFormatRefused(settings.backBufferFormat)) {
        return Result::NotAvailable;
    }
    // A size of 0 means the window's size, for each dimension on its own: a width of 0 and a
    // height of 600 take only the width from the window. This needs a window and windowed mode;
    // otherwise the 0 remains and CheckSize refuses it.
    if ((settings.width == 0 || settings.height == 0) && settings.window != nullptr &&
        settings.windowed) {
        int width = 0;
        int height = 0;
        SDL_GetWindowSize(settings.window, &width, &height);
        settings.width =
            settings.width == 0 ? static_cast<uint32_t>(std::max(width, 0)) : settings.width;
        settings.height =
            settings.height == 0 ? static_cast<uint32_t>(std::max(height, 0)) : settings.height;
    }
    // Run after the window's size has been filled in, so a minimised or empty window that reports
    // 0 is refused here and no surfaces of no size are made.
    const Result size = CheckSize(settings.width, settings.height);
    if (size != Result::Ok) {
        return size;
    }
    if (settings.autoDepthStencil) {
        // Two different answers: a format the rasteriser can't use for depth is a wrong call,
        // while a usable one that the adapter refuses is merely not available.
        if (ToDepthFormat(settings.autoDepthStencilFormat) == DepthFormat::None) {
            return Result::InvalidCall;
        }
        if (m_adapter->IsFormatRefused(settings.autoDepthStencilFormat)) {
            return Result::NotAvailable;
        }
    }
    Surface* back = Surface::Create(this, settings.backBufferFormat, settings.width,
                                    settings.height, Pool::Default, Usage::RenderTarget, false);
    Surface* depth = nullptr;
    if (back != nullptr && settings.autoDepthStencil) {
        depth = Surface::Create(this, settings.autoDepthStencilFormat, settings.width,
                                settings.height, Pool::Default, Usage::DepthStencil, false);
    }
    // The front buffer holds the last presented frame as packed 4-byte pixels without row padding:
    // 800 by 600 takes 1920000 bytes. It is given size 0 when the back buffer failed, so the check
    // below handles both failures together.
    ZeroedBytes front(back != nullptr ? size_t{settings.width} * settings.height * 4 : 0);
    // Any of the three allocations may have failed. The surfaces that were made are released here,
    // as nothing else refers to them yet.
    if (back == nullptr || (settings.autoDepthStencil && depth == nullptr) || front.empty()) {
        if (back != nullptr) {
            back->Release();
        }
        if (depth != nullptr) {
            depth->Release();
        }
        return Result::OutOfVideoMemory;
    }
    // The old swap chain's pages may still be coming in.
    m_pageWarmer.Join();
    // Drops every binding, including textures, buffers and shaders the caller had set, so they
    // must be bound again after a reset. The device's own references to the old surfaces are
    // separate and are released next.
    UnbindAll();
    if (m_backBuffer != nullptr) {
        m_backBuffer->Release();
    }
    if (m_autoDepth != nullptr) {
        m_autoDepth->Release();
    }
    m_backBuffer = back;
    m_autoDepth = depth;
    m_settings = settings;
    m_frontBuffer = std::move(front);
    // The first frame clears and presents these at once; their pages come in meanwhile.
    m_pageWarmer.Start(
        {{back->Bits(), back->ByteSize()},
         {depth != nullptr ? depth->Bits() : nullptr, depth != nullptr ? depth->ByteSize() : 0},
         {m_frontBuffer.data(), m_frontBuffer.size()}});
    // The binding takes a second reference of its own, beside the one in m_backBuffer.
    // SetRenderTarget can therefore bind something else without destroying the back buffer.
    Rebind(m_renderTarget, m_backBuffer);
    Rebind(m_depthStencil, m_autoDepth);
    // Must follow the new bindings and m_settings: the default viewport and scissor take the bound
    // target's size, and the default render states depend on whether there is an automatic depth
    // surface.
    ResetStatesToDefaults();
    m_presentsSinceReset = 0;
    m_inScene = false;
    return Result::Ok;
}

// Brings every state back to its starting value but leaves bindings alone, which is UnbindAll's
// part. The constants are filled with zeros and not resized, since their sizes define the valid
// register range.
void Device::ResetStatesToDefaults() {
    for (uint32_t state = 0; state < RenderState::Count; ++state) {
        m_renderStates[state] = DefaultRenderState(state, m_settings.autoDepthStencil);
    }
    for (uint32_t stage = 0; stage < kMaxTextureStages; ++stage) {
        for (uint32_t type = 0; type < StageState::Count; ++type) {
            m_stageStates[stage][type] = DefaultStageState(stage, type);
        }
        m_textureTransforms[stage] = Matrix{};
    }
    for (auto& sampler : m_samplerStates) {
        for (uint32_t type = 0; type < SamplerState::Count; ++type) {
            sampler[type] = DefaultSamplerState(type);
        }
    }
    for (Matrix& world : m_world) {
        world = Matrix{};
    }
    m_view = Matrix{};
    m_projection = Matrix{};
    // The three light arrays are parallel and must be emptied together. After this GetLight
    // refuses every index until a light is set again.
    m_lights.clear();
    m_lightEnabled.clear();
    m_lightSet.clear();
    m_material = Material{};
    std::fill(m_vsConstF.begin(), m_vsConstF.end(), 0.0f);
    std::fill(m_vsConstI.begin(), m_vsConstI.end(), 0);
    std::fill(m_vsConstB.begin(), m_vsConstB.end(), 0);
    std::fill(m_psConstF.begin(), m_psConstF.end(), 0.0f);
    std::fill(m_psConstI.begin(), m_psConstI.end(), 0);
    std::fill(m_psConstB.begin(), m_psConstB.end(), 0);
    // Without a render target the viewport and scissor become 0 by 0.
    const uint32_t width = m_renderTarget != nullptr ? m_renderTarget->GetWidth() : 0;
    const uint32_t height = m_renderTarget != nullptr ? m_renderTarget->GetHeight() : 0;
    m_viewport = Viewport{0, 0, width, height, 0.0f, 1.0f};
    m_scissor = Rect{0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
}

// Lets go of the references held by bindings only. The template argument is spelled out because a
// type can't be deduced from nullptr. m_backBuffer and m_autoDepth have references of their own
// and are not affected.
void Device::UnbindAll() {
    Rebind<Surface>(m_renderTarget, nullptr);
    Rebind<Surface>(m_depthStencil, nullptr);
    for (Resource*& texture : m_textures) {
        Rebind<Resource>(texture, nullptr);
    }
    for (Stream& stream : m_streams) {
        Rebind<VertexBuffer>(stream.buffer, nullptr);
        // Resets offset and stride too. It must come after the release: overwriting the pointer
        // first would lose the reference.
        stream = Stream{};
    }
    Rebind<IndexBuffer>(m_indices, nullptr);
    Rebind<VertexDeclaration>(m_declaration, nullptr);
    Rebind<ShaderProgram>(m_vertexShader, nullptr);
    Rebind<ShaderProgram>(m_pixelShader, nullptr);
}

// Default-pool contents do not survive a loss, while resources of other pools are passed over. The
// swap chain's surfaces are visited by hand because they are not in the list, and the depth
// surface may be absent.
void Device::DropDefaultPoolContents() {
    for (Resource* resource = m_resources; resource != nullptr; resource = resource->m_next) {
        if (resource->GetPool() == Pool::Default) {
            resource->DropContents();
        }
    }
    for (Resource* own :
         {static_cast<Resource*>(m_backBuffer), static_cast<Resource*>(m_autoDepth)}) {
        if (own != nullptr) {
            own->DropContents();
        }
    }
}

// Puts the device into the lost state. The call is logged even if the device is lost already, but
// it then changes nothing, so the countdown is not started again. Leaving the scene here means
// that no EndScene is needed before drawing can begin anew after a reset.
void Device::Lose() {
    m_log.Add("Lose()");
    if (m_lost) {
        return;
    }
    // Queued draws still write into the surfaces, so they must end before the contents are
    // dropped.
    FinishDrawing();
    m_lost = true;
    m_inScene = false;
    m_lostAnswersLeft = m_adapter->GetFaultPlan().lostAnswers;
    DropDefaultPoolContents();
}

// Scripted answers come first, one for each call, and a scripted Lost also really loses the
// device; other scripted answers leave its state alone. Once the script is used up, the true state
// is told. With lostAnswers at 2, a lost device answers Lost, Lost and then Resettable until Reset
// succeeds.
Health Device::TestCooperativeLevel() {
    const std::vector<Health>& scripted = m_adapter->GetFaultPlan().scriptedHealth;
    if (m_scriptedHealthNext < scripted.size()) {
        const Health answer = scripted[m_scriptedHealthNext++];
        if (answer == Health::Lost) {
            Lose();
        }
        return answer;
    }
    if (!m_lost) {
        return Health::Ok;
    }
    if (m_lostAnswersLeft > 0) {
        --m_lostAnswersLeft;
        return Health::Lost;
    }
    return Health::Resettable;
}

// Refuses while the lost answers have not run out, so the caller has to poll TestCooperativeLevel
// until it says Resettable. The strict check comes before the scripted failures, so a call refused
// for leftover resources does not use one of them up.
Result Device::Reset(const SwapSettings& settings) {
    m_log.Add("Reset(%u, %u)", settings.width, settings.height);
    if (m_lost && m_lostAnswersLeft > 0) {
        return Result::DeviceLost; // not ready yet
    }
    // The real platform refuses while the caller keeps default-pool objects; strict mode does
    // the same so that owners who ignore the loss message are caught in tests.
    if (m_strictReset && CountDefaultPoolResources() > 0) {
        return Result::InvalidCall;
    }
    FaultPlan& plan = m_adapter->GetFaultPlan();
    if (plan.failResets > 0) {
        --plan.failResets;
        // A scripted failure leaves the device lost but with no waiting left, so Reset can be
        // tried again at once. With failResets at 2, two calls fail here and the third goes on.
        m_lost = true;
        m_lostAnswersLeft = 0;
        return Result::DeviceLost;
    }
    // BuildSwapChain replaces surfaces that queued draws may still be writing to, and it does not
    // wait for them itself.
    FinishDrawing();
    const Result result = BuildSwapChain(settings);
    if (result != Result::Ok) {
        if (m_lost) {
            m_lostAnswersLeft = 0;
        }
        return result;
    }
    // Cleared only once the new chain stands; a failure above leaves a lost device lost.
    m_lost = false;
    return Result::Ok;
}

// Waits for the draws and counts the call; it does not free any storage.
void Device::EvictManagedResources() {
    m_log.Add("EvictManagedResources()");
    FinishDrawing();
    ++m_evictCount;
}

// --- Resources

Result Device::CheckSize(uint32_t width, uint32_t height) const {
    // A zero size is a mistake by the caller, while a size over the limit is something this device
    // can't offer, and the two get different answers. The limit comes from the fault plan and
    // applies to the swap chain and plain surfaces as much as to textures; a size equal to it is
    // accepted.
    if (width == 0 || height == 0) {
        return Result::InvalidCall;
    }
    const uint32_t limit = m_adapter->GetFaultPlan().maxTextureSize;
    return width > limit || height > limit ? Result::NotAvailable : Result::Ok;
}

// Ok also promises that FindFormatInfo knows the format. The create functions below rely on that
// when they use its result without a null check.
Result Device::CheckFormat(Format format) const {
    if (FindFormatInfo(format) == nullptr) {
        return Result::InvalidCall;
    }
    return m_adapter->IsFormatRefused(format) ? Result::NotAvailable : Result::Ok;
}

Result Device::CreateVertexBuffer(uint32_t length, uint32_t usage, Pool pool, VertexBuffer** out) {
    m_log.Add("CreateVertexBuffer(%u, 0x%x, %u)", length, usage, static_cast<uint32_t>(pool));
    if (out == nullptr) {
        return Result::InvalidCall;
    }
    *out = nullptr;
    // A dynamic buffer can't be managed, and buffers can't live in the scratch pool. out was set
    // to null before this, so every refusal from here on leaves the caller with null and not with
    // an old pointer.
    if (length == 0 || pool == Pool::Scratch ||
        ((usage & Usage::Dynamic) != 0 && pool == Pool::Managed)) {
        return Result::InvalidCall;
    }
    VertexBuffer* buffer = VertexBuffer::Create(this, length, usage, pool);
    if (buffer == nullptr) {
        return Result::OutOfVideoMemory;
    }
    // The list takes no reference, so the caller alone decides how long the buffer lives.
    Track(buffer);
    *out = buffer;
    return Result::Ok;
}

Result Device::CreateIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool,
                                 IndexBuffer** out) {
    m_log.Add("CreateIndexBuffer(%u, 0x%x, %u, %u)", length, usage, static_cast<uint32_t>(format),
              static_cast<uint32_t>(pool));
    if (out == nullptr) {
        return Result::InvalidCall;
    }
    *out = nullptr;
    // Only 16-bit indices are accepted. The draw calls depend on this: they step through the
    // buffer two bytes at a time.
    if (length == 0 || format != Format::Index16 || pool == Pool::Scratch ||
        ((usage & Usage::Dynamic) != 0 && pool == Pool::Managed)) {
        return Result::InvalidCall;
    }
    IndexBuffer* buffer = IndexBuffer::Create(this, length, usage, format, pool);
    if (buffer == nullptr) {
        return Result::OutOfVideoMemory;
    }
    Track(buffer);
    *out = buffer;
    return Result::Ok;
}

// The checks that plain and cube textures share. Unknown or refused formats and bad sizes are
// sorted out first, then combinations of usage and pool that contradict each other, and the
// adapter is asked last. A wrong call is thus reported as InvalidCall even where the adapter would
// refuse the format too.
Result Device::CheckTextureRequest(uint32_t width, uint32_t height, uint32_t usage, Format format,
                                   Pool pool, ResourceKind kind) const {
    Result result = CheckFormat(format);
    if (result == Result::Ok) {
        result = CheckSize(width, height);
    }
    if (result != Result::Ok) {
        return result;
    }
    // Depth is drawn into depth surfaces only; depth textures are not offered.
    if ((usage & Usage::DepthStencil) != 0 || FindFormatInfo(format)->depth ||
        ((usage & (Usage::RenderTarget | Usage::Dynamic)) != 0 && pool == Pool::Managed) ||
        ((usage & Usage::RenderTarget) != 0 && pool != Pool::Default) ||
        ((usage & Usage::AutoGenMipMap) != 0 && pool == Pool::SystemMem)) {
        return Result::InvalidCall;
    }
    if (m_adapter->CheckDeviceFormat(Format::X8R8G8B8, usage, kind, format) != Result::Ok) {
        return Result::NotAvailable;
    }
    return Result::Ok;
}

Result Device::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                             Format format, Pool pool, Texture** out) {
    m_log.Add("CreateTexture(%u, %u, %u, 0x%x, %u, %u)", width, height, levels, usage,
              static_cast<uint32_t>(format), static_cast<uint32_t>(pool));
    if (out == nullptr) {
        return Result::InvalidCall;
    }
    *out = nullptr;
    const Result result =
        CheckTextureRequest(width, height, usage, format, pool, ResourceKind::Texture);
    if (result != Result::Ok) {
        return result;
    }
    Texture* texture = Texture::Create(this, width, height, levels, usage, format, pool);
    if (texture == nullptr) {
        return Result::InvalidCall;
    }
    Track(texture);
    *out = texture;
    return Result::Ok;
}

Result Device::CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format,
                                 Pool pool, CubeTexture** out) {
    m_log.Add("CreateCubeTexture(%u, %u, 0x%x, %u, %u)", edge, levels, usage,
              static_cast<uint32_t>(format), static_cast<uint32_t>(pool));
    if (out == nullptr) {
        return Result::InvalidCall;
    }
    *out = nullptr;
    // A cube's faces are square, so the edge stands for both dimensions.
    const Result result =
        CheckTextureRequest(edge, edge, usage, format, pool, ResourceKind::CubeTexture);
    if (result != Result::Ok) {
        return result;
    }
    CubeTexture* cube = CubeTexture::Create(this, edge, levels, usage, format, pool);
    if (cube == nullptr) {
        return Result::InvalidCall;
    }
    Track(cube);
    *out = cube;
    return Result::Ok;
}

Result Device::CreateRenderTarget(uint32_t width, uint32_t height, Format format, bool lockable,
                                  Surface** out) {
    m_log.Add("CreateRenderTarget(%u, %u, %u)", width, height, static_cast<uint32_t>(format));
    if (out == nullptr) {
        return Result::InvalidCall;
    }
    *out = nullptr;
    Result result = CheckFormat(format);
    if (result == Result::Ok) {
        result = CheckSize(width, height);
    }
    if (result != Result::Ok) {
        return result;
    }
    // A format can be known and allowed and still be one the rasteriser can't draw into. Refusing
    // it here means it is reported at creation and not at the first draw.
    if (ToColourFormat(format) == ColourFormat::Unknown) {
        return Result::InvalidCall;
    }
    Surface* surface =
        Surface::Create(this, format, width, height, Pool::Default, Usage::RenderTarget, lockable);
    if (surface == nullptr) {
        return Result::OutOfVideoMemory;
    }
    Track(surface);
    *out = surface;
    return Result::Ok;
}

Result Device::CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format,
                                         Surface** out) {
    m_log.Add("CreateDepthStencilSurface(%u, %u, %u)", width, height,
              static_cast<uint32_t>(format));
    if (out == nullptr) {
        return Result::InvalidCall;
    }
    *out = nullptr;
    Result result = CheckFormat(format);
    if (result == Result::Ok) {
        result = CheckSize(width, height);
    }
    if (result != Result::Ok) {
        return result;
    }
    // Tells a depth format that exists but has no drawing support, answered with NotAvailable,
    // from a format that isn't for depth at all, answered with InvalidCall. info can't be null,
    // since CheckFormat has found the format already.
    if (ToDepthFormat(format) == DepthFormat::None) {
        const FormatInfo* info = FindFormatInfo(format);
        return info->depth ? Result::NotAvailable : Result::InvalidCall;
    }
    Surface* surface =
        Surface::Create(this, format, width, height, Pool::Default, Usage::DepthStencil, false);
    if (surface == nullptr) {
        return Result::OutOfVideoMemory;
    }
    Track(surface);
    *out = surface;
    return Result::Ok;
}

Result Device::CreateOffscreenPlainSurface(uint32_t width, uint32_t height, Format format,
                                           Pool pool, Surface** out) {
    m_log.Add("CreateOffscreenPlainSurface(%u, %u, %u, %u)", width, height,
              static_cast<uint32_t>(format), static_cast<uint32_t>(pool));
    if (out == nullptr) {
        return Result::InvalidCall;
    }
    *out = nullptr;
    Result result = CheckFormat(format);
    if (result == Result::Ok) {
        result = CheckSize(width, height);
    }
    if (result != Result::Ok) {
        return result;
    }
    // Depth formats and the managed pool are refused. With the system memory pool this makes the
    // kind of surface GetRenderTargetData can copy into.
    if (pool == Pool::Managed || FindFormatInfo(format)->depth) {
        return Result::InvalidCall;
    }
    Surface* surface = Surface::Create(this, format, width, height, pool, 0, true);
    if (surface == nullptr) {
        return Result::OutOfVideoMemory;
    }
    Track(surface);
    *out = surface;
    return Result::Ok;
}

Result Device::CreateVertexDeclaration(const VertexElement* elements, VertexDeclaration** out) {
    m_log.Add("CreateVertexDeclaration()");
    if (out == nullptr) {
        return Result::InvalidCall;
    }
    *out = VertexDeclaration::Create(elements);
    return *out != nullptr ? Result::Ok : Result::InvalidCall;
}

// The code is looked up among the registered programs once, at creation, and not at each draw.
// DrawFromStreams refuses to draw with a bound shader whose GetProgram gives null.
Result Device::CreateVertexShader(const void* code, size_t size, ShaderProgram** out) {
    m_log.Add("CreateVertexShader(%zu)", size);
    if (out == nullptr) {
        return Result::InvalidCall;
    }
    *out = ShaderProgram::Create(
        ProgramKind::Vertex, code, size,
        ShadingProgramRegistry::Get().FindByCode(static_cast<const uint8_t*>(code), size));
    return *out != nullptr ? Result::Ok : Result::InvalidCall;
}

Result Device::CreatePixelShader(const void* code, size_t size, ShaderProgram** out) {
    m_log.Add("CreatePixelShader(%zu)", size);
    if (out == nullptr) {
        return Result::InvalidCall;
    }
    *out = ShaderProgram::Create(
        ProgramKind::Pixel, code, size,
        ShadingProgramRegistry::Get().FindByCode(static_cast<const uint8_t*>(code), size));
    return *out != nullptr ? Result::Ok : Result::InvalidCall;
}

// Copies a render target into a system memory surface of the same format and size, with no
// conversion or scaling. Arguments are checked before the loss, so a wrong call gets InvalidCall
// even on a lost device.
Result Device::GetRenderTargetData(Surface* target, Surface* destination) {
    m_log.Add("GetRenderTargetData()");
    if (target == nullptr || destination == nullptr || target->GetDevice() != this ||
        destination->GetDevice() != this || (target->GetUsage() & Usage::RenderTarget) == 0 ||
        destination->GetPool() != Pool::SystemMem ||
        target->GetFormat() != destination->GetFormat() ||
        target->GetWidth() != destination->GetWidth() ||
        target->GetHeight() != destination->GetHeight() || destination->IsLocked()) {
        return Result::InvalidCall;
    }
    if (m_lost) {
        return Result::DeviceLost;
    }
    // Draws into the target may still be queued; without the wait the copy could catch it half
    // drawn.
    FinishDrawing();
    std::memcpy(destination->Bits(), target->Bits(), target->ByteSize());
    // The destination has been overwritten by something other than a clear, so what it remembers
    // of its last clear no longer describes its pixels. Left in place, that record could make a
    // later clear skip them.
    destination->ForgetClear();
    return Result::Ok;
}

// --- Targets

Result Device::GetBackBuffer(Surface** out) {
    if (out == nullptr) {
        return Result::InvalidCall;
    }
    // Callers read its pixels directly.
    FinishDrawing();
    *out = m_backBuffer;
    // The caller receives a reference of its own and must release it.
    if (m_backBuffer != nullptr) {
        m_backBuffer->AddRef();
    }
    return m_backBuffer != nullptr ? Result::Ok : Result::InvalidCall;
}

Result Device::SetRenderTarget(uint32_t index, Surface* target) {
    m_log.Add("SetRenderTarget(%u)", index);
    // One colour target: the game draws into one at a time.
    if (index != 0 || target == nullptr || target->GetDevice() != this ||
        (target->GetUsage() & Usage::RenderTarget) == 0 || target->IsDepth()) {
        return Result::InvalidCall;
    }
    // A target drawn into before may be read next: its draws end first.
    if (target != m_renderTarget) {
        FinishDrawing();
    }
    // The viewport and scissor are set again even when the target is the one already bound. A
    // caller who wants a smaller viewport must therefore set it after this call.
    Rebind(m_renderTarget, target);
    // A new target gets a viewport and scissor of its whole size, as on the real platform.
    m_viewport = Viewport{0, 0, target->GetWidth(), target->GetHeight(), 0.0f, 1.0f};
    m_scissor = Rect{0, 0, static_cast<int32_t>(target->GetWidth()),
                     static_cast<int32_t>(target->GetHeight())};
    return Result::Ok;
}

// Hands out a new reference that the caller must release. Only index 0 exists, and out is null
// whenever the answer is not Ok.
Result Device::GetRenderTarget(uint32_t index, Surface** out) {
    if (out == nullptr) {
        return Result::InvalidCall;
    }
    *out = nullptr;
    if (index != 0 || m_renderTarget == nullptr) {
        return Result::NotFound;
    }
    m_renderTarget->AddRef();
    *out = m_renderTarget;
    return Result::Ok;
}

// Null is accepted and unbinds the depth surface. Its size is not compared with the render target
// here, because either may be changed next; PrepareRasterizer compares them at each draw.
Result Device::SetDepthStencilSurface(Surface* depth) {
    m_log.Add("SetDepthStencilSurface(%s)", depth != nullptr ? "surface" : "none");
    if (depth != nullptr && (depth->GetDevice() != this || !depth->IsDepth() ||
                             (depth->GetUsage() & Usage::DepthStencil) == 0)) {
        return Result::InvalidCall;
    }
    // The surface being replaced may have draws queued against it, so they end before the device's
    // reference to it is dropped.
    if (depth != m_depthStencil) {
        FinishDrawing();
    }
    Rebind(m_depthStencil, depth);
    return Result::Ok;
}

Result Device::GetDepthStencilSurface(Surface** out) {
    if (out == nullptr) {
        return Result::InvalidCall;
    }
    *out = m_depthStencil;
    if (m_depthStencil == nullptr) {
        return Result::NotFound;
    }
    m_depthStencil->AddRef();
    return Result::Ok;
}

// --- States

Result Device::SetRenderState(uint32_t state, uint32_t value) {
    m_log.Add("SetRenderState(%u, 0x%x)", state, value);
    if (state >= RenderState::Count || !IsKnownRenderState(state)) {
        return Result::InvalidCall;
    }
    m_renderStates[state] = value;
    return Result::Ok;
}

// An unknown index gives 0, which can't be told from a state whose value is 0.
uint32_t Device::GetRenderState(uint32_t state) const {
    return state < RenderState::Count ? m_renderStates[state] : 0;
}

Result Device::SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) {
    m_log.Add("SetTextureStageState(%u, %u, 0x%x)", stage, type, value);
    if (stage >= kMaxTextureStages || type >= StageState::Count || !IsKnownStageState(type)) {
        return Result::InvalidCall;
    }
    m_stageStates[stage][type] = value;
    return Result::Ok;
}

uint32_t Device::GetTextureStageState(uint32_t stage, uint32_t type) const {
    return stage < kMaxTextureStages && type < StageState::Count ? m_stageStates[stage][type] : 0;
}

namespace {

// Slot of a sampler number, or -1.
int SamplerSlot(uint32_t sampler) {
    // Pixel samplers keep their numbers as slots. The displacement sampler takes the slot right
    // after them and the higher numbers follow in order, so two separate number ranges share one
    // array without a gap: the number DisplacementMapSampler + 1 becomes slot PixelSamplerCount +
    // 1.
    if (sampler < SamplerState::PixelSamplerCount) {
        return static_cast<int>(sampler);
    }
    if (sampler >= SamplerState::DisplacementMapSampler &&
        sampler < SamplerState::VertexSampler0 + SamplerState::VertexSamplerCount) {
        return static_cast<int>(SamplerState::PixelSamplerCount + sampler -
                                SamplerState::DisplacementMapSampler);
    }
    return -1;
}

} // namespace

Result Device::SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value) {
    m_log.Add("SetSamplerState(%u, %u, 0x%x)", sampler, type, value);
    const int slot = SamplerSlot(sampler);
    // Type 0 names no sampler state and is refused; the value itself is stored as it comes.
    if (slot < 0 || type == 0 || type >= SamplerState::Count) {
        return Result::InvalidCall;
    }
    m_samplerStates[slot][type] = value;
    return Result::Ok;
}

uint32_t Device::GetSamplerState(uint32_t sampler, uint32_t type) const {
    const int slot = SamplerSlot(sampler);
    return slot >= 0 && type < SamplerState::Count ? m_samplerStates[slot][type] : 0;
}

// Binds a texture without waiting for queued draws. That is possible because DrawFromStreams takes
// references for a queued draw's textures, so releasing the old binding here does not pull a
// texture away from under it.
Result Device::SetTexture(uint32_t sampler, Resource* texture) {
    m_log.Add("SetTexture(%u, %s)", sampler, texture != nullptr ? "texture" : "none");
    const int slot = SamplerSlot(sampler);
    if (slot < 0) {
        return Result::InvalidCall;
    }
    if (texture != nullptr &&
        (texture->GetDevice() != this || (texture->GetKind() != ResourceKind::Texture &&
                                          texture->GetKind() != ResourceKind::CubeTexture))) {
        return Result::InvalidCall;
    }
    Rebind(m_textures[slot], texture);
    return Result::Ok;
}

// Returns a borrowed pointer with no added reference, unlike GetRenderTarget. It stays good only
// as long as the binding or another reference holds the texture.
Resource* Device::GetTexture(uint32_t sampler) const {
    const int slot = SamplerSlot(sampler);
    return slot >= 0 ? m_textures[slot] : nullptr;
}

// Stores the matrix; the combined one is worked out at the next draw, so the order in which view,
// projection and world are set does not matter. Four world matrices can be stored, but m_wvp uses
// only the first.
Result Device::SetTransform(uint32_t state, const Matrix& matrix) {
    m_log.Add("SetTransform(%u)", state);
    if (state == TransformState::View) {
        m_view = matrix;
    } else if (state == TransformState::Projection) {
        m_projection = matrix;
    } else if (state >= TransformState::Texture0 &&
               state < TransformState::Texture0 + kMaxTextureStages) {
        m_textureTransforms[state - TransformState::Texture0] = matrix;
    } else if (state >= TransformState::World && state < TransformState::World + 4) {
        m_world[state - TransformState::World] = matrix;
    } else {
        return Result::InvalidCall;
    }
    return Result::Ok;
}

// Takes the same state ranges as SetTransform, and the two must be kept alike. out is left
// untouched when the state is unknown.
Result Device::GetTransform(uint32_t state, Matrix& out) const {
    if (state == TransformState::View) {
        out = m_view;
    } else if (state == TransformState::Projection) {
        out = m_projection;
    } else if (state >= TransformState::Texture0 &&
               state < TransformState::Texture0 + kMaxTextureStages) {
        out = m_textureTransforms[state - TransformState::Texture0];
    } else if (state >= TransformState::World && state < TransformState::World + 4) {
        out = m_world[state - TransformState::World];
    } else {
        return Result::InvalidCall;
    }
    return Result::Ok;
}

Result Device::SetLight(uint32_t index, const Light& light) {
    m_log.Add("SetLight(%u, %u)", index, light.type);
    // The range test is written as a negation so that NaN, for which every comparison is false, is
    // refused along with negative numbers.
    if (index >= kMaxLights || light.type < LightType::Point ||
        light.type > LightType::Directional || !(light.range >= 0.0f)) {
        return Result::InvalidCall;
    }
    // The three arrays grow together so that one index is valid in all of them. Setting light 5
    // first gives them 6 entries, of which 0 to 4 stay marked as not set and are refused by
    // GetLight.
    if (index >= m_lights.size()) {
        m_lights.resize(index + 1);
        m_lightEnabled.resize(index + 1, 0);
        m_lightSet.resize(index + 1, 0);
    }
    m_lights[index] = light;
    m_lightSet[index] = 1;
    return Result::Ok;
}

Result Device::GetLight(uint32_t index, Light& out) const {
    if (index >= m_lights.size() || m_lightSet[index] == 0) {
        return Result::InvalidCall;
    }
    out = m_lights[index];
    return Result::Ok;
}

Result Device::LightEnable(uint32_t index, bool enable) {
    m_log.Add("LightEnable(%u, %d)", index, enable ? 1 : 0);
    // Checked here as well as in SetLight, because the enable flag is written by index below.
    if (index >= kMaxLights) {
        return Result::InvalidCall;
    }
    if (index >= m_lights.size() || m_lightSet[index] == 0) {
        // Enabling a light never set gives the documented default: white, pointing down +z.
        Light light;
        light.type = LightType::Directional;
        light.diffuse = ColorValue{1.0f, 1.0f, 1.0f, 0.0f};
        light.direction = Vec3{0.0f, 0.0f, 1.0f};
        // Going through SetLight grows the arrays and marks the light as set, and it also adds a
        // SetLight line to the call log. This happens when a light never set is disabled, too.
        SetLight(index, light);
    }
    m_lightEnabled[index] = enable ? 1 : 0;
    return Result::Ok;
}

// An index beyond the arrays is a light nobody has touched, so it counts as disabled.
bool Device::IsLightEnabled(uint32_t index) const {
    return index < m_lightEnabled.size() && m_lightEnabled[index] != 0;
}

Result Device::SetMaterial(const Material& material) {
    m_log.Add("SetMaterial()");
    m_material = material;
    return Result::Ok;
}

// Null goes back to the fixed-function vertex work. A program of the wrong kind is refused and the
// present binding stays.
Result Device::SetVertexShader(ShaderProgram* program) {
    m_log.Add("SetVertexShader(%s)", program != nullptr ? "program" : "none");
    if (program != nullptr && program->GetKind() != ProgramKind::Vertex) {
        return Result::InvalidCall;
    }
    Rebind(m_vertexShader, program);
    return Result::Ok;
}

// Null goes back to the fixed-function stages for pixel colours.
Result Device::SetPixelShader(ShaderProgram* program) {
    m_log.Add("SetPixelShader(%s)", program != nullptr ? "program" : "none");
    if (program != nullptr && program->GetKind() != ProgramKind::Pixel) {
        return Result::InvalidCall;
    }
    Rebind(m_pixelShader, program);
    return Result::Ok;
}

namespace {

// Copies whole registers into a constant file, where width is the number of components in a
// register: 4 for floats and integers, 1 for booleans. Either all of the values are written or
// none.
template <typename T>
Result SetConstants(std::vector<T>& registers, uint32_t width, uint32_t start, const T* values,
                    uint32_t count) {
    // Start and count are added in 64 bits, so a start near the 32-bit limit can't wrap round and
    // pass. With 1024 floats there are 256 registers: start 250 with count 6 is accepted, with
    // count 7 refused.
    const uint64_t slots = registers.size() / width;
    if (values == nullptr || uint64_t{start} + count > slots) {
        return Result::InvalidCall;
    }
    std::copy(values, values + size_t{count} * width, registers.begin() + size_t{start} * width);
    return Result::Ok;
}

// The reading side of SetConstants, with the same limits; out must have room for count times width
// values and is not written on refusal.
template <typename T>
Result GetConstants(const std::vector<T>& registers, uint32_t width, uint32_t start, T* out,
                    uint32_t count) {
    const uint64_t slots = registers.size() / width;
    if (out == nullptr || uint64_t{start} + count > slots) {
        return Result::InvalidCall;
    }
    std::copy(registers.begin() + size_t{start} * width,
              registers.begin() + (size_t{start} + count) * width, out);
    return Result::Ok;
}

} // namespace

Result Device::SetVertexShaderConstantF(uint32_t start, const float* values, uint32_t count4) {
    m_log.Add("SetVertexShaderConstantF(%u, %u)", start, count4);
    return SetConstants(m_vsConstF, 4, start, values, count4);
}

Result Device::GetVertexShaderConstantF(uint32_t start, float* out, uint32_t count4) const {
    return GetConstants(m_vsConstF, 4, start, out, count4);
}

Result Device::SetVertexShaderConstantI(uint32_t start, const int32_t* values, uint32_t count4) {
    m_log.Add("SetVertexShaderConstantI(%u, %u)", start, count4);
    return SetConstants(m_vsConstI, 4, start, values, count4);
}

// Booleans take one value per register, so here count is a number of values and not of groups of
// four.
Result Device::SetVertexShaderConstantB(uint32_t start, const int32_t* values, uint32_t count) {
    m_log.Add("SetVertexShaderConstantB(%u, %u)", start, count);
    return SetConstants(m_vsConstB, 1, start, values, count);
}

Result Device::SetPixelShaderConstantF(uint32_t start, const float* values, uint32_t count4) {
    m_log.Add("SetPixelShaderConstantF(%u, %u)", start, count4);
    return SetConstants(m_psConstF, 4, start, values, count4);
}

Result Device::GetPixelShaderConstantF(uint32_t start, float* out, uint32_t count4) const {
    return GetConstants(m_psConstF, 4, start, out, count4);
}

Result Device::SetPixelShaderConstantI(uint32_t start, const int32_t* values, uint32_t count4) {
    m_log.Add("SetPixelShaderConstantI(%u, %u)", start, count4);
    return SetConstants(m_psConstI, 4, start, values, count4);
}

Result Device::SetPixelShaderConstantB(uint32_t start, const int32_t* values, uint32_t count) {
    m_log.Add("SetPixelShaderConstantB(%u, %u)", start, count);
    return SetConstants(m_psConstB, 1, start, values, count);
}

// --- Geometry bindings

Result Device::SetVertexDeclaration(VertexDeclaration* declaration) {
    m_log.Add("SetVertexDeclaration(%s)", declaration != nullptr ? "declaration" : "none");
    Rebind(m_declaration, declaration);
    return Result::Ok;
}

Result Device::SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset,
                               uint32_t stride) {
    m_log.Add("SetStreamSource(%u, %u, %u)", stream, offset, stride);
    // An offset equal to the buffer's length is accepted here although nothing can be read from
    // it. Whether the vertices fit is known only at the draw, which checks stride, extent and
    // count together.
    if (stream >= kMaxStreams ||
        (buffer != nullptr && (buffer->GetDevice() != this || offset > buffer->GetLength()))) {
        return Result::InvalidCall;
    }
    Rebind(m_streams[stream].buffer, buffer);
    // Unbinding also zeroes the offset and stride, so nothing of the old binding is left in the
    // slot.
    m_streams[stream].offset = buffer != nullptr ? offset : 0;
    m_streams[stream].stride = buffer != nullptr ? stride : 0;
    return Result::Ok;
}

Result Device::SetIndices(IndexBuffer* buffer) {
    m_log.Add("SetIndices(%s)", buffer != nullptr ? "buffer" : "none");
    if (buffer != nullptr && buffer->GetDevice() != this) {
        return Result::InvalidCall;
    }
    Rebind(m_indices, buffer);
    return Result::Ok;
}

// --- Frame

Result Device::SetViewport(const Viewport& viewport) {
    m_log.Add("SetViewport(%u, %u, %u, %u)", viewport.x, viewport.y, viewport.width,
              viewport.height);
    // The viewport must lie wholly inside the present target, and the sums are made in 64 bits so
    // that a huge x can't wrap round to a small number. The rectangle Clear builds from it relies
    // on these bounds.
    if (m_renderTarget == nullptr || viewport.width == 0 || viewport.height == 0 ||
        uint64_t{viewport.x} + viewport.width > m_renderTarget->GetWidth() ||
        uint64_t{viewport.y} + viewport.height > m_renderTarget->GetHeight() ||
        !IsFiniteViewport(viewport)) {
        return Result::InvalidCall;
    }
    m_viewport = viewport;
    return Result::Ok;
}

Result Device::SetScissorRect(const Rect& rect) {
    m_log.Add("SetScissorRect(%d, %d, %d, %d)", rect.left, rect.top, rect.right, rect.bottom);
    // An inverted rectangle is refused, an empty one accepted: with the scissor test on, it makes
    // a clear do nothing. The rectangle may reach past the target, since its users clip it.
    if (rect.left > rect.right || rect.top > rect.bottom) {
        return Result::InvalidCall;
    }
    m_scissor = rect;
    return Result::Ok;
}

// Opens the span in which draws are accepted. Scenes don't nest, so a second call before EndScene
// is refused and the first scene stays open.
Result Device::BeginScene() {
    m_log.Add("BeginScene()");
    if (m_inScene) {
        return Result::InvalidCall;
    }
    m_inScene = true;
    return Result::Ok;
}

Result Device::EndScene() {
    m_log.Add("EndScene()");
    if (!m_inScene) {
        return Result::InvalidCall;
    }
    m_inScene = false;
    return Result::Ok;
}

Result Device::Clear(uint32_t rectCount, const Rect* rects, uint32_t flags, uint32_t colour,
                     float z, uint32_t stencil) {
    m_log.Add("Clear(%u, 0x%x, 0x%08x, 0x%08x, %u)", rectCount, flags, colour, FloatBits(z),
              stencil);
    // A clear writes to the surfaces from here and not through the draw queue. The page warmer
    // must therefore be done with their memory and earlier draws must have landed, or they could
    // paint over the clear.
    m_pageWarmer.Join();
    FinishDrawing();
    const uint32_t known = ClearFlag::Target | ClearFlag::ZBuffer | ClearFlag::Stencil;
    if (flags == 0 || (flags & ~known) != 0 || m_renderTarget == nullptr) {
        return Result::InvalidCall;
    }
    // Null means that no depth surface is bound, or one whose format is unknown; either refuses a
    // depth or stencil clear.
    const FormatInfo* depthInfo =
        m_depthStencil != nullptr ? FindFormatInfo(m_depthStencil->GetFormat()) : nullptr;
    if ((flags & (ClearFlag::ZBuffer | ClearFlag::Stencil)) != 0 && depthInfo == nullptr) {
        return Result::InvalidCall;
    }
    if ((flags & ClearFlag::Stencil) != 0 && !depthInfo->stencil) {
        return Result::InvalidCall;
    }
    // The negated test refuses NaN as well as values outside 0 to 1.
    if ((flags & ClearFlag::ZBuffer) != 0 && !(z >= 0.0f && z <= 1.0f)) {
        return Result::InvalidCall;
    }
    if (m_lost) {
        return Result::Ok; // skipped, as the real platform does while lost
    }
    if (rectCount == 0 && rects != nullptr) {
        return Result::Ok; // an empty list clears nothing
    }
    // What can be cleared at most: the viewport, cut down by the scissor when its test is on. Each
    // rectangle of the list is clipped to this below.
    Rect area{static_cast<int32_t>(m_viewport.x), static_cast<int32_t>(m_viewport.y),
              static_cast<int32_t>(m_viewport.x + m_viewport.width),
              static_cast<int32_t>(m_viewport.y + m_viewport.height)};
    if (m_renderStates[RenderState::ScissorTestEnable] != 0 && !Intersect(area, m_scissor, area)) {
        return Result::Ok;
    }
    // Without a list the whole viewport is cleared, whatever the count says.
    const Rect whole{0, 0, 0x7fffffff, 0x7fffffff};
    const uint32_t count = rects == nullptr ? 1 : rectCount;
    const Rect* list = rects == nullptr ? &whole : rects;

    uint8_t pixel[8];
    // Packs the colour once for all rectangles. A size of 0 means the format can't be packed, and
    // the colour part is then skipped for every rectangle.
    const uint32_t pixelBytes = PackColour(m_renderTarget->GetFormat(), colour, pixel);
    const Rect targetBounds{0, 0, static_cast<int32_t>(m_renderTarget->GetWidth()),
                            static_cast<int32_t>(m_renderTarget->GetHeight())};
    // Needed for the last resort below: ClearDepthStencil is given no surface, so it depends on
    // the depth target set here.
    if ((flags & (ClearFlag::ZBuffer | ClearFlag::Stencil)) != 0) {
        DepthTarget depth;
        depth.bits = m_depthStencil->Bits();
        depth.pitch = static_cast<int>(m_depthStencil->GetPitch());
        depth.width = static_cast<int>(m_depthStencil->GetWidth());
        depth.height = static_cast<int>(m_depthStencil->GetHeight());
        depth.format = ToDepthFormat(m_depthStencil->GetFormat());
        depth.bounds = &m_depthStencil->GetDepthBounds();
        m_rasterizer->SetDepthTarget(depth);
    }
    for (uint32_t i = 0; i < count; ++i) {
        Rect clipped;
        // The target's own size is applied as well as the area. A rectangle with nothing left is
        // skipped and the rest of the list still counts.
        if (!Intersect(list[i], area, clipped) || !Intersect(clipped, targetBounds, clipped)) {
            continue;
        }
        Rect parts[Surface::kWrittenRects];
        const uint64_t key = ColourClearKey(pixel, pixelBytes);
        // Asked before ClearedParts, because that call records the new clear and the answer would
        // then describe this clear and not the one before.
        const bool followed = m_renderTarget->KnowsClear(key);
        const int partCount = (flags & ClearFlag::Target) != 0 && pixelBytes != 0
                                  ? ClearedParts(m_renderTarget, clipped, key, parts)
                                  : 0;
        // A large target cleared whole, as a shadow map is every frame: the rasteriser clears
        // it with the draws that follow, only where they or the clear changed.
        bool deferred = false;
        // Only 4-byte pixels qualify, as DeferClear takes the colour as one 32-bit word. A 2048 by
        // 2048 target of that size holds 16 MiB and passes the limit.
        if ((flags & ClearFlag::Target) != 0 && pixelBytes == 4 &&
            CoversWhole(*m_renderTarget, clipped) &&
            m_renderTarget->ByteSize() >= kStreamedClearBytes) {
            RasterRect rasterParts[Surface::kWrittenRects];
            for (int part = 0; part < partCount; ++part) {
                rasterParts[part] = RasterRect{parts[part].left, parts[part].top, parts[part].right,
                                               parts[part].bottom};
            }
            uint32_t pixelWord = 0;
            std::memcpy(&pixelWord, pixel, sizeof pixelWord);
            // Both steps must succeed. If the rasteriser turns down the target or the deferral,
            // deferred stays false and the parts are filled below as usual.
            deferred = m_rasterizer->SetColourTarget(ColourTargetOf(*m_renderTarget)) &&
                       m_rasterizer->DeferClear(rasterParts, partCount, pixelWord, followed);
        }
        if (!deferred && (flags & ClearFlag::Target) != 0) {
            // The target is about to be changed outside the rasteriser, so anything it has kept
            // about these pixels from an earlier frame no longer holds.
            m_rasterizer->ForgetKeptFrame(m_renderTarget->Bits());
        }
        for (int part = 0; part < (deferred ? 0 : partCount); ++part) {
            const Rect& fill = parts[part];
            const uint32_t pitch = m_renderTarget->GetPitch();
            // Points at the first pixel of the part, so the rows below are found relative to
            // fill.top and not to the top of the surface.
            uint8_t* firstRow =
                m_renderTarget->Bits() + size_t{pitch} * fill.top + size_t{pixelBytes} * fill.left;
            const size_t rowBytes = size_t{pixelBytes} * (fill.right - fill.left);
            // One row by pixels, the rest copied from it.
            for (size_t offset = 0; offset < rowBytes; offset += pixelBytes) {
                std::memcpy(firstRow + offset, pixel, pixelBytes);
            }
            const Rect rest{fill.left, fill.top + 1, fill.right, fill.bottom};
            // StreamFill takes only pixels of 1, 2, 4 or 8 bytes; other sizes are copied from the
            // first row whatever the size of the part.
            const bool streamed =
                (pixelBytes & (pixelBytes - 1)) == 0 && pixelBytes <= 8 &&
                size_t{pitch} * static_cast<size_t>(fill.bottom - fill.top) >= kStreamedClearBytes;
            // A part one row high is already finished.
            if (rest.top < rest.bottom) {
                ForRows(*m_rasterizer, rest, [&](int32_t top, int32_t bottom) {
                    for (int32_t y = top; y < bottom; ++y) {
                        uint8_t* row = firstRow + size_t{pitch} * (y - fill.top);
                        if (streamed) {
                            StreamFill(row, rowBytes, pixel, pixelBytes);
                        } else {
                            std::memcpy(row, firstRow, rowBytes);
                        }
                    }
                    // Each range fences its own streaming stores, as a fence on the calling thread
                    // would not order those made by another.
                    if (streamed) {
                        _mm_sfence();
                    }
                });
            }
        }
        if ((flags & (ClearFlag::ZBuffer | ClearFlag::Stencil)) != 0) {
            Rect depthClipped;
            const Rect depthBounds{0, 0, static_cast<int32_t>(m_depthStencil->GetWidth()),
                                   static_cast<int32_t>(m_depthStencil->GetHeight())};
            // The depth surface may be smaller than the colour target, so the rectangle is clipped
            // again to its size.
            if (Intersect(clipped, depthBounds, depthClipped) &&
                !FillDepth(*m_rasterizer, m_depthStencil, depthClipped, flags, z, stencil)) {
                // The rasteriser writes these pixels without the surface's clear record being
                // updated, so the record is dropped and the next whole clear fills everything.
                m_depthStencil->ForgetClear();
                m_rasterizer->ClearDepthStencil(RasterRect{depthClipped.left, depthClipped.top,
                                                           depthClipped.right, depthClipped.bottom},
                                                (flags & ClearFlag::ZBuffer) != 0, z,
                                                (flags & ClearFlag::Stencil) != 0, stencil);
            }
        }
    }
    if ((flags & ClearFlag::Target) != 0 && m_renderTarget != nullptr) {
        static_cast<Resource*>(m_renderTarget)->SetContentsLost(false);
    }
    return Result::Ok;
}

Result Device::Present(const Rect* source, const Rect* destination) {
    // The back buffer is read here directly, so its pages must be in and its draws finished.
    m_pageWarmer.Join();
    FinishDrawing();
    if (source != nullptr) {
        m_log.Add("Present(%d, %d, %d, %d)", source->left, source->top, source->right,
                  source->bottom);
    } else {
        m_log.Add("Present()");
    }
    // The frame must be closed with EndScene first. Once the arguments prove sound, a lost device
    // shows nothing and says so.
    if (m_inScene || m_backBuffer == nullptr) {
        return Result::InvalidCall;
    }
    if (m_lost) {
        return Result::DeviceLost;
    }
    const int32_t width = static_cast<int32_t>(m_backBuffer->GetWidth());
    const int32_t height = static_cast<int32_t>(m_backBuffer->GetHeight());
    const Rect full{0, 0, width, height};
    const Rect from = source != nullptr ? *source : full;
    const Rect to = destination != nullptr ? *destination : full;
    // The source must lie inside the back buffer, as it is read without further clipping. The
    // destination only has to be non-empty; it is clipped to the frame later.
    if (from.left < 0 || from.top < 0 || from.left >= from.right || from.top >= from.bottom ||
        from.right > width || from.bottom > height || to.left >= to.right || to.top >= to.bottom) {
        return Result::InvalidCall;
    }
    // Scripted loss, counted from the last reset. With loseAtPresent at 3, two presents succeed
    // and the third loses the device without showing a frame. Presents refused above are not
    // counted, and 0 turns this off.
    const uint32_t loseAt = m_adapter->GetFaultPlan().loseAtPresent;
    ++m_presentsSinceReset;
    if (loseAt != 0 && m_presentsSinceReset == loseAt) {
        Lose();
        return Result::DeviceLost;
    }
    // The window's own pixels take the frame in the same pass when they match it row for row;
    // otherwise SDL scales the presented frame into them afterwards.
    SDL_Surface* windowSurface =
        m_settings.window != nullptr ? SDL_GetWindowSurface(m_settings.window) : nullptr;
    uint8_t* windowPixels = nullptr;
    int windowPitch = 0;
    bool windowLocked = false;
    // The frame can go straight into the window only if the sizes agree and its pixels have the
    // same 4-byte layout. The lock is tried last, so it is taken only when it will be used; if it
    // fails, windowPixels stays null and the scaled path is used.
    if (windowSurface != nullptr && windowSurface->w == width && windowSurface->h == height &&
        (windowSurface->format->format == SDL_PIXELFORMAT_RGB888 ||
         windowSurface->format->format == SDL_PIXELFORMAT_ARGB8888) &&
        (!SDL_MUSTLOCK(windowSurface) || SDL_LockSurface(windowSurface) == 0)) {
        windowLocked = SDL_MUSTLOCK(windowSurface);
        windowPixels = static_cast<uint8_t*>(windowSurface->pixels);
        windowPitch = windowSurface->pitch;
    }
    // The destination may reach past the frame; only what lands on it is drawn.
    Rect visible;
    // The destination's edges come from the caller unbounded, so their difference is taken in 64
    // bits. The source's edges were checked against the frame above, so theirs fits in 32.
    const int64_t fromWidth = from.right - from.left;
    const int64_t fromHeight = from.bottom - from.top;
    const int64_t toWidth = int64_t{to.right} - to.left;
    const int64_t toHeight = int64_t{to.bottom} - to.top;
    // Or'ed into every pixel. For X8R8G8B8 it sets the top byte to 0xff; for A8R8G8B8 it is 0 and
    // the stored alpha goes through.
    const uint32_t opaqueBits = m_backBuffer->GetFormat() == Format::X8R8G8B8 ? 0xff000000u : 0u;
    const bool copiedWhole = Intersect(to, full, visible);
    if (copiedWhole) {
        const uint8_t* back = m_backBuffer->Bits();
        const uint32_t pitch = m_backBuffer->GetPitch();
        uint8_t* front = m_frontBuffer.data();
        // Rows are independent: the raster threads share them, as they share a clear's.
        ForRows(*m_rasterizer, visible, [&](int32_t top, int32_t bottom) {
            for (int32_t y = top; y < bottom; ++y) {
                // Picks the source row whose centre is nearest, in whole numbers. Halving 600 rows
                // to 300, row 0 reads (1 * 600) / 600 = 1 and row 299 reads (599 * 600) / 600 =
                // 599. The doubled row plus one is always below 2 * toHeight, so the result stays
                // inside the source.
                const int64_t sy =
                    from.top + ((2 * (y - int64_t{to.top}) + 1) * fromHeight) / (2 * toHeight);
                const uint8_t* row = back + size_t{pitch} * static_cast<size_t>(sy);
                // The front buffer's rows are packed, so a row starts at y times the width, with
                // no pitch.
                uint8_t* target = front + (size_t{static_cast<uint32_t>(y)} * width +
                                           static_cast<size_t>(visible.left)) *
                                              4;
                const size_t count = static_cast<size_t>(visible.right - visible.left);
                if (fromWidth == toWidth) {
                    // Column for column: the row copied with the unused byte set, four
                    // pixels at a time.
                    const uint8_t* sourceRow = row + (from.left + (visible.left - to.left)) * 4;
                    const __m128i opaque = _mm_set1_epi32(static_cast<int>(opaqueBits));
                    size_t i = 0;
                    // Takes blocks of four and leaves up to three pixels to the loop below: a row
                    // of 10 gives two blocks and two single pixels. The unaligned forms are used
                    // because the rows may start at any pixel.
                    for (; i + 4 <= count; i += 4) {
                        const __m128i pixels =
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(sourceRow + i * 4));
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + i * 4),
                                         _mm_or_si128(pixels, opaque));
                    }
                    for (; i < count; ++i) {
                        uint32_t word;
                        std::memcpy(&word, sourceRow + i * 4, 4);
                        word |= opaqueBits;
                        std::memcpy(target + i * 4, &word, 4);
                    }
                } else {
                    for (size_t i = 0; i < count; ++i) {
                        const int64_t x = visible.left + static_cast<int64_t>(i);
                        // Nearest source column by pixel centres.
                        const int64_t sx =
                            from.left + ((2 * (x - to.left) + 1) * fromWidth) / (2 * toWidth);
                        uint32_t word;
                        std::memcpy(&word, row + sx * 4, 4);
                        // The unused byte of X8R8G8B8 shows opaque.
                        word |= opaqueBits;
                        std::memcpy(target + i * 4, &word, 4);
                    }
                }
                // Copies the row just finished, with its opaque bits set. Rows belong to one
                // thread each in the window's surface too.
                if (windowPixels != nullptr) {
                    std::memcpy(windowPixels +
                                    size_t{static_cast<uint32_t>(windowPitch)} *
                                        static_cast<size_t>(y) +
                                    static_cast<size_t>(visible.left) * 4,
                                target, count * 4);
                }
            }
        });
    }
    // Counted only for a frame that was really presented, not for refused calls or a loss.
    ++m_presentCount;
    if (windowSurface != nullptr) {
        if (windowPixels != nullptr) {
            // Rows outside the destination still show the frame as presented.
            if (!copiedWhole || visible.left != 0 || visible.top != 0 || visible.right != width ||
                visible.bottom != height) {
                // When the destination did not cover the frame, the window still lacks the rest.
                // The whole front buffer is copied, which also brings the areas left from earlier
                // presents.
                for (int32_t y = 0; y < height; ++y) {
                    std::memcpy(windowPixels + size_t{static_cast<uint32_t>(windowPitch)} *
                                                   static_cast<size_t>(y),
                                m_frontBuffer.data() + size_t{static_cast<uint32_t>(y)} * width * 4,
                                size_t{static_cast<uint32_t>(width)} * 4);
                }
            }
            // Unlocked before the update, since SDL doesn't allow a locked surface to be used that
            // way.
            if (windowLocked) {
                SDL_UnlockSurface(windowSurface);
            }
            SDL_UpdateWindowSurface(m_settings.window);
        } else {
            // The SDL surface only borrows the front buffer's memory, so freeing it leaves the
            // pixels alone.
            SDL_Surface* frame = SDL_CreateRGBSurfaceWithFormatFrom(
                m_frontBuffer.data(), width, height, 32, width * 4, SDL_PIXELFORMAT_ARGB8888);
            if (frame != nullptr) {
                // SDL gives a surface with an alpha channel blending by default; without this,
                // pixels with low alpha would mix with what the window showed before.
                SDL_SetSurfaceBlendMode(frame, SDL_BLENDMODE_NONE);
                SDL_BlitScaled(frame, nullptr, windowSurface, nullptr);
                SDL_UpdateWindowSurface(m_settings.window);
                SDL_FreeSurface(frame);
            }
        }
    }
    return Result::Ok;
}

// Writes the front buffer, so it shows the last presented frame and not the draws made since. The
// size comes from m_settings, which BuildSwapChain sets together with that buffer.
bool Device::SavePresentedFrame(const char* path) const {
    return WritePngBgra(path, m_frontBuffer.data(), m_settings.width, m_settings.height,
                        m_settings.width * 4, false);
}

// --- Draws

bool Device::PrepareRasterizer(uint32_t hasMask, uint32_t texCoordMask) {
    // Translates the device's states into the rasteriser's for one draw. It fails only when the
    // rasteriser can't take the target's format; the states themselves can't fail, as bad values
    // fall back to a default.
    m_pageWarmer.Join();
    if (!m_rasterizer->SetColourTarget(ColourTargetOf(*m_renderTarget))) {
        return false;
    }
    const uint32_t* rs = m_renderStates;
    PipelineState state;
    const bool depthOn = rs[RenderState::ZEnable] != ZBufferType::False;
    const bool stencilOn = rs[RenderState::StencilEnable] != 0;
    DepthTarget depth;
    // The stencil test runs with the depth test off too, so either binds the surface.
    if ((depthOn || stencilOn) && m_depthStencil != nullptr &&
        m_depthStencil->GetWidth() >= m_renderTarget->GetWidth() &&
        m_depthStencil->GetHeight() >= m_renderTarget->GetHeight()) {
        depth.bits = m_depthStencil->Bits();
        depth.pitch = static_cast<int>(m_depthStencil->GetPitch());
        depth.width = static_cast<int>(m_depthStencil->GetWidth());
        depth.height = static_cast<int>(m_depthStencil->GetHeight());
        depth.format = ToDepthFormat(m_depthStencil->GetFormat());
        depth.bounds = &m_depthStencil->GetDepthBounds();
    }
    // Set even when no depth surface qualified: the empty target replaces the one of an earlier
    // draw. A depth surface smaller than the colour target in either direction is left out, since
    // pixels beyond its edge would have no depth.
    m_rasterizer->SetDepthTarget(depth);
    // Without a usable surface, the depth and stencil tests are both switched off, whatever the
    // states say, and the draw goes on.
    const bool haveDepth = depth.format != DepthFormat::None;
    state.depthEnable = depthOn && haveDepth;
    state.depthWrite = rs[RenderState::ZWriteEnable] != 0;
    state.depthFunc = Decode(rs[RenderState::ZFunc], 1, 8, CompareFunc::LessEqual);
    // The bias is a float stored as its bits in a 32-bit state: 0x3f800000 reads as 1.0.
    state.depthBias = BitsToFloat(rs[RenderState::DepthBias]);
    state.slopeScaleDepthBias = BitsToFloat(rs[RenderState::SlopeScaleDepthBias]);
    state.stencilEnable = stencilOn && haveDepth;
    state.twoSidedStencil = rs[RenderState::TwoSidedStencilMode] != 0;
    state.stencilFront.fail = Decode(rs[RenderState::StencilFail], 1, 8, StencilOp::Keep);
    state.stencilFront.depthFail = Decode(rs[RenderState::StencilZFail], 1, 8, StencilOp::Keep);
    state.stencilFront.pass = Decode(rs[RenderState::StencilPass], 1, 8, StencilOp::Keep);
    state.stencilFront.func = Decode(rs[RenderState::StencilFunc], 1, 8, CompareFunc::Always);
    state.stencilBack.fail = Decode(rs[RenderState::CcwStencilFail], 1, 8, StencilOp::Keep);
    state.stencilBack.depthFail = Decode(rs[RenderState::CcwStencilZFail], 1, 8, StencilOp::Keep);
    state.stencilBack.pass = Decode(rs[RenderState::CcwStencilPass], 1, 8, StencilOp::Keep);
    state.stencilBack.func = Decode(rs[RenderState::CcwStencilFunc], 1, 8, CompareFunc::Always);
    state.stencilRef = rs[RenderState::StencilRef];
    state.stencilMask = rs[RenderState::StencilMask];
    state.stencilWriteMask = rs[RenderState::StencilWriteMask];
    state.alphaTestEnable = rs[RenderState::AlphaTestEnable] != 0;
    state.alphaFunc = Decode(rs[RenderState::AlphaFunc], 1, 8, CompareFunc::Always);
    state.alphaRef = rs[RenderState::AlphaRef] & 0xffu;
    state.blendEnable = rs[RenderState::AlphaBlendEnable] != 0;
    // Out-of-range factors fall back to One for the source and Zero for the destination, which
    // with Add simply replaces the target's colour.
    state.srcBlend = Decode(rs[RenderState::SrcBlend], 1, 15, BlendFactor::One);
    state.destBlend = Decode(rs[RenderState::DestBlend], 1, 15, BlendFactor::Zero);
    state.blendOp = Decode(rs[RenderState::BlendOp], 1, 5, BlendOp::Add);
    state.separateAlphaBlend = rs[RenderState::SeparateAlphaBlendEnable] != 0;
    state.srcBlendAlpha = Decode(rs[RenderState::SrcBlendAlpha], 1, 15, BlendFactor::One);
    state.destBlendAlpha = Decode(rs[RenderState::DestBlendAlpha], 1, 15, BlendFactor::Zero);
    state.blendOpAlpha = Decode(rs[RenderState::BlendOpAlpha], 1, 5, BlendOp::Add);
    state.blendFactor = rs[RenderState::BlendFactor];
    state.colourWriteMask = rs[RenderState::ColorWriteEnable] & kWriteAll;
    state.cull = Decode(rs[RenderState::CullMode], 1, 3, CullMode::CounterClockwise);
    state.fill = Decode(rs[RenderState::FillMode], 1, 3, FillMode::Solid);
    state.shade = Decode(rs[RenderState::ShadeMode], 1, 3, ShadeMode::Gouraud);
    state.scissorEnable = rs[RenderState::ScissorTestEnable] != 0;
    state.scissor = RasterRect{m_scissor.left, m_scissor.top, m_scissor.right, m_scissor.bottom};
    state.lastPixel = rs[RenderState::LastPixel] != 0;
    // Attributes are counted as floats from the start, so the highest coordinate set in use
    // decides. A mask of 5, sets 0 and 2, gives kAttrTexCoord0 + 12 and carries set 1 along
    // unused. Fog needs the full count. DrawFromStreams later replaces this with the count its
    // shading asks for.
    int attributes = kAttrSpecular + 4;
    for (uint32_t set = 0; set < kMaxTexCoords; ++set) {
        if ((texCoordMask & (1u << set)) != 0) {
            attributes = kAttrTexCoord0 + 4 * static_cast<int>(set + 1);
        }
    }
    if ((hasMask & VertexHas::Fog) != 0) {
        attributes = kMaxAttributes;
    }
    state.attributeCount = attributes;
    m_rasterizer->SetState(state);
    RasterViewport viewport;
    viewport.x = static_cast<int>(m_viewport.x);
    viewport.y = static_cast<int>(m_viewport.y);
    viewport.width = static_cast<int>(m_viewport.width);
    viewport.height = static_cast<int>(m_viewport.height);
    viewport.minZ = m_viewport.minZ;
    viewport.maxZ = m_viewport.maxZ;
    m_rasterizer->SetViewport(viewport);
    return true;
}

// The fixed-function vertex work before lighting and stages: position, colours and the attributes
// in use. It only reads the device, and writes only to out, so several threads can run it for
// different vertices. m_wvp must have been set for this draw.
void Device::TransformVertex(const FetchedVertex& in, bool pretransformed, int attributeCount,
                             RasterVertex& out) const {
    if (pretransformed) {
        // Such a vertex is already in screen space, so all four components go through unchanged.
        std::memcpy(out.position, in.position, sizeof out.position);
    } else {
        // Row vectors, as the game's matrices are written: clip = p * world * view * proj.
        const float x = in.position[0];
        const float y = in.position[1];
        const float z = in.position[2];
        for (int column = 0; column < 4; ++column) {
            out.position[column] = x * m_wvp.m[0][column] + y * m_wvp.m[1][column] +
                                   z * m_wvp.m[2][column] + m_wvp.m[3][column];
        }
    }
    std::memcpy(out.attributes + kAttrDiffuse, in.diffuse, sizeof in.diffuse);
    std::memcpy(out.attributes + kAttrSpecular, in.specular, sizeof in.specular);
    // Only the coordinate sets and fog the draw interpolates: writing all of them to every
    // vertex of a big draw costs more than the rest of the vertex's work.
    const int all = static_cast<int>(4 * kMaxTexCoords);
    // The number of coordinate floats wanted: a count of kAttrTexCoord0 + 8 copies two sets, or 32
    // bytes. It is capped at the size of all sets because a count that includes fog reaches beyond
    // them, and it may be 0 or less when no set is used.
    const int floats = attributeCount - kAttrTexCoord0;
    if (floats > 0) {
        std::memcpy(out.attributes + kAttrTexCoord0, in.texCoord,
                    sizeof(float) * static_cast<size_t>(floats < all ? floats : all));
    }
    if (attributeCount > kAttrFog) {
        out.attributes[kAttrFog] = in.fog;
    }
}

// The common path of all four draw calls, which have checked the arguments and the memory ranges.
// Each base already points at the draw's first vertex, with null for a stream the declaration
// doesn't read; indices, if given, count from that vertex and are below vertexCount. A null
// indices pointer means the vertices are used in order.
Result Device::DrawFromStreams(PrimitiveType type, const uint8_t* const streamBase[],
                               const uint32_t strides[], uint32_t vertexCount,
                               const uint16_t* indices, uint32_t indexCount) {
    const uint32_t has = m_declaration->GetHasMask();
    const bool pretransformed = (has & VertexHas::PositionT) != 0;
    // A declaration without any position can't be placed on the screen.
    if ((has & (VertexHas::Position | VertexHas::PositionT)) == 0) {
        return Result::InvalidCall;
    }
    if (!PrepareRasterizer(has, m_declaration->GetTexCoordMask())) {
        return Result::InvalidCall;
    }
    // A bound program whose code names no registered program cannot draw.
    const ShadingProgram* vertexProgram = nullptr;
    const ShadingProgram* pixelProgram = nullptr;
    // Vertices that are already transformed bypass the vertex program, even when one is bound.
    if (m_vertexShader != nullptr && !pretransformed) {
        vertexProgram = m_vertexShader->GetProgram();
        if (vertexProgram == nullptr) {
            return Result::InvalidCall;
        }
    }
    if (m_pixelShader != nullptr) {
        pixelProgram = m_pixelShader->GetProgram();
        if (pixelProgram == nullptr) {
            return Result::InvalidCall;
        }
    }
    // The slot's shading and textures stay as set here until its draw is done, whatever the
    // caller changes meanwhile.
    const int slot = m_rasterizer->ReserveDrawSlot();
    FixedFunctionPipeline& fixed = *m_fixedFunction[slot];
    ProgramPipeline& programs = *m_programs[slot];
    std::vector<Resource*>& kept = m_slotTextures[slot];
    // The slot's previous draw no longer needs these textures, so their references are dropped
    // before the slot is filled again.
    for (Resource* texture : kept) {
        texture->Release();
    }
    kept.clear();
    // References are needed only when the draw may outlive this call: the caller could otherwise
    // release a bound texture while it is being sampled. Every bound texture is kept, whether or
    // not the shading reads it.
    if (m_rasterizer->IsQueueing()) {
        for (Resource* texture : m_textures) {
            if (texture != nullptr) {
                texture->AddRef();
                kept.push_back(texture);
            }
        }
    }
    // Combined once for the draw, so TransformVertex does one matrix product per vertex and not
    // three.
    m_wvp = Multiply(Multiply(m_world[0], m_view), m_projection);
    // The shading decides which attributes vary and fills them; the rasteriser calls it back
    // for every pixel's colour. Programs may read and write any attribute.
    PipelineState state = m_rasterizer->GetState();
    // Starts from the state PrepareRasterizer has set and changes only the attribute count. A
    // vertex or pixel program raises it to the maximum.
    state.attributeCount = fixed.Begin(*this, *m_declaration, pretransformed);
    programs.Begin(*this, vertexProgram, pixelProgram, fixed);
    if (vertexProgram != nullptr || pixelProgram != nullptr) {
        state.attributeCount = kMaxAttributes;
    }
    m_rasterizer->SetState(state);
    if (pixelProgram != nullptr) {
        m_rasterizer->SetPixelColour(&ProgramPipeline::ShadePixel, &programs);
    } else {
        m_rasterizer->SetPixelColour(&FixedFunctionPipeline::ShadePixel, &fixed);
    }
    TexturedSpan span;
    const bool spans = pixelProgram == nullptr && fixed.GetTexturedSpan(span);
    // The rasteriser keeps its settings from draw to draw, so each shortcut is set every time,
    // with null or false where it doesn't apply. One left over from an earlier draw would colour
    // this one wrongly.
    m_rasterizer->SetTexturedSpan(spans ? &span : nullptr);
    m_rasterizer->SetDiffuseOnly(pixelProgram == nullptr && fixed.ShadesDiffuseOnly());
    float constant[4];
    // Both branches make the same four settings, for the same reason. A setting added to one of
    // them needs its counterpart in the other.
    if (pixelProgram != nullptr) {
        m_rasterizer->SetSpanColour(programs.GetSpanColour(), &programs,
                                    programs.SpanColourMipMapped());
        DiffuseForm form;
        const bool formed = programs.GetDiffuseForm(form);
        m_rasterizer->SetDiffuseForm(formed ? &form : nullptr);
        // A mask of 0xf says that all four channels are constant, so one colour serves the whole
        // draw.
        m_rasterizer->SetConstantColour(formed && form.constantChannels == 0xfu ? form.constant
                                                                                : nullptr);
        m_rasterizer->SetKeepsEveryPixel(programs.KeepsEveryPixel());
    } else {
        m_rasterizer->SetSpanColour(fixed.GetSpanColour(), &fixed, fixed.SpanColourMipMapped());
        m_rasterizer->SetConstantColour(fixed.GetConstantColour(constant) ? constant : nullptr);
        m_rasterizer->SetDiffuseForm(nullptr);
        m_rasterizer->SetKeepsEveryPixel(true); // the stages never discard; the alpha test does
    }
    m_rasterVertices.resize(vertexCount);
    // Lists the streams in use once, so the loop over the vertices doesn't test every stream for
    // every vertex.
    uint32_t used[kMaxStreams];
    uint32_t usedCount = 0;
    for (uint32_t s = 0; s < kMaxStreams; ++s) {
        if (streamBase[s] != nullptr) {
            used[usedCount++] = s;
        }
    }
    // Turns vertices first to last, last excluded, into raster vertices. The pointers and the
    // fetched vertex are local to each call and every vertex writes only its own element, so
    // ranges can run on different threads.
    const auto process = [&](uint32_t first, uint32_t last) {
        const uint8_t* vertexStart[kMaxStreams] = {};
        FetchedVertex fetched; // the defaults, for what the declaration does not read
        for (uint32_t v = first; v < last; ++v) {
            for (uint32_t i = 0; i < usedCount; ++i) {
                const uint32_t s = used[i];
                // The index is widened before the multiplication, as the product can pass 32 bits.
                // A stride of 0 makes every vertex read the same bytes.
                vertexStart[s] = streamBase[s] + size_t{v} * strides[s];
            }
            m_declaration->Fetch(vertexStart, fetched);
            if (vertexProgram != nullptr) {
                programs.ProcessVertex(fetched, m_rasterVertices[v]);
            } else {
                TransformVertex(fetched, pretransformed, state.attributeCount, m_rasterVertices[v]);
                fixed.ProcessVertex(fetched, m_rasterVertices[v]);
            }
        }
    };
    // Each vertex is its own: the fixed-function work of a big draw spreads over the
    // rasteriser's threads, and an unindexed draw's is done by the thread that sets up the
    // primitives using it, just before.
    const Rasterizer::VertexPrepare prepare = process;
    // Vertex programs are always run on this thread in one go; only fixed-function vertices are
    // spread. Unindexed ones are not touched here at all: they are handed to Draw as the prepare
    // callback.
    const bool spread = vertexProgram == nullptr;
    if (!spread) {
        process(0, vertexCount);
    } else if (indices != nullptr && m_rasterizer->IsQueueing()) {
        // The queue's threads are drawing earlier draws meanwhile.
        process(0, vertexCount);
    } else if (indices != nullptr) {
        // Shared out in ranges of 1024, so 5000 vertices make five, the last with 904.
        m_rasterizer->ForRanges(vertexCount, kVerticesPerRange, prepare);
    }
    // Tells the rasteriser whether positions still need clipping and projection or are screen
    // coordinates already.
    const VertexSpace space = pretransformed ? VertexSpace::Screen : VertexSpace::Clip;
    const bool drawn = indices != nullptr
                           ? m_rasterizer->DrawIndexed(type, m_rasterVertices.data(), vertexCount,
                                                       indices, indexCount, space)
                           : m_rasterizer->Draw(type, m_rasterVertices.data(), vertexCount, space,
                                                spread ? &prepare : nullptr);
    // Only the area the draw may have touched is marked, so that a later whole clear to the same
    // value has just that to fill again.
    const RasterRect bounds = m_rasterizer->TakeDrawnBounds();
    const Rect written{bounds.left, bounds.top, bounds.right, bounds.bottom};
    m_renderTarget->MarkWritten(written);
    // Only a draw that may store depth or stencil leaves the surface to clear again.
    const bool depthStored = m_renderStates[RenderState::ZEnable] != ZBufferType::False &&
                             m_renderStates[RenderState::ZWriteEnable] != 0;
    if (m_depthStencil != nullptr &&
        (depthStored || m_renderStates[RenderState::StencilEnable] != 0)) {
        m_depthStencil->MarkWritten(written);
    }
    if (m_renderTarget != nullptr) {
        static_cast<Resource*>(m_renderTarget)->SetContentsLost(false);
    }
    return drawn ? Result::Ok : Result::InvalidCall;
}

Result Device::DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) {
    m_log.Add("DrawPrimitive(%u, %u, %u)", static_cast<uint32_t>(type), startVertex,
              primitiveCount);
    // Checked before the loss and the empty count, so a wrong call is refused on a lost device
    // too.
    if (!ValidDraw(type, primitiveCount) || m_declaration == nullptr || !m_inScene ||
        m_renderTarget == nullptr) {
        return Result::InvalidCall;
    }
    if (m_lost || primitiveCount == 0) {
        return Result::Ok;
    }
    // At least 1 from here on, since a count of 0 has returned; the range check below subtracts 1
    // from it.
    const uint32_t vertexCount = VerticesFor(type, primitiveCount);
    const uint8_t* bases[kMaxStreams] = {};
    uint32_t strides[kMaxStreams] = {};
    for (uint32_t s = 0; s < kMaxStreams; ++s) {
        const uint32_t extent = m_declaration->GetStreamExtent(s);
        // An extent of 0 means the declaration reads nothing from this stream. Its base stays
        // null, which DrawFromStreams takes as unused, and it needs no buffer.
        if (extent == 0) {
            continue;
        }
        const Stream& stream = m_streams[s];
        if (stream.buffer == nullptr) {
            return Result::InvalidCall;
        }
        // The last vertex must end inside the buffer.
        const uint64_t end = uint64_t{stream.offset} +
                             (uint64_t{startVertex} + vertexCount - 1) * stream.stride + extent;
        if (end > stream.buffer->GetLength()) {
            return Result::InvalidCall;
        }
        // The base moves on to startVertex, so the vertices are numbered from 0 afterwards.
        bases[s] = stream.buffer->Bytes() + stream.offset + uint64_t{startVertex} * stream.stride;
        strides[s] = stream.stride;
    }
    return DrawFromStreams(type, bases, strides, vertexCount, nullptr, 0);
}

Result Device::DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t minIndex,
                                    uint32_t vertexCount, uint32_t startIndex,
                                    uint32_t primitiveCount) {
    m_log.Add("DrawIndexedPrimitive(%u, %d, %u, %u, %u, %u)", static_cast<uint32_t>(type),
              baseVertex, minIndex, vertexCount, startIndex, primitiveCount);
    if (!ValidDraw(type, primitiveCount) || m_declaration == nullptr || m_indices == nullptr ||
        !m_inScene || m_renderTarget == nullptr || vertexCount == 0 ||
        vertexCount > kMaxIndexedVertices) {
        return Result::InvalidCall;
    }
    if (m_lost || primitiveCount == 0) {
        return Result::Ok;
    }
    const uint32_t indexCount = VerticesFor(type, primitiveCount);
    // Half the buffer's length is the number of 16-bit indices it holds. The check covers all that
    // the loop below reads.
    if (uint64_t{startIndex} + indexCount > m_indices->GetLength() / 2) {
        return Result::InvalidCall;
    }
    // baseVertex may be negative as long as the first vertex is not. With baseVertex 100, minIndex
    // 4 and 8 vertices, indices 4 to 11 are accepted, become 0 to 7, and the vertices are read
    // from number 104 on.
    const int64_t firstVertex = int64_t{baseVertex} + minIndex;
    if (firstVertex < 0) {
        return Result::InvalidCall;
    }
    // Every index must name one of the vertices the call gave; one past them refuses the draw.
    m_rebasedIndices.resize(indexCount);
    const uint8_t* indexBytes = m_indices->Bytes() + size_t{startIndex} * 2;
    for (uint32_t i = 0; i < indexCount; ++i) {
        uint16_t index = 0;
        std::memcpy(&index, indexBytes + size_t{i} * 2, 2);
        // The first test keeps the subtraction in the second from wrapping below zero. Together
        // they make sure that each rebased index is below vertexCount, the size of the raster
        // vertex array.
        if (index < minIndex || index - minIndex >= vertexCount) {
            return Result::InvalidCall;
        }
        m_rebasedIndices[i] = static_cast<uint16_t>(index - minIndex);
    }
    const uint8_t* bases[kMaxStreams] = {};
    uint32_t strides[kMaxStreams] = {};
    for (uint32_t s = 0; s < kMaxStreams; ++s) {
        const uint32_t extent = m_declaration->GetStreamExtent(s);
        if (extent == 0) {
            continue;
        }
        const Stream& stream = m_streams[s];
        if (stream.buffer == nullptr) {
            return Result::InvalidCall;
        }
        // Where the first vertex used begins. The end is then checked as for an unindexed draw,
        // with the extent in place of the last stride.
        const uint64_t start = uint64_t{stream.offset} + uint64_t(firstVertex) * stream.stride;
        const uint64_t end = start + (uint64_t{vertexCount} - 1) * stream.stride + extent;
        if (end > stream.buffer->GetLength()) {
            return Result::InvalidCall;
        }
        bases[s] = stream.buffer->Bytes() + start;
        strides[s] = stream.stride;
    }
    return DrawFromStreams(type, bases, strides, vertexCount, m_rebasedIndices.data(), indexCount);
}

Result Device::DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertices,
                               uint32_t stride) {
    m_log.Add("DrawPrimitiveUP(%u, %u, %u)", static_cast<uint32_t>(type), primitiveCount, stride);
    if (!ValidDraw(type, primitiveCount) || m_declaration == nullptr || vertices == nullptr ||
        stride == 0 || !m_inScene || m_renderTarget == nullptr) {
        return Result::InvalidCall;
    }
    // User memory feeds stream 0 only; its extent must fit the stride.
    for (uint32_t s = 1; s < kMaxStreams; ++s) {
        if (m_declaration->GetStreamExtent(s) != 0) {
            return Result::InvalidCall;
        }
    }
    // Vertices in the caller's memory have no known length, so the range can't be checked. What
    // can be is that one vertex does not read into the next, or past the last.
    if (m_declaration->GetStreamExtent(0) > stride) {
        return Result::InvalidCall;
    }
    Result result = Result::Ok;
    // A lost device or an empty draw skips the drawing but still reaches the unbinding below.
    if (!m_lost && primitiveCount != 0) {
        const uint8_t* bases[kMaxStreams] = {static_cast<const uint8_t*>(vertices)};
        uint32_t strides[kMaxStreams] = {stride};
        result =
            DrawFromStreams(type, bases, strides, VerticesFor(type, primitiveCount), nullptr, 0);
    }
    // A draw from user memory leaves stream 0 unbound, whether or not it succeeded, so the caller
    // must set its buffer again. Calls refused by the checks above leave the binding alone. The
    // call also adds a SetStreamSource line to the log.
    SetStreamSource(0, nullptr, 0, 0);
    return result;
}

Result Device::DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minIndex, uint32_t vertexCount,
                                      uint32_t primitiveCount, const void* indices,
                                      Format indexFormat, const void* vertices, uint32_t stride) {
    m_log.Add("DrawIndexedPrimitiveUP(%u, %u, %u, %u, %u)", static_cast<uint32_t>(type), minIndex,
              vertexCount, primitiveCount, stride);
    if (!ValidDraw(type, primitiveCount) || m_declaration == nullptr || vertices == nullptr ||
        indices == nullptr || indexFormat != Format::Index16 || stride == 0 || vertexCount == 0 ||
        vertexCount > kMaxIndexedVertices || !m_inScene || m_renderTarget == nullptr) {
        return Result::InvalidCall;
    }
    // As with DrawPrimitiveUP, only stream 0 has memory behind it.
    for (uint32_t s = 1; s < kMaxStreams; ++s) {
        if (m_declaration->GetStreamExtent(s) != 0) {
            return Result::InvalidCall;
        }
    }
    if (m_declaration->GetStreamExtent(0) > stride) {
        return Result::InvalidCall;
    }
    Result result = Result::Ok;
    if (!m_lost && primitiveCount != 0) {
        const uint32_t indexCount = VerticesFor(type, primitiveCount);
        m_rebasedIndices.resize(indexCount);
        const uint8_t* indexBytes = static_cast<const uint8_t*>(indices);
        // A bad index ends the loop and does not return, since the bindings must still be reset at
        // the end.
        for (uint32_t i = 0; i < indexCount && result == Result::Ok; ++i) {
            uint16_t index = 0;
            std::memcpy(&index, indexBytes + size_t{i} * 2, 2);
            if (index < minIndex || index - minIndex >= vertexCount) {
                result = Result::InvalidCall;
            }
            m_rebasedIndices[i] = static_cast<uint16_t>(index - minIndex);
        }
        if (result == Result::Ok) {
            // The vertices start at minIndex, to match the indices that were reduced by it: with
            // minIndex 4 and a stride of 32, the base lies 128 bytes in.
            const uint8_t* bases[kMaxStreams] = {static_cast<const uint8_t*>(vertices) +
                                                 size_t{minIndex} * stride};
            uint32_t strides[kMaxStreams] = {stride};
            result = DrawFromStreams(type, bases, strides, vertexCount, m_rebasedIndices.data(),
                                     indexCount);
        }
    }
    // Both the stream and the index buffer are unbound, after success and after a bad index alike.
    SetStreamSource(0, nullptr, 0, 0);
    SetIndices(nullptr);
    return result;
}

} // namespace amv::gpu
