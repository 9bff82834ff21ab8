// Painting a generated texture: a colour fill of a 1024 x 1024 coat against memset of the same
// bytes, the floor any fill can reach.

#include "render/ral/IRALTexture.h"
#include "render/scene/ProceduralTexture.h"
#include "render/texgen/TextureGenOp.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Both benchmarks take their buffer size and byte count from this side, so their rates stay
// comparable: 1024 x 1024 x 4 is 4,194,304 bytes an iteration.
constexpr uint32_t kSide = 1024;

// Texels in memory, as a locked device texture hands them out.
class MemoryTexture final : public IRALTexture {
public:
    // The size_t operand widens the whole product, so on a 64-bit build a large width times height
    // does not wrap in 32 bits.
    explicit MemoryTexture(const RALTextureDesc& desc)
        : m_desc(desc), m_bytes(size_t{desc.width} * desc.height * 4) {}
    bool Create(IRALDevice* /*device*/, const RALTextureDesc& /*desc*/) override { return true; }
    bool Recreate(IRALDevice* /*device*/, const RALTextureDesc& /*desc*/) override { return true; }
    bool ConvertFormat(IRALDevice* /*device*/, const RALTextureDesc& /*desc*/) override {
        return false;
    }
    // Rows follow each other without padding, so the pitch is the width times 4, here 4096. Level
    // and mode are ignored, as there is just one block.
    void* Lock(int32_t* pitch, uint32_t /*level*/, uint32_t /*mode*/) override {
        *pitch = static_cast<int32_t>(m_desc.width * 4);
        return m_bytes.data();
    }
    void Unlock() override {}
    bool Save(const char* /*path*/) override { return false; }
    const RALTextureDesc& GetDesc() const override { return m_desc; }

private:
    RALTextureDesc m_desc;
    std::vector<uint8_t> m_bytes;
};

KRIntrusivePointer<ProceduralTexture> Coat() {
    RALTextureDesc desc;
    desc.width = kSide;
    desc.height = kSide;
    desc.levels = 1;
    desc.format = RALFormat::A8R8G8B8;
    return KRIntrusivePointer<ProceduralTexture>(new ProceduralTexture(
        UnicodeStringToken(u"_proceduraltexture_"), nullptr, new MemoryTexture(desc), desc));
}

void BM_ColorFill(benchmark::State& state) {
    KRIntrusivePointer<ProceduralTexture> coat = Coat();
    ColorFillOp fill;
    fill.SetColor({0.8f, 0.5f, 0.2f, 1.0f});
    int32_t pitch = 0;
    // Locked once, before the loop, so that only Apply is timed.
    auto* data = static_cast<uint8_t*>(coat->Lock(0, &pitch));
    for (auto _ : state) {
        benchmark::DoNotOptimize(fill.Apply(data, pitch, *coat));
        // Makes the compiler treat the texels as read, so it cannot drop a fill that the next one
        // overwrites.
        benchmark::ClobberMemory();
    }
    coat->Unlock();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSide * kSide * 4);
}
BENCHMARK(BM_ColorFill);

void BM_MemsetFloor(benchmark::State& state) {
    // Zeroing the vector touches its pages before the timing starts, so memset does not pay for
    // their first use.
    std::vector<uint8_t> bytes(size_t{kSide} * kSide * 4);
    for (auto _ : state) {
        std::memset(bytes.data(), 0x7f, bytes.size());
        benchmark::DoNotOptimize(bytes.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSide * kSide * 4);
}
BENCHMARK(BM_MemsetFloor);

} // namespace

BENCHMARK_MAIN();
