/*
 * Plays a movie file as a textured quad: the video kit decodes planes into locked textures and
 * pixel programs draw them, scaled to fit the viewport. Open sets up the movie, its textures and
 * its volume; Tick handles retries, delayed stops and fades, while Render advances, decodes and
 * draws. The end of a movie is announced with a StopMovie message, and its listener is expected to
 * call Close. Because listeners may open another movie during that message, the members are
 * settled before it is sent. Textures must be unlocked before drawing, and Open must find no movie
 * open.
 */
#include "audio/movie/MoviePlayer.h"

#include "audio/movie/MovieMemory.h"
#include "core/platform/FileServiceCodes.h"
#include "core/platform/FileServiceRegistries.h"
#include "core/platform/IFileOpener.h"
#include "core/platform/IFileStream.h"
#include "core/platform/KRPlatform.h"
#include "core/platform/TextConversion.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/GpuTypes.h"
#include "platform/gpu/ShaderProgram.h"
#include "platform/gpu/StateNumbers.h"
#include "platform/gpu/Texture.h"
#include "platform/gpu/VertexDeclaration.h"
#include "platform/gpu/effects/ShadingProgramRegistry.h"
#include "platform/gpu/raster/RasterTypes.h"
#include "platform/os/Signals.h"
#include "render/ral/IRALDevice.h"
#include "render/ral/RALTypes.h"
#include "render/ral/d3d/RALDeviceD3D.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace gpu = amv::gpu;
namespace video = amv::video;

namespace {

// Blend and cull values as the graphics API numbers them.
constexpr uint32_t kBlendOne = 2;
constexpr uint32_t kBlendInvSrcAlpha = 6;
constexpr uint32_t kCullNone = 1;
constexpr uint32_t kSamplers = 4;

// A movie's bytes through a file stream of the game's file services.
class FileStreamReader final : public video::IReader {
public:
    // Takes ownership of the stream: once a reader exists, nobody else may delete it.
    explicit FileStreamReader(IFileStream* stream) : m_stream(stream) {}
    ~FileStreamReader() override { delete m_stream; }
    FileStreamReader(const FileStreamReader&) = delete;
    FileStreamReader& operator=(const FileStreamReader&) = delete;

    int64_t Read(void* buffer, uint32_t size) override {
        uint32_t got = 0;
        if (m_stream->Read(buffer, size, got) != kFileStatusSuccess) {
            return -1;
        }
        return got;
    }
    bool Seek(uint64_t position) override {
        // The stream takes a signed 32-bit offset, so positions above 2147483647 are refused here;
        // the cast would turn them negative.
        return position <= uint64_t{std::numeric_limits<int32_t>::max()} &&
               m_stream->Seek(static_cast<int32_t>(position), kFileSeekBegin) == kFileStatusSuccess;
    }
    int64_t Size() override {
        uint32_t size = 0;
        return m_stream->GetSize(size) == kFileStatusSuccess ? int64_t{size} : -1;
    }

private:
    IFileStream* m_stream;
};

std::u16string Wide(const char* text) {
    const uint32_t length = Utf8ToUtf16Length(text);
    if (length == 0) {
        return {};
    }
    std::u16string out(length, u'\0');
    Utf8ToUtf16(text, length, out.data());
    // The converted length counts the terminating zero, which a u16string must not keep as a
    // character.
    out.resize(length - 1);
    return out;
}

// Movie names come from data and messages: they must stay below the game's folder. Either
// separator counts, as data written for Windows uses "\\".
bool StaysBelowGameFolder(const std::u16string& path) {
    // Refuses rooted paths and anything with a colon, such as a drive letter, since these would
    // not be resolved below the game's folder.
    if (path.empty() || path[0] == u'/' || path[0] == u'\\' || path.find(u':') != path.npos) {
        return false;
    }
    size_t start = 0;
    // Checks one component at a time. "a/../b" is refused at its second component, while "a..b"
    // passes because only a component that is exactly ".." counts. With <=, a path ending in a
    // separator yields a last empty component, and compare is never given a start past the end.
    while (start <= path.size()) {
        size_t end = path.find_first_of(u"/\\", start);
        if (end == path.npos) {
            end = path.size();
        }
        if (path.compare(start, end - start, u"..") == 0) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

struct QuadVertex {
    float x, y, z, rhw;
    float u, v;
};
// The declaration places the texture coordinates at byte 16, and Draw passes this size as the
// stride, so padding would break both.
static_assert(sizeof(QuadVertex) == 24);

} // namespace

MoviePlayer::MoviePlayer(KRMessageManager* messages, IRALDevice* device, amv::sound::Engine* sound)
    : m_messages(messages), m_device(device) {
    video::SetSoundEngine(sound);
    // The platform is looked up at each call rather than kept; without one the clock stands at 0.
    m_clock = [] {
        const KRPlatform* platform = GetPlatform();
        return platform != nullptr ? platform->GetMilliseconds() : uint64_t{0};
    };
    SetStopRequest(&amv::os::IsQuitSignalPending);
    if (!CreatePrograms()) {
        // Creation stops at the first failure, so whatever was made before it is released and no
        // partial set remains.
        ReleasePrograms();
    }
}

MoviePlayer::~MoviePlayer() {
    Close();
    ReleasePrograms();
}

gpu::Device* MoviePlayer::NativeDevice() const {
    // Null for a device that is not the D3D one; program and texture creation then fail and Draw
    // does nothing.
    auto* d3d = dynamic_cast<RALDeviceD3D*>(m_device);
    return d3d != nullptr ? d3d->GetNativeDevice() : nullptr;
}

bool MoviePlayer::CreatePrograms() {
    gpu::Device* device = NativeDevice();
    if (device == nullptr) {
        return false;
    }
    const gpu::ShadingProgramRegistry& registry = gpu::ShadingProgramRegistry::Get();
    std::vector<uint8_t> code;
    std::string errors;
    if (!registry.CompileShader(kPlainProgram, "main", "ps_2_0", code, errors) ||
        device->CreatePixelShader(code.data(), code.size(), &m_plain) != gpu::Result::Ok) {
        return false;
    }
    if (!registry.CompileShader(kAlphaProgram, "main", "ps_2_0", code, errors) ||
        device->CreatePixelShader(code.data(), code.size(), &m_alpha) != gpu::Result::Ok) {
        return false;
    }
    // Matches QuadVertex: four floats of already transformed position, then two of texture
    // coordinates.
    const gpu::VertexElement elements[] = {
        {0, 0, gpu::DeclType::Float4, gpu::DeclMethod::Default, gpu::DeclUsage::PositionT, 0},
        {0, 16, gpu::DeclType::Float2, gpu::DeclMethod::Default, gpu::DeclUsage::TexCoord, 0},
        gpu::kDeclEnd};
    return device->CreateVertexDeclaration(elements, &m_declaration) == gpu::Result::Ok;
}

namespace {

template <class T>
void ReleaseObject(T*& object) {
    // Clearing the pointer lets the release functions run again, as in a Close followed by the
    // destructor, without a double release.
    if (object != nullptr) {
        object->Release();
        object = nullptr;
    }
}

} // namespace

void MoviePlayer::ReleasePrograms() {
    ReleaseObject(m_plain);
    ReleaseObject(m_alpha);
    ReleaseObject(m_declaration);
}

bool MoviePlayer::IsReady() {
    // Hands the kit its allocation pair once, on the first call.
    if (!m_initialised) {
        m_initialised = true;
        video::Init(&movie_memory::Allocate, &movie_memory::Free);
    }
    return true;
}

void MoviePlayer::SetStopRequest(video::StopRequestFunction stop) {
    // Kept here as well as in the kit, because the skip loop in Render asks it too.
    m_stopRequest = stop;
    video::SetStopRequest(stop);
}

void MoviePlayer::Log(const std::string& line) const {
    if (m_log) {
        m_log(line);
    }
}

void MoviePlayer::SendStop() {
    // Cleared before sending: a listener may open another movie that sets the flag again, and
    // clearing it afterwards would lose that stop.
    m_stopPending = false;
    if (m_messages != nullptr) {
        KRMessage stop(MsgType::StopMovie);
        m_messages->Send(&stop);
    }
}

void MoviePlayer::Open(const StringToken& name) {
    if (m_movie != nullptr) {
        return;
    }
    m_currentName = name;
    m_lastShown = false;
    m_anyShown = false;
    m_stopPending = false;
    m_reopened = false;
    IFileOpener* opener = m_opener != nullptr ? m_opener : GetFileOpener(1);
    const std::u16string path = Wide(name.CStr());
    const bool confined = StaysBelowGameFolder(path);
    std::string error = confined || path.empty() ? "not found" : "outside the game's folder";
    IFileStream* stream = nullptr;
    // Only a confined path reaches the opener. On success the stream passes to the reader and with
    // it to the movie.
    if (opener != nullptr && confined &&
        opener->Open(path.c_str(), kFileModeRead, stream) == kFileStatusSuccess &&
        stream != nullptr) {
        m_movie = video::Movie::Open(std::make_unique<FileStreamReader>(stream),
                                     video::kOpenCallerFrameBuffers, m_clock, &error);
    } else if (stream != nullptr) {
        // The open failed but still left a stream, which no reader has taken over.
        delete stream;
    }
    if (m_movie == nullptr) {
        if (opener != nullptr && confined) {
            opener->ReportMissingFile(path.c_str());
        }
        // Kept for one more try in the next Tick, together with the error that GiveUp reports if
        // that fails too.
        m_pendingName = name;
        m_lastError = error;
        return;
    }
    m_pendingName = StringToken();
    // The layout comes first: its plane sizes decide the textures made below.
    m_movie->GetFrameBufferInfo(m_buffers);
    if (!HasPrograms() || !CreateTextures()) {
        Log(std::string("movie: ") + name.CStr() +
            (HasPrograms() ? ": no frame textures" : ": no pixel programs"));
        Close();
        // Inside the start's own delivery: the stop follows on the next tick.
        m_stopPending = true;
        return;
    }
    // The movie gets the address of m_buffers itself, whose plane pointers are filled in by
    // LockTextures around each decode.
    m_movie->RegisterFrameBuffers(&m_buffers);
    // The level is not reset by Open or Close, so a new movie starts at the one last reached.
    m_movie->SetVolume(0, m_volume);
    const video::MovieInfo& info = m_movie->GetInfo();
    RALViewport viewport;
    if (m_device != nullptr) {
        m_device->GetViewport(&viewport);
    }
    // The smaller ratio keeps the whole picture visible: 640x480 in a 1280x720 viewport gives
    // min(1.5, 2) = 1.5, a picture of 960x720.
    m_fitScale = std::min(static_cast<float>(viewport.height) / static_cast<float>(info.height),
                          static_cast<float>(viewport.width) / static_cast<float>(info.width));
    char line[256];
    std::snprintf(line, sizeof line, "movie: %s %ux%u, %u frames at %.3g/s%s%s%s%s", name.CStr(),
                  info.width, info.height, info.frameCount,
                  static_cast<double>(info.frameRateNumerator) / info.frameRateDenominator,
                  info.hasAlpha ? ", alpha" : "", info.soundTracks > 0 ? ", sound" : "",
                  info.soundRefused.empty() ? "" : " not played: ", info.soundRefused.c_str());
    Log(line);
}

void MoviePlayer::Close() {
    ReleaseTextures();
    m_movie.reset();
    m_buffers = video::FrameBufferInfo{};
    // A closed movie is over: no retry of a failed open and no stop still to send, which would
    // end it a second time.
    m_pendingName = StringToken();
    m_stopPending = false;
}

bool MoviePlayer::IsDone() {
    // No movie counts as done, so Render leaves at once after a Close.
    return m_movie == nullptr || m_lastShown;
}

void MoviePlayer::FadeOut() {
    if (m_movie != nullptr) {
        m_fadeOut = true;
        m_volume = kFullVolume;
    }
}

void MoviePlayer::FadeIn() {
    if (m_movie != nullptr) {
        m_fadeIn = true;
        m_volume = 0;
    }
}

bool MoviePlayer::IsActive() {
    // A failed open waiting for its retry and an unsent stop still need a Tick, although IsDone is
    // already true for them.
    return !IsDone() || !m_pendingName.IsEmpty() || m_stopPending;
}

void MoviePlayer::GiveUp(const std::string& why) {
    Log(std::string("movie: ") + m_currentName.CStr() + ": " + why);
    // Closed before the stop is sent, so that a movie opened by a listener is not the one closed
    // here.
    Close();
    m_pendingName = StringToken();
    SendStop();
}

void MoviePlayer::Tick() {
    // Nothing else is done in this tick, as the message may have changed the player's state.
    if (m_stopPending) {
        SendStop();
        return;
    }
    if (!m_pendingName.IsEmpty()) {
        IFileOpener* opener = m_opener != nullptr ? m_opener : GetFileOpener(1);
        if (opener != nullptr) {
            opener->Poll();
        }
        // A copy, because Open takes a reference and clears m_pendingName while it still needs the
        // name for its log line.
        const StringToken name = m_pendingName;
        Open(name);
        // The retry happens once. If the movie opened but its textures or programs were lacking,
        // Open has logged that and left a stop pending for the next tick.
        if (m_movie == nullptr && !m_stopPending) {
            GiveUp("cannot be opened (" + m_lastError + ")");
            return;
        }
    }
    if (m_fadeOut) {
        m_volume -= kFadeStep;
    } else if (m_fadeIn) {
        m_volume += kFadeStep;
    }
    // The clamp makes the two equality tests below hold at the ends, even when a step overshoots
    // them.
    m_volume = std::clamp(m_volume, 0, kFullVolume);
    if (m_volume == kFullVolume) {
        m_fadeIn = false;
    }
    if (m_volume == 0) {
        m_fadeOut = false;
    }
    if (m_movie != nullptr) {
        m_movie->SetVolume(0, m_volume);
    }
}

bool MoviePlayer::CreateTextures() {
    gpu::Device* device = NativeDevice();
    if (device == nullptr) {
        return false;
    }
    for (uint32_t s = 0; s < m_buffers.setCount && s < video::kFrameBufferSets; ++s) {
        for (uint32_t p = 0; p < video::kPlanes; ++p) {
            const video::Plane& plane = m_buffers.sets[s].planes[p];
            // A plane the movie lacks keeps a null texture, which locking skips and Draw checks
            // before choosing the alpha program.
            if (!plane.present) {
                continue;
            }
            if (device->CreateTexture(plane.width, plane.height, 1, 0, gpu::Format::A8,
                                      gpu::Pool::Managed, &m_textures[s][p]) != gpu::Result::Ok) {
                // Also frees the textures of earlier planes and sets, so a failure leaves none
                // behind.
                ReleaseTextures();
                return false;
            }
        }
    }
    return true;
}

void MoviePlayer::ReleaseTextures() {
    for (auto& set : m_textures) {
        for (gpu::Texture*& texture : set) {
            ReleaseObject(texture);
        }
    }
}

bool MoviePlayer::LockTextures() {
    bool locked = true;
    for (uint32_t s = 0; s < video::kFrameBufferSets; ++s) {
        // Only the set being decoded into is written; the others are locked for reading.
        const uint32_t flags = s == m_buffers.decodeSet ? 0u : gpu::LockFlag::ReadOnly;
        for (uint32_t p = 0; p < video::kPlanes; ++p) {
            video::Plane& plane = m_buffers.sets[s].planes[p];
            if (m_textures[s][p] == nullptr) {
                continue;
            }
            gpu::LockedRect rect;
            if (m_textures[s][p]->LockRect(0, rect, nullptr, flags) != gpu::Result::Ok) {
                locked = false;
                continue;
            }
            // The decoder works directly in texture memory. The pitch must go along, as rows may
            // be wider than the plane.
            plane.data = static_cast<uint8_t*>(rect.bits);
            plane.pitch = static_cast<uint32_t>(rect.pitch);
        }
    }
    return locked;
}

void MoviePlayer::UnlockTextures() {
    for (uint32_t s = 0; s < video::kFrameBufferSets; ++s) {
        for (uint32_t p = 0; p < video::kPlanes; ++p) {
            video::Plane& plane = m_buffers.sets[s].planes[p];
            // The data pointer marks a texture that was locked, so one whose lock failed is not
            // unlocked.
            if (plane.data != nullptr && m_textures[s][p] != nullptr) {
                m_textures[s][p]->UnlockRect(0);
            }
            // The address is valid only while locked; the next LockTextures supplies a new one.
            plane.data = nullptr;
            plane.pitch = 0;
        }
    }
}

void MoviePlayer::ReadFailed() {
    if (m_reopened) {
        GiveUp("read error");
        return;
    }
    // Once from the start; a file damaged for good ends at its second error.
    const StringToken name = m_currentName;
    Close();
    Open(name);
    // Set after Open, which clears it; set earlier, a damaged file would be reopened again and
    // again.
    m_reopened = true;
    // Gives up at once instead of leaving the name to Tick's retry. With a stop already pending,
    // Tick sends it.
    if (m_movie == nullptr && !m_stopPending) {
        GiveUp("read error, and it cannot be opened again (" + m_lastError + ")");
    }
}

// Returns false only when there is nothing to play. With redrawOnly the current frame is drawn
// again, without decoding or advancing.
bool MoviePlayer::Render(bool redrawOnly) {
    if (IsDone()) {
        return false;
    }
    if (redrawOnly) {
        if (m_anyShown) {
            Draw();
        }
        if (m_device != nullptr) {
            m_device->ResetStates();
        }
        return true;
    }
    if (m_device != nullptr) {
        m_device->ResetStates();
    }
    // Not due yet: the frame on screen stays there.
    if (m_movie->Wait()) {
        if (m_anyShown) {
            Draw();
        }
        if (m_device != nullptr) {
            m_device->ResetStates();
        }
        return true;
    }
    // Late: the frames in between are decoded past, not converted, within a budget; what is
    // still late after it is caught up by the next calls.
    const uint64_t skipStart = m_clock ? m_clock() : 0;
    while (m_movie->ShouldSkip()) {
        // A quit signal or a spent budget ends the skipping, so a movie far behind cannot hold up
        // the frame for long.
        if ((m_stopRequest != nullptr && m_stopRequest()) ||
            (m_clock && m_clock() - skipStart >= kSkipBudgetMs)) {
            break;
        }
        if (!m_movie->NextFrame()) {
            ReadFailed();
            return true;
        }
    }
    // All sets are locked for the decode and unlocked before Draw samples them.
    LockTextures();
    m_movie->DecodeFrame();
    UnlockTextures();
    m_anyShown = true;
    Draw();
    // NextFrame is asked for only while frames remain, so its failure here is a read error and not
    // the normal end.
    if (m_movie->IsLastFrame()) {
        m_lastShown = true;
    } else if (!m_movie->NextFrame()) {
        ReadFailed();
        return true;
    }
    if (m_device != nullptr) {
        m_device->ResetStates();
    }
    // The last step, after the states are reset: listeners may close this movie or open another,
    // so nothing may use the old one afterwards.
    if (IsDone()) {
        SendStop();
    }
    return true;
}

void MoviePlayer::GetQuad(float quad[4]) const {
    // Left, top, width and height in pixels, as the last Draw stored them.
    std::copy(m_quad, m_quad + 4, quad);
}

void MoviePlayer::Draw() {
    gpu::Device* device = NativeDevice();
    if (device == nullptr || m_movie == nullptr) {
        return;
    }
    const video::MovieInfo& info = m_movie->GetInfo();
    RALViewport viewport;
    m_device->GetViewport(&viewport);
    const auto width = static_cast<float>(viewport.width);
    const auto height = static_cast<float>(viewport.height);
    const float sx = m_fitScale * m_scaleX;
    const float sy = m_fitScale * m_scaleY;
    const float quadWidth = static_cast<float>(info.width) * sx;
    const float quadHeight = static_cast<float>(info.height) * sy;
    // Centres the picture: 960 wide in a 1280 viewport leaves 160 on each side. A scale that makes
    // it larger than the viewport gives a negative left or top.
    const float left = (width - quadWidth) / 2.0f;
    const float top = (height - quadHeight) / 2.0f;
    m_quad[0] = left;
    m_quad[1] = top;
    m_quad[2] = quadWidth;
    m_quad[3] = quadHeight;

    // The quad is in screen pixels already; the transforms only keep the fixed stages sane.
    gpu::Matrix identity;
    gpu::Matrix projection;
    projection.m[0][0] = width > 0.0f ? 2.0f / width : 1.0f;
    projection.m[1][1] = height > 0.0f ? 2.0f / height : 1.0f;
    projection.m[2][2] = -1.0f;
    gpu::Matrix view;
    view.m[1][1] = -1.0f;
    // Moves the origin to the centre and flips y. For a width of 1280, x = 0 becomes -640 and,
    // after the projection's 2/1280, -1; y = 0 ends at +1.
    view.m[3][0] = -width / 2.0f;
    view.m[3][1] = height / 2.0f;
    device->SetTransform(gpu::TransformState::World, identity);
    device->SetTransform(gpu::TransformState::Projection, projection);
    device->SetTransform(gpu::TransformState::View, view);
    for (uint32_t sampler = 0; sampler < kSamplers; ++sampler) {
        device->SetSamplerState(sampler, gpu::SamplerState::MinFilter, gpu::TextureFilter::Linear);
        device->SetSamplerState(sampler, gpu::SamplerState::MagFilter, gpu::TextureFilter::Linear);
        device->SetSamplerState(sampler, gpu::SamplerState::AddressU, gpu::TextureAddress::Clamp);
        device->SetSamplerState(sampler, gpu::SamplerState::AddressV, gpu::TextureAddress::Clamp);
        device->SetSamplerState(sampler, gpu::SamplerState::AddressW, gpu::TextureAddress::Clamp);
    }
    device->SetRenderState(gpu::RenderState::ZEnable, gpu::ZBufferType::False);
    device->SetRenderState(gpu::RenderState::ZWriteEnable, 0);
    device->SetRenderState(gpu::RenderState::CullMode, kCullNone);
    // An index outside the array falls back to the first set.
    const uint32_t shown = m_buffers.shownSet < video::kFrameBufferSets ? m_buffers.shownSet : 0;
    // The stage numbers must agree with the samplers of both pixel programs: luma 0, red 1, blue 2
    // and, for the alpha program, alpha 3.
    device->SetTexture(0, m_textures[shown][video::kLuma]);
    device->SetTexture(1, m_textures[shown][video::kChromaRed]);
    device->SetTexture(2, m_textures[shown][video::kChromaBlue]);
    const float alpha = 1.0f;
    const float constant[4] = {alpha, alpha, alpha, alpha};
    device->SetPixelShaderConstantF(0, constant, 1);
    const bool alphaPlane = info.hasAlpha && m_textures[shown][video::kAlpha] != nullptr;
    if (alphaPlane) {
        device->SetTexture(3, m_textures[shown][video::kAlpha]);
        device->SetPixelShader(m_alpha);
        device->SetRenderState(gpu::RenderState::AlphaBlendEnable, 1);
        // Adds the program's colour unscaled and keeps 1 - alpha of what lies beneath: at alpha
        // 0.25, three quarters of the background remain.
        device->SetRenderState(gpu::RenderState::SrcBlend, kBlendOne);
        device->SetRenderState(gpu::RenderState::DestBlend, kBlendInvSrcAlpha);
    } else {
        device->SetPixelShader(m_plain);
        // With alpha fixed at 1 this turns blending off, also undoing any earlier setting.
        device->SetRenderState(gpu::RenderState::AlphaBlendEnable, alpha < 0.999f ? 1 : 0);
    }
    // Positions are already in screen space, so no vertex program is needed.
    device->SetVertexShader(nullptr);
    device->SetVertexDeclaration(m_declaration);
    const float right = left + quadWidth;
    const float bottom = top + quadHeight;
    // Strip order: the two triangles share the edge from top right to bottom left. An rhw of 1
    // means no perspective.
    const QuadVertex quad[4] = {{left, top, 0.0f, 1.0f, 0.0f, 0.0f},
                                {right, top, 0.0f, 1.0f, 1.0f, 0.0f},
                                {left, bottom, 0.0f, 1.0f, 0.0f, 1.0f},
                                {right, bottom, 0.0f, 1.0f, 1.0f, 1.0f}};
    device->DrawPrimitiveUP(gpu::PrimitiveType::TriangleStrip, 2, quad, sizeof(QuadVertex));
    // Unbinds the movie's textures, so later drawing does not sample them and the next lock finds
    // them free of the device's stages.
    for (uint32_t stage = 0; stage < kSamplers; ++stage) {
        device->SetTexture(stage, nullptr);
    }
    device->SetPixelShader(nullptr);
}
