#pragma once

#include "core/math/Matrix44.h"
#include "core/math/Vector3.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRUListener.h"
#include "render/ral/IRALBuffers.h"
#include "render/ral/IRALDevice.h"
#include "render/ral/IRALLighting.h"
#include "render/ral/IRALShapeDraw.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

// Devices and device objects that record what the render system asks of them, so that a test
// can script losses, refusals and failed locks the CPU device never produces by itself.

struct BufferLog {
    // Vertex and index buffers append to this one list, so the order of calls across both kinds
    // can be checked; the "vb." and "ib." prefixes tell them apart.
    std::vector<std::string> calls;
    // Makes Create and CreateDynamic return false on both buffer kinds. The call is still logged,
    // so a refused attempt shows up in calls.
    bool failCreate = false;
    // Makes Lock return null on both buffer kinds, again after the call has been logged.
    bool failLock = false;
    // Counts constructed buffer objects and not successful Create calls. Comparing it with deleted
    // shows whether every buffer handed out was destroyed.
    int created = 0;
    int deleted = 0;
};

// Keeps a reference to the log and writes to it even in the destructor, so the BufferLog must
// outlive the buffer.
class RecordingVertexBuffer final : public IRALVertexBuffer {
public:
    explicit RecordingVertexBuffer(BufferLog& log) : m_log(log) { ++m_log.created; }
    ~RecordingVertexBuffer() override { ++m_log.deleted; }
    bool CreateDynamic(uint32_t size) override {
        m_log.calls.push_back("vb.CreateDynamic " + std::to_string(size));
        // The size is stored before the result is decided, so GetSize reports the requested size
        // even when failCreate makes this return false.
        m_size = size;
        return !m_log.failCreate;
    }
    bool Create(uint32_t size, bool writeOnly, bool managed) override {
        // std::to_string turns a bool into 0 or 1, so a write-only, unmanaged buffer of 64 bytes
        // logs "vb.Create 64 1 0".
        m_log.calls.push_back("vb.Create " + std::to_string(size) + " " +
                              std::to_string(writeOnly) + " " + std::to_string(managed));
        m_size = size;
        return !m_log.failCreate;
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
        // The same 16 bytes come back whatever offset and size were asked for. Code under test may
        // therefore write at most 16 bytes through this pointer, even if it locked a larger range.
        return m_log.failLock ? nullptr : m_bytes;
    }
    void Unlock() override { m_log.calls.push_back("vb.Unlock"); }
    void OnDeviceLost() override { m_log.calls.push_back("vb.Lost"); }
    void OnDeviceReset() override { m_log.calls.push_back("vb.Reset"); }
    // Vertex fills leave no trace and copy nothing, unlike index fills, which log their byte
    // count.
    void Fill(const void*, uint32_t, uint32_t) override {}
    bool IsValid() const override { return true; }
    bool IsDynamic() const override { return true; }
    uint32_t GetSize() const override { return m_size; }

private:
    BufferLog& m_log;
    uint32_t m_size = 0;
    uint8_t m_bytes[16] = {};
};

// Index counterpart of the vertex buffer, sharing the same log and failure switches. It logs Fill
// and SetIndices but not Unlock, so expected call lists hold an "ib.Lock" with no matching unlock
// line.
class RecordingIndexBuffer final : public IRALIndexBuffer {
public:
    explicit RecordingIndexBuffer(BufferLog& log) : m_log(log) { ++m_log.created; }
    ~RecordingIndexBuffer() override { ++m_log.deleted; }
    bool CreateDynamic(uint32_t size) override {
        m_log.calls.push_back("ib.CreateDynamic " + std::to_string(size));
        return !m_log.failCreate;
    }
    bool Create(uint32_t size, bool writeOnly, bool managed) override {
        m_log.calls.push_back("ib.Create " + std::to_string(size) + " " +
                              std::to_string(writeOnly) + " " + std::to_string(managed));
        return !m_log.failCreate;
    }
    bool Release() override { return true; }
    bool NeedsRecreate() const override { return false; }
    void SetNeedsRecreate(bool) override {}
    // Stays 0 whatever size was created, since the size is only written to the log; check
    // "ib.Create" lines for it.
    uint32_t GetSize() const override { return 0; }
    void SetIndices() override { m_log.calls.push_back("ib.SetIndices"); }
    void* Lock(uint32_t offset, uint32_t size, int32_t mode) override {
        m_log.calls.push_back("ib.Lock " + std::to_string(offset) + " " + std::to_string(size) +
                              " " + std::to_string(mode));
        // As with vertex buffers, offset and size do not affect the pointer, and only 16 bytes
        // stand behind it.
        return m_log.failLock ? nullptr : m_bytes;
    }
    void Unlock() override {}
    void OnDeviceLost() override { m_log.calls.push_back("ib.Lost"); }
    void OnDeviceReset() override { m_log.calls.push_back("ib.Reset"); }
    void Fill(const void*, uint32_t byteCount) override {
        m_log.calls.push_back("ib.Fill " + std::to_string(byteCount));
    }

private:
    BufferLog& m_log;
    uint8_t m_bytes[16] = {};
};

// Reduces each shape to one line holding its kind and the few arguments tests compare; the
// parameters left unnamed do not reach the log. Every shape line ends in " W" when wrap was set,
// so a plain grid gives "Grid" and a wrapped one "Grid W".
class RecordingShapeDraw final : public IRALShapeDraw {
public:
    explicit RecordingShapeDraw(std::vector<std::string>& log) : m_log(log) {}
    void DrawLine(const Vector3& a, const Vector3& b, const RALColor& colorA, const RALColor&,
                  bool wrap) override {
        // Only the first end's colour is written. A line from the origin to (1,0,0) in white with
        // wrap set reads "Line (0,0,0) (1,0,0) [1,1,1] W".
        m_log.push_back("Line " + Point(a) + " " + Point(b) + " " + Color(colorA) + Wrap(wrap));
    }
    void DrawRing(const Vector3&, const Vector3&, const Vector3&, const RALColor&, bool wrap,
                  uint32_t points) override {
        m_log.push_back("Ring " + std::to_string(points) + Wrap(wrap));
    }
    void DrawSector(const Vector3&, const Vector3&, const Vector3&, float, const RALColor&,
                    bool wrap) override {
        m_log.push_back("Sector" + Wrap(wrap));
    }
    void DrawWireCylinder(const Vector3&, float, const Vector3&, float, const RALColor&,
                          bool wrap) override {
        m_log.push_back("WireCylinder" + Wrap(wrap));
    }
    void DrawSolidCylinder(const Vector3&, float ra, const Vector3&, float rb, const RALColor&,
                           bool wrap) override {
        m_log.push_back("SolidCylinder " + Num(ra) + " " + Num(rb) + Wrap(wrap));
    }
    void DrawWireCone(const Vector3&, const Vector3&, const Vector3&, const Vector3&,
                      const RALColor&, bool wrap) override {
        m_log.push_back("Cone" + Wrap(wrap));
    }
    void DrawPlane(const Vector3& centre, const Vector3&, float, const RALColor&, bool wrap,
                   bool) override {
        m_log.push_back("Plane " + Point(centre) + Wrap(wrap));
    }
    void DrawGrid(uint32_t, float, float, const RALColor&, bool wrap) override {
        m_log.push_back("Grid" + Wrap(wrap));
    }
    void DrawScreenRect(float, float, float, float, const RALColor&, bool wrap) override {
        m_log.push_back("ScreenRect" + Wrap(wrap));
    }
    void DrawSolidBox(const Vector3& centre, float x, float y, float z, const RALColor&,
                      bool wrap) override {
        m_log.push_back("SolidBox " + Point(centre) + " " + Num(x) + " " + Num(y) + " " + Num(z) +
                        Wrap(wrap));
    }
    void DrawWireBox(const Vector3 corners[8], const RALColor&, bool wrap) override {
        // Only the first and last of the eight corners are logged, which keeps the line short; a
        // change to the six between them would go unnoticed here. The parameter is really a
        // pointer, so the caller must supply all eight.
        m_log.push_back("WireBox " + Point(corners[0]) + " " + Point(corners[7]) + Wrap(wrap));
    }
    void DrawSphere(const Vector3&, float radius, bool wireframe, const RALColor&, uint32_t,
                    bool wrap) override {
        m_log.push_back("Sphere " + Num(radius) + (wireframe ? " wire" : "") + Wrap(wrap));
    }
    void DrawTriangles(const Vector3*, uint32_t count, bool, const RALColor&, bool wrap) override {
        m_log.push_back("Triangles " + std::to_string(count) + Wrap(wrap));
    }
    void Begin() override { m_log.push_back("Begin"); }
    void End() override { m_log.push_back("End"); }

    // "%g" drops trailing zeros and keeps six significant digits, so 1.0f becomes "1" and 0.5f
    // "0.5". Expected strings must follow that form, and values that differ only beyond the sixth
    // digit look equal. The longest float in this format fits easily into 32 characters.
    static std::string Num(float v) {
        char text[32];
        std::snprintf(text, sizeof(text), "%g", static_cast<double>(v));
        return text;
    }
    static std::string Point(const Vector3& p) {
        return "(" + Num(p.x) + "," + Num(p.y) + "," + Num(p.z) + ")";
    }
    // Alpha is left out, so a test cannot tell two colours apart by alpha from the log.
    static std::string Color(const RALColor& c) {
        return "[" + Num(c.r) + "," + Num(c.g) + "," + Num(c.b) + "]";
    }
    // The leading space belongs to the suffix, so callers append it directly and an unwrapped
    // shape gets no trailing blank.
    static std::string Wrap(bool wrap) { return wrap ? " W" : ""; }

private:
    std::vector<std::string>& m_log;
};

// Logs font creation, drawn strings and device loss or reset into the text log. Readiness follows
// Create and Destroy, while failBegin is the one failure a test can script.
class RecordingDevText final : public IRALDevText {
public:
    explicit RecordingDevText(std::vector<std::string>& log) : m_log(log) {}
    bool Create(const char* faceName, int32_t height, uint32_t width) override {
        m_log.push_back(std::string("Font ") + faceName + " " + std::to_string(height) + " " +
                        std::to_string(width));
        m_ready = true;
        return true;
    }
    void Destroy() override { m_ready = false; }
    bool DrawText(const char* text, const RALColor& color, int32_t x, int32_t y) override {
        // The colour follows the position with no space between, so "Hi" at 10,20 in white logs
        // "Text Hi 10,20[1,1,1]". Drawing is logged whether or not Create was called or BeginText
        // succeeded, which lets a test catch text drawn after a refused begin.
        m_log.push_back(std::string("Text ") + text + " " + std::to_string(x) + "," +
                        std::to_string(y) + RecordingShapeDraw::Color(color));
        return true;
    }
    bool IsReady() const override { return m_ready; }
    bool BeginText() override { return !failBegin; }
    bool EndText() override { return true; }
    bool OnLostDevice() override {
        m_log.push_back("TextLost");
        return true;
    }
    bool OnResetDevice() override {
        m_log.push_back("TextReset");
        return true;
    }

    bool failBegin = false;

private:
    std::vector<std::string>& m_log;
    bool m_ready = false;
};

// Replaces Apply of the directional light with a log line and leaves the device argument unused.
class RecordingLight final : public RALDirectionalLight {
public:
    explicit RecordingLight(std::vector<std::string>& log) : m_log(log) {}
    void Apply(uint32_t index, IRALDevice*) override {
        m_log.push_back("SetLight " + std::to_string(index));
    }

private:
    std::vector<std::string>& m_log;
};

// Every operation the render system does not script answers as an idle device would.
class FakeDevice : public IRALDevice {
public:
    IRALShapeDraw* CreateShapeDraw() override { return new RecordingShapeDraw(shapes); }
    // The caller gets the object, and lastText keeps a second, non-owning pointer to it so that a
    // test can set failBegin. That pointer dangles once the text object is deleted, and a later
    // call replaces it.
    IRALDevText* CreateDevText() override {
        lastText = new RecordingDevText(text);
        return lastText;
    }
    IRALVertexDescription* CreateVertexDescription() override { return nullptr; }
    using IRALDevice::CreateMeshBuffers;
    using IRALDevice::CreateVertexBuffer;
    // Overriding one overload hides the others of the same name, which is why the using
    // declarations above bring the base class versions back into view. A null result here stands
    // for a device that gives no object at all, a different case from an object whose Create
    // fails.
    IRALVertexBuffer* CreateVertexBuffer() override {
        return noBufferObjects ? nullptr : new RecordingVertexBuffer(buffers);
    }
    IRALVertexBuffer* CreateVertexBuffer(uint32_t, uint32_t) override { return nullptr; }
    IRALIndexBuffer* CreateIndexBuffer() override {
        return noBufferObjects ? nullptr : new RecordingIndexBuffer(buffers);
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
    // The light writes to the device's own calls list, so "SetLight 0" can be checked for order
    // against "LightEnable 0 1" and the scene calls. The direction is dropped.
    IRALLight* CreateDirectionalLight(const Vector3&) override { return new RecordingLight(calls); }
    IRALLight* CreatePointLight(const Vector3&, float, float, float) override { return nullptr; }
    IRALLight* CreateSpotLight(const Vector3&, const Vector3&, float, float, float, float,
                               float) override {
        return nullptr;
    }
    StringToEnumConverter* GetStringToEnumConverter() override { return nullptr; }
    IRALShadowMap* CreateShadowMap() override { return nullptr; }
    IRALScreenBlur* CreateScreenBlur() override { return nullptr; }

    // Only the colour is logged; which surfaces were cleared, and to what depth, is not.
    void Clear(bool, bool, bool, const RALColor& color, float, int32_t) override {
        calls.push_back("Clear " + RecordingShapeDraw::Color(color));
    }
    RALStatus Init(const RALWindowContext*, RALDeviceSettings* settings, bool retry) override {
        calls.push_back(std::string("Init ") + (retry ? "retry" : "once"));
        // Keeps the pointer and not a copy, so a test reading openedWith sees the settings as they
        // are at that moment and must keep them alive.
        openedWith = settings;
        return initStatus;
    }
    void Release() override { calls.push_back("Release"); }
    bool GetCaps(RALDeviceCaps* caps) override {
        // Only this field is filled in, and it is filled even when capsResult makes the call fail;
        // the other caps keep what the caller put there.
        caps->maxTextureWidth = 2048;
        return capsResult;
    }
    bool CheckDepthFormat(int32_t, int32_t, RALFormat) override { return true; }
    RALFormat GetDepthFormat() override { return RALFormat::D24S8; }
    RALStatus TestCooperativeLevel() override {
        // Each call takes one status from the front of health, and an empty queue means a healthy
        // device. With two statuses queued, the first two calls return them in order and the third
        // returns Ok, so a test must count how often the code polls.
        if (health.empty()) {
            return RALStatus::Ok;
        }
        const RALStatus status = health.front();
        health.pop_front();
        return status;
    }
    bool Reset() override {
        calls.push_back("Reset");
        // failResets is a countdown: with 2, the first two resets fail and the third succeeds.
        // Each attempt is logged before the result is known, so this leaves three "Reset" lines.
        if (failResets > 0) {
            --failResets;
            return false;
        }
        return true;
    }
    void* GetReserved() override { return nullptr; }
    void SetViewport(const RALViewport&) override {}
    void GetViewport(RALViewport*) override {}
    bool BeginScene() override {
        calls.push_back("BeginScene");
        return true;
    }
    bool EndScene() override {
        calls.push_back("EndScene");
        return true;
    }
    bool Present(const RALRect*, const RALRect*) override {
        // Presenting succeeds whatever health holds; a scripted loss is seen only through
        // TestCooperativeLevel.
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
    // The ambient colour is kept so that GetAmbient returns what was last set, but setting it adds
    // no line to calls.
    void SetAmbient(const RALColor& color) override { ambient = color; }
    void GetAmbient(RALColor* color) override { *color = ambient; }
    void LightEnable(uint32_t index, bool enable) override {
        calls.push_back("LightEnable " + std::to_string(index) + " " + std::to_string(enable));
    }
    void DrawIndexedPrimitive(uint32_t, int32_t, uint32_t, uint32_t, uint32_t, uint32_t) override {}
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

// Records every message of the types it is given, as "name value" lines.
class MessageRecorder final : public KRUListener {
public:
    using Describe = std::string (*)(KRMessage* message);

    // The members are set before the body runs, so a message arriving as soon as Subscribe is
    // called can already be described. The destructor unsubscribes through the same manager, which
    // must therefore outlive the recorder. Describe is a plain function pointer, so a lambda
    // passed here may not capture anything.
    MessageRecorder(KRMessageManager* manager, int32_t typeId, Describe describe)
        : KRUListener(manager), m_typeId(typeId), m_describe(describe) {
        manager->Subscribe(typeId, this);
    }
    ~MessageRecorder() override { GetManager()->Unsubscribe(m_typeId, this); }
    // The message is turned into text at once and its pointer is not kept, so lines stay valid
    // after the message is gone.
    void OnMessage(KRMessage* message) override { lines.push_back(m_describe(message)); }

    std::vector<std::string> lines;

private:
    int32_t m_typeId;
    Describe m_describe;
};
