#pragma once

#include "tests/render/system/RenderSystemTestSupport.h"

#include <cstring>
#include <string>
#include <vector>

// Buffers with real storage, whose locks and binds are logged, and a device that records its
// indexed draws: the particle and screen-grid tests read back what was written.
struct BufferMemory {
    std::vector<std::string> calls;
    bool failLock = false;
};

class MemoryVertexBuffer final : public IRALVertexBuffer {
public:
    explicit MemoryVertexBuffer(BufferMemory& log) : m_log(log) {}
    bool CreateDynamic(uint32_t size) override {
        bytes.assign(size, 0);
        return true;
    }
    bool Create(uint32_t size, bool, bool) override {
        bytes.assign(size, 0);
        return true;
    }
    bool Release() override { return true; }
    bool NeedsRecreate() const override { return false; }
    void SetNeedsRecreate(bool) override {}
    void SetStreamSource(uint32_t stream, uint32_t stride) override {
        m_log.calls.push_back("vb.Stream " + std::to_string(stream) + " " + std::to_string(stride));
    }
    void* Lock(uint32_t offset, uint32_t size, int32_t mode) override {
        m_log.calls.push_back("vb.Lock " + std::to_string(offset) + " " + std::to_string(size) +
                              " " + std::to_string(mode));
        if (m_log.failLock || offset + size > bytes.size()) {
            return nullptr;
        }
        last = this;
        return bytes.data() + offset;
    }
    void Unlock() override { m_log.calls.push_back("vb.Unlock"); }
    void OnDeviceLost() override {}
    void OnDeviceReset() override {}
    void Fill(const void*, uint32_t, uint32_t) override {}
    bool IsValid() const override { return true; }
    bool IsDynamic() const override { return true; }
    uint32_t GetSize() const override { return static_cast<uint32_t>(bytes.size()); }

    std::vector<uint8_t> bytes;
    static inline MemoryVertexBuffer* last = nullptr;

private:
    BufferMemory& m_log;
};

class MemoryIndexBuffer final : public IRALIndexBuffer {
public:
    explicit MemoryIndexBuffer(BufferMemory& log) : m_log(log) {}
    bool CreateDynamic(uint32_t size) override {
        bytes.assign(size, 0);
        return true;
    }
    bool Create(uint32_t size, bool, bool) override {
        bytes.assign(size, 0);
        return true;
    }
    bool Release() override { return true; }
    bool NeedsRecreate() const override { return false; }
    void SetNeedsRecreate(bool) override {}
    uint32_t GetSize() const override { return static_cast<uint32_t>(bytes.size()); }
    void SetIndices() override { m_log.calls.push_back("ib.SetIndices"); }
    void* Lock(uint32_t offset, uint32_t size, int32_t mode) override {
        m_log.calls.push_back("ib.Lock " + std::to_string(offset) + " " + std::to_string(size) +
                              " " + std::to_string(mode));
        if (m_log.failLock || offset + size > bytes.size()) {
            return nullptr;
        }
        last = this;
        return bytes.data() + offset;
    }
    void Unlock() override { m_log.calls.push_back("ib.Unlock"); }
    void OnDeviceLost() override {}
    void OnDeviceReset() override {}
    void Fill(const void*, uint32_t) override {}

    std::vector<uint8_t> bytes;
    static inline MemoryIndexBuffer* last = nullptr;

private:
    BufferMemory& m_log;
};

class BatchDevice final : public IRALDevice {
public:
    IRALShapeDraw* CreateShapeDraw() override { return new RecordingShapeDraw(shapes); }
    IRALDevText* CreateDevText() override {
        lastText = new RecordingDevText(text);
        return lastText;
    }
    IRALVertexDescription* CreateVertexDescription() override { return nullptr; }
    using IRALDevice::CreateMeshBuffers;
    using IRALDevice::CreateVertexBuffer;
    IRALVertexBuffer* CreateVertexBuffer() override {
        return noBufferObjects ? nullptr : new MemoryVertexBuffer(memory);
    }
    IRALVertexBuffer* CreateVertexBuffer(uint32_t, uint32_t) override { return nullptr; }
    IRALIndexBuffer* CreateIndexBuffer() override {
        return noBufferObjects ? nullptr : new MemoryIndexBuffer(memory);
    }
    RALMeshBuffers* CreateMeshBuffers(uint32_t, uint32_t, IRALVertexDescription*, uint32_t,
                                      bool) override {
        return nullptr;
    }
    RALMeshBuffers* CreateMeshBuffers(uint32_t, uint32_t, IRALVertexDescription*, uint32_t, bool,
                                      uint32_t) override {
        return nullptr;
    }
    IRALTexture* CreateTexture() override { return nullptr; }
    IRALTexture* CreateRenderTarget() override { return nullptr; }
    IRALTextureLoader* CreateTextureLoader() override { return nullptr; }
    IRALEffect* CreateEffect() override { return nullptr; }
    IRALFogApplier* CreateFogApplier() override { return nullptr; }
    IRALLight* CreateDirectionalLight(const Vector3&) override { return new RecordingLight(calls); }
    IRALLight* CreatePointLight(const Vector3&, float, float, float) override { return nullptr; }
    IRALLight* CreateSpotLight(const Vector3&, const Vector3&, float, float, float, float,
                               float) override {
        return nullptr;
    }
    StringToEnumConverter* GetStringToEnumConverter() override { return nullptr; }
    IRALShadowMap* CreateShadowMap() override { return nullptr; }
    IRALScreenBlur* CreateScreenBlur() override { return nullptr; }

    void Clear(bool, bool, bool, const RALColor& color, float, int32_t) override {
        calls.push_back("Clear " + RecordingShapeDraw::Color(color));
    }
    RALStatus Init(const RALWindowContext*, RALDeviceSettings* settings, bool retry) override {
        calls.push_back(std::string("Init ") + (retry ? "retry" : "once"));
        openedWith = settings;
        return initStatus;
    }
    void Release() override { calls.push_back("Release"); }
    bool GetCaps(RALDeviceCaps* caps) override {
        caps->maxTextureWidth = 2048;
        return capsResult;
    }
    bool CheckDepthFormat(int32_t, int32_t, RALFormat) override { return true; }
    RALFormat GetDepthFormat() override { return RALFormat::D24S8; }
    RALStatus TestCooperativeLevel() override {
        if (health.empty()) {
            return RALStatus::Ok;
        }
        const RALStatus status = health.front();
        health.pop_front();
        return status;
    }
    bool Reset() override {
        calls.push_back("Reset");
        if (failResets > 0) {
            --failResets;
            return false;
        }
        return true;
    }
    void* GetReserved() override { return nullptr; }
    void SetViewport(const RALViewport& value) override { viewport = value; }
    void GetViewport(RALViewport* value) override { *value = viewport; }
    bool BeginScene() override {
        calls.push_back("BeginScene");
        return true;
    }
    bool EndScene() override {
        calls.push_back("EndScene");
        return true;
    }
    bool Present(const RALRect*, const RALRect*) override {
        calls.push_back("Present");
        return true;
    }
    void ResetStates() override { calls.push_back("ResetStates"); }
    void CommitStates() override {}
    void SetWorldTransform(const Matrix44&) override { calls.push_back("SetWorld"); }
    void SetViewTransform(const Matrix44&) override { calls.push_back("SetView"); }
    void SetProjectionTransform(const Matrix44&) override { calls.push_back("SetProjection"); }
    void SetZEnable(bool) override {}
    void SetWireframe(bool) override {}
    bool IsWireframe() override { return false; }
    void SetAmbient(const RALColor& color) override { ambient = color; }
    void GetAmbient(RALColor* color) override { *color = ambient; }
    void LightEnable(uint32_t index, bool enable) override {
        calls.push_back("LightEnable " + std::to_string(index) + " " + std::to_string(enable));
    }
    void DrawIndexedPrimitive(uint32_t type, int32_t baseVertex, uint32_t minIndex,
                              uint32_t vertexCount, uint32_t startIndex,
                              uint32_t primitiveCount) override {
        calls.push_back("DrawIndexed " + std::to_string(type) + " " + std::to_string(baseVertex) +
                        " " + std::to_string(minIndex) + " " + std::to_string(vertexCount) + " " +
                        std::to_string(startIndex) + " " + std::to_string(primitiveCount));
    }
    void DrawPrimitive(uint32_t, uint32_t, uint32_t) override {}
    void EvictManagedResources() override {}
    void BeginFrameHint() override {}
    void SetTexture(uint32_t, IRALTexture*) override {}
    bool IsReady() override { return true; }
    void SetLoadingHint(bool loading) override { loadingHint = loading; }
    void MarkDrawn() override {}
    void EndFrameHint() override {}
    void SetReservedValue(int32_t) override {}
    bool SetFullScreen(bool) override { return true; }
    void SetReservedMode(int32_t) override {}
    bool HasReservedFeature() override { return false; }

    std::vector<std::string> calls;
    std::vector<std::string> shapes;
    std::vector<std::string> text;
    BufferLog buffers;
    BufferMemory memory;
    RALViewport viewport;
    std::deque<RALStatus> health;
    RALStatus initStatus = RALStatus::Ok;
    bool capsResult = true;
    bool noBufferObjects = false;
    uint32_t failResets = 0;
    RALColor ambient;
    bool loadingHint = false;
    RALDeviceSettings* openedWith = nullptr;
    RecordingDevText* lastText = nullptr;
};
