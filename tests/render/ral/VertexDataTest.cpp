/*
 * Checks vertex descriptions, shared vertex formats, vertex and index buffers and the mesh buffers
 * that combine them, on a headless device with its call log on. The tests go through the RAL
 * interfaces and cast to the D3D classes where they need to see the converted elements or the
 * native buffer. A description collects elements and becomes usable after Create; a buffer object
 * likewise has no storage until one of its create calls succeeds. Mesh buffers take a finished
 * description and bind it together with both buffers.
 */
#include "RalDeviceSupport.h"

#include "platform/gpu/Buffer.h"
#include "render/ral/IRALBuffers.h"
#include "render/ral/RALMeshBuffers.h"
#include "render/ral/d3d/RALBuffersD3D.h"
#include "render/ral/d3d/RALVertexDescriptionD3D.h"
#include "render/util/VertexElement.h"
#include "render/util/VertexFormat.h"

#include <gmock/gmock.h>

#include <cstring>

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

class VertexDataTest : public RalDeviceTest {
protected:
    void SetUp() override {
        RalDeviceTest::SetUp();
        ASSERT_EQ(Open(), RALStatus::Ok);
        Log().Enable(true);
    }
};

TEST_F(VertexDataTest, DescriptionsConvertTypesAndSemantics) {
    std::unique_ptr<IRALVertexDescription> description(m_device->CreateVertexDescription());
    auto* d3d = static_cast<RALVertexDescriptionD3D*>(description.get());
    EXPECT_GE(d3d->GetElements().capacity(), 17u);
    description->AddElement(0, 0, VertexElementType::Float3, 0, VertexSemantic::Position);
    description->AddElement(0, 12, VertexElementType::ByteColor, 0, VertexSemantic::Color1);
    // Texture coordinate semantics follow one another, so TexCoord0 + 3 converts to the usage
    // TexCoord with index 3, just as Color1 becomes Color with index 1.
    description->AddElement(1, 0, VertexElementType::Float2, 0, VertexSemantic::TexCoord0 + 3);
    ASSERT_TRUE(description->Create(m_device.get()));
    EXPECT_TRUE(description->Apply(m_device.get()));
    const auto& elements = d3d->GetElements();
    // Three elements were added; Create leaves an end element behind them, known by its stream
    // 0xff.
    ASSERT_EQ(elements.size(), 4u);
    EXPECT_EQ(elements[1].type, amv::gpu::DeclType::Color);
    EXPECT_EQ(elements[1].usage, amv::gpu::DeclUsage::Color);
    EXPECT_EQ(elements[1].usageIndex, 1);
    EXPECT_EQ(elements[2].stream, 1);
    EXPECT_EQ(elements[2].usage, amv::gpu::DeclUsage::TexCoord);
    EXPECT_EQ(elements[2].usageIndex, 3);
    EXPECT_EQ(elements[3].stream, 0xff);

    // A type the device cannot read: an unused element, no declaration, never applied.
    description->Clear();
    description->AddElement(0, 0, VertexElementType::Byte3, 0, VertexSemantic::Normal);
    EXPECT_EQ(d3d->GetElements()[0].type, amv::gpu::DeclType::Unused);
    EXPECT_FALSE(description->Create(m_device.get()));
    EXPECT_FALSE(description->Apply(m_device.get()));
}

TEST_F(VertexDataTest, FormatsBuildTheirDescriptionOnce) {
    RecordingVertexFormatOwner owner;
    SetVertexFormatOwner(&owner);
    VertexFormat* format = VertexFormats::PosTangentFrameUV();
    // Drops earlier lines, so that the count below starts at the first Apply.
    TakeLog();
    EXPECT_TRUE(format->Apply(m_device.get()));
    IRALVertexDescription* description = format->GetDescription(m_device.get());
    EXPECT_TRUE(format->Apply(m_device.get()));
    EXPECT_EQ(format->GetDescription(m_device.get()), description);
    // Two Apply and two GetDescription calls share one declaration, which the format builds on
    // first use and keeps.
    EXPECT_EQ(Log().Count("CreateVertexDeclaration"), 1u);
    EXPECT_EQ(format->GetUsageFlags(),
              VertexFormat::kHasNormal | VertexFormat::kHasTangent | VertexFormat::kHasBinormal);
    const auto& elements = static_cast<RALVertexDescriptionD3D*>(description)->GetElements();
    // Five elements and the end element. The texture coordinate is the fifth, and its offset of 48
    // leaves room for four elements of 12 bytes before it.
    ASSERT_EQ(elements.size(), 6u);
    EXPECT_EQ(elements[4].offset, 48);
    format->Reset();
    EXPECT_EQ(format->GetStride(), 0u);
    // The owner is a local variable, so it must be taken out before the function returns.
    SetVertexFormatOwner(nullptr);
}

TEST_F(VertexDataTest, BuffersCreateLockAndRelease) {
    std::unique_ptr<IRALVertexBuffer> buffer(m_device->CreateVertexBuffer(1, 2));
    EXPECT_FALSE(buffer->IsValid());
    // The object exists but has no storage yet, so a lock gives null.
    EXPECT_EQ(buffer->LockAll(RALLockMode::None), nullptr);
    ASSERT_TRUE(buffer->Create(64, true, true));
    EXPECT_FALSE(buffer->Create(0, true, false)); // size 0 keeps the old buffer
    EXPECT_EQ(buffer->GetSize(), 64u);
    auto* native = static_cast<RALVertexBufferD3D*>(buffer.get())->GetNative();
    EXPECT_EQ(native->GetPool(), amv::gpu::Pool::Managed);

    // The arguments are offset 16 and size 0, where 0 means up to the end. That leaves 48 bytes,
    // so index 47 of the locked range is byte 16 + 47 = 63 of the buffer.
    auto* all = static_cast<uint8_t*>(buffer->Lock(16, 0, RALLockMode::Discard));
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(native->GetLastLockFlags(), amv::gpu::LockFlag::Discard);
    all[47] = 9; // the whole rest of the buffer
    buffer->Unlock();
    EXPECT_EQ(native->Bytes()[63], 9);
    EXPECT_EQ(buffer->LockAll(RALLockMode::ReadOnly), native->Bytes());
    buffer->Unlock();

    buffer->OnDeviceLost();
    EXPECT_FALSE(buffer->NeedsRecreate());
    // The dynamic buffer takes the place of the managed one without a Release in between. Unlike
    // that one it does not outlive a lost device, so the same call now asks for it to be made
    // again.
    ASSERT_TRUE(buffer->CreateDynamic(32));
    EXPECT_TRUE(buffer->IsDynamic());
    buffer->OnDeviceLost();
    EXPECT_TRUE(buffer->NeedsRecreate());
    EXPECT_TRUE(buffer->Release());
    EXPECT_EQ(buffer->GetSize(), 0u);
    EXPECT_FALSE(buffer->IsDynamic());

    std::unique_ptr<IRALIndexBuffer> indices(m_device->CreateIndexBuffer());
    // This one is created without the managed option, so it too must be made again after a loss.
    ASSERT_TRUE(indices->Create(12, false, false));
    EXPECT_FALSE(indices->Create(0, true, true));
    EXPECT_EQ(indices->GetSize(), 12u);
    indices->OnDeviceLost();
    EXPECT_TRUE(indices->NeedsRecreate());
    const uint16_t values[] = {0, 1, 2, 2, 1, 3};
    TakeLog();
    // Six 16-bit indices are 12 bytes and fill the buffer exactly. Fill also binds the buffer,
    // which is the one call logged.
    indices->Fill(values, sizeof(values));
    EXPECT_THAT(TakeLog(), ElementsAre("SetIndices(buffer)"));
    EXPECT_EQ(std::memcmp(static_cast<RALIndexBufferD3D*>(indices.get())->GetNative()->Bytes(),
                          values, sizeof(values)),
              0);
}

TEST_F(VertexDataTest, MeshBuffersBindAndDrawAsTriangles) {
    std::unique_ptr<IRALVertexDescription> description(m_device->CreateVertexDescription());
    description->AddElement(0, 0, VertexElementType::Float3, 0, VertexSemantic::Position);
    ASSERT_TRUE(description->Create(m_device.get()));
    // Four vertices of 12 bytes each and six indices. The mesh buffers are declared after the
    // description they use, so they are destroyed before it.
    std::unique_ptr<RALMeshBuffers> mesh(
        m_device->CreateMeshBuffers(4, 6, description.get(), 12, true, 0));
    void* vertices = nullptr;
    void* indices = nullptr;
    ASSERT_TRUE(mesh->Lock(&vertices, &indices));
    const float corners[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    const uint16_t order[6] = {0, 1, 2, 2, 1, 3};
    std::memcpy(vertices, corners, sizeof(corners));
    std::memcpy(indices, order, sizeof(order));
    EXPECT_TRUE(mesh->Unlock());
    TakeLog();
    mesh->Bind(m_device.get());
    mesh->Draw(m_device.get());
    // The draw names primitive type 4, a triangle list, with 4 vertices from index 0 on and 6 / 3
    // = 2 triangles.
    EXPECT_THAT(TakeLog(), ElementsAre("SetIndices(buffer)", "SetStreamSource(0, 0, 12)",
                                       "SetVertexDeclaration(declaration)",
                                       "DrawIndexedPrimitive(4, 0, 0, 4, 0, 2)"));

    // With false in place of true the vertex buffer is dynamic.
    std::unique_ptr<RALMeshBuffers> dynamic(
        m_device->CreateMeshBuffers(4, 6, description.get(), 12, false));
    EXPECT_TRUE(dynamic->GetVertexBuffer()->IsDynamic());
}

} // namespace
