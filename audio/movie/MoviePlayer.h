#pragma once

#include "app/services/ObjectList.h"
#include "audio/movie/IMoviePlayer.h"
#include "core/strings/StringToken.h"
#include "platform/video/Movie.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class IFileOpener;
class IRALDevice;
class KRMessageManager;

namespace amv::gpu {
class Device;
class ShaderProgram;
class Texture;
class VertexDeclaration;
} // namespace amv::gpu
namespace amv::sound {
class Engine;
}

// Plays one full-screen movie: the video kit decodes each frame into plane textures and a
// pixel program of ours turns them into colour while a screen quad is drawn over the whole
// viewport, scaled to fit. Registered with the full-screen presenters, which tick it and let it
// draw instead of the game while a movie plays.
//
// A movie that cannot be opened is tried once more on the next tick; a read error reopens the
// movie once. Past that, one line is logged and the movie ends as if it had played ("StopMovie"),
// so the game never waits on a movie that will not come. One Render does bounded work: late
// frames are decoded past without being converted, for at most kSkipBudgetMs on the movie's
// clock and never once a quit is requested, so the main loop always comes round again.
class MoviePlayer final : public IMoviePlayer, public IFullscreenPresenter {
public:
    // The pixel programs' source names.
    static constexpr const char* kPlainProgram = "MoviePlanesPlain.psh";
    static constexpr const char* kAlphaProgram = "MoviePlanesAlpha.psh";
    static constexpr int32_t kFullVolume = 32768;
    static constexpr int32_t kFadeStep = 8192;
    static constexpr uint64_t kSkipBudgetMs = 20;

    // The movie's sound goes to the engine (none: silent movies).
    MoviePlayer(KRMessageManager* messages, IRALDevice* device,
                amv::sound::Engine* sound = nullptr);
    ~MoviePlayer() override;
    MoviePlayer(const MoviePlayer&) = delete;
    MoviePlayer& operator=(const MoviePlayer&) = delete;

    // Milliseconds the movies play on; the platform's clock unless set.
    void SetClock(std::function<uint64_t()> clock) { m_clock = std::move(clock); }
    // The file service movies are opened through; file service set 1 unless set.
    void SetFileOpener(IFileOpener* opener) { m_opener = opener; }
    void SetLog(std::function<void(const std::string&)> log) { m_log = std::move(log); }
    // Asked between the frames a late movie skips and while a movie opens; the platform's
    // pending quit signal unless set.
    void SetStopRequest(amv::video::StopRequestFunction stop);

    // IMoviePlayer
    void Open(const StringToken& name) override;
    void Close() override;
    bool IsDone() override;
    void FadeOut() override;
    void FadeIn() override;

    // IFullscreenPresenter: IsReady is the one-time set-up, Notify the tick, Present the
    // drawing (b: draw the shown frame again without advancing).
    bool IsReady() override;
    void Notify() override { Tick(); }
    bool Present(int32_t /*a*/, int32_t b) override { return Render(b != 0); }
    bool IsActive() override;

    void Tick();
    bool Render(bool redrawOnly);

    float GetFitScale() const { return m_fitScale; }
    int32_t GetVolume() const { return m_volume; }
    bool IsFadingIn() const { return m_fadeIn; }
    bool IsFadingOut() const { return m_fadeOut; }
    const StringToken& GetCurrentName() const { return m_currentName; }
    const StringToken& GetPendingName() const { return m_pendingName; }
    amv::video::Movie* GetMovie() const { return m_movie.get(); }
    bool HasPrograms() const { return m_plain != nullptr && m_alpha != nullptr; }
    // The quad of the last draw: left, top, width, height in pixels.
    void GetQuad(float quad[4]) const;

private:
    amv::gpu::Device* NativeDevice() const;
    bool CreatePrograms();
    void ReleasePrograms();
    bool CreateTextures();
    void ReleaseTextures();
    bool LockTextures();
    void UnlockTextures();
    void Draw();
    // Ends the movie without playing (more of) it: one line, closed, "StopMovie".
    void GiveUp(const std::string& why);
    // A read error: the first reopens the movie, the second gives up.
    void ReadFailed();
    void Log(const std::string& line) const;
    void SendStop();

    KRMessageManager* m_messages;
    IRALDevice* m_device;
    IFileOpener* m_opener = nullptr;
    std::function<uint64_t()> m_clock;
    std::function<void(const std::string&)> m_log;
    amv::video::StopRequestFunction m_stopRequest = nullptr;

    float m_fitScale = 1.0f;
    float m_scaleX = 1.0f;
    float m_scaleY = 1.0f;
    float m_quad[4] = {};
    bool m_fadeIn = false;
    bool m_fadeOut = false;
    int32_t m_volume = kFullVolume;
    StringToken m_pendingName;
    StringToken m_currentName;
    // Why the last open failed.
    std::string m_lastError;
    bool m_initialised = false;

    std::unique_ptr<amv::video::Movie> m_movie;
    amv::video::FrameBufferInfo m_buffers;
    amv::gpu::Texture* m_textures[amv::video::kFrameBufferSets][amv::video::kPlanes] = {};
    amv::gpu::VertexDeclaration* m_declaration = nullptr;
    amv::gpu::ShaderProgram* m_plain = nullptr;
    amv::gpu::ShaderProgram* m_alpha = nullptr;
    // The last frame has been drawn.
    bool m_lastShown = false;
    // Something was decoded into the textures since the open.
    bool m_anyShown = false;
    // The reopen a read error allows has been used on this movie.
    bool m_reopened = false;
    // An end decided where "StopMovie" could not be sent at once, sent on the next tick.
    bool m_stopPending = false;
};
