#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "platform/flash/FlashTypes.h"
#include "platform/flash/Renderer.h"
#include "ui/GUILayout.h"

#include <memory>
#include <string>
#include <vector>

class FrameClock;
class IGuiResources;
class KRPlatform;

namespace amv::flash {
class ExternalInterface;
class Loader;
class MovieDef;
class UserEventHandler;
} // namespace amv::flash

// A screen whose content is a movie of the movie kit: loaded while it is needed, advanced on
// the game's or the real-time clock, fed each player's pointer and buttons, and drawn.
class GUIMovie final : public GUILayout {
public:
    struct InputAction {
        int32_t keyId = -1;
        std::string action;
        bool onKeyDown = true;
    };

    struct Services {
        PropertyMapFactory* mapFactory = nullptr;
        KRMessageManager* messages = nullptr;
        IGuiManager* manager = nullptr;
        FrameClock* clock = nullptr;
        amv::flash::ExternalInterface* external = nullptr;
        amv::flash::Loader* loader = nullptr;
        amv::flash::RenderConfig renderConfig;
        // [is wide screen, display width, display height], shared by every movie.
        KRPropertyVector* screenInfo = nullptr;
        KRPlatform* platform = nullptr;
        IKeyModifierSource* modifiers = nullptr;
    };

    GUIMovie(const StringToken& name, const Services& services);
    ~GUIMovie() override;

    // Reads the layout and the "GUIFlashData" group; false when either group is missing.
    bool Initialise(const IKRPropertyContainer& layout, IGuiManager* manager,
                    IGuiResources* resources);

    void SetVisible(bool visible) override;
    bool IsVisible() const override;
    // Only with its movie loaded.
    bool IsOpen() const override { return HasPlayer() && GUILayout::IsOpen(); }
    void SetActive(bool active) override;

    bool HitTest(int32_t x, int32_t y) const override;
    bool HitTestButton(int32_t x, int32_t y) const override;
    void Start() override;
    void RequestStop() override;
    bool Advance(const GuiRect& display) override;
    void HandleInput(std::vector<GuiInputRecord>& records) override;
    void Draw() override;
    bool KeyEvent(uint32_t keyCode, uint32_t conversion, bool pressed) override;
    void CharEvent(uint32_t code) override;
    void InputMethodEvent(InputMethodMessage& message) override;
    void InvokeToken(const StringToken& function, const KRPropertyVector* args) override;
    void Invoke(const char* function, const KRPropertyVector* args = nullptr) override;
    bool PlaysView(const amv::flash::MovieView* view) const override;
    void ModalActivated() override;

    void SetClock(FrameClock* clock) { m_clock = clock; }
    bool HasPlayer() const { return m_player != nullptr; }
    amv::flash::MovieView* GetView() const;
    const StringToken& GetFileName() const { return m_fileName; }
    bool UsesRealTime() const { return (m_flagsC & kUsesRealTime) != 0; }
    bool UnloadsWhenInactive() const { return (m_flagsC & kUnloads) != 0; }
    float GetOpacity() const { return m_opacity; }
    float GetPlaySpeed() const { return m_speed; }
    float GetMaxCurvePixelError() const { return m_renderConfig.maxCurvePixelError; }
    const std::vector<InputAction>& GetInputActions() const { return m_actions; }

private:
    struct Player;
    static constexpr uint8_t kUnloads = 0x02, kUsesRealTime = 0x04;

    void UpdateLoadState();
    bool Load();
    void Unload();
    void RestartPlayer();
    void RunInitializers();
    void Stop();
    void CallWith(const char* function, const KRPropertyVector* args);
    void ReadInputActions(IGuiResources* resources, const std::u16string& file);

    Services m_services;
    FrameClock* m_clock;
    amv::flash::RenderConfig m_renderConfig;
    StringToken m_fileName;
    std::vector<InputAction> m_actions;
    std::unique_ptr<Player> m_player;
    KRIntrusivePointer<KRPropertyVector> m_screenInfo;
    float m_opacity = 0.0f;
    float m_speed = 1.0f;
    uint8_t m_flagsC = kUnloads;
};

// The kit's values of an argument list, by the property type of each element.
void ConvertGuiArguments(const KRPropertyVector& args, std::vector<amv::flash::Value>& out);
