#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "ui/GuiTypes.h"

#include <cstdint>
#include <string>
#include <vector>

class IGuiManager;
class IKRPropertyContainer;
class KRMessageManager;
class KRPropertyMap;
class KRPropertyVector;
class PropertyMapFactory;
class InputMethodMessage;

namespace amv::flash {
class MovieView;
}

// One screen, panel or overlay as the GUI manager drives it: its name, its data map, its
// place and depth, and the flags its layout sets.
class GUILayout {
public:
    GUILayout(const StringToken& name, PropertyMapFactory* mapFactory, KRMessageManager* messages,
              IGuiManager* manager);
    virtual ~GUILayout();
    GUILayout(const GUILayout&) = delete;
    GUILayout& operator=(const GUILayout&) = delete;

    // Reads "GUIGeneralData"; false when it is missing.
    virtual bool ReadLayout(const IKRPropertyContainer& layout, IGuiManager* manager);

    const StringToken& GetName() const { return m_name; }
    int32_t GetX() const { return m_x; }
    int32_t GetY() const { return m_y; }
    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    float GetDepth() const { return m_depth; }
    void SetPosition(int32_t x, int32_t y) {
        m_x = x;
        m_y = y;
    }
    void SetWidth(int32_t width) { m_width = width; }
    void SetHeight(int32_t height) { m_height = height; }

    virtual void SetVisible(bool visible);
    virtual bool IsVisible() const { return (m_flagsA & kVisible) != 0; }
    virtual void SetActive(bool active);
    bool IsActive() const { return (m_flagsA & kActive) != 0; }
    virtual void SetSuspended(bool suspended);
    bool IsSuspended() const { return (m_flagsB & kSuspended) != 0; }
    bool IsModal() const { return (m_flagsA & kModal) != 0; }
    bool UpdatesOverModal() const { return (m_flagsA & kUpdateOverModal) != 0; }
    bool IsFullScreen() const { return (m_flagsA & kFullScreen) != 0; }
    bool PausesGame() const { return (m_flagsA & kPauseGame) != 0; }
    bool IsActiveOrVisible() const { return IsActive() || IsVisible(); }
    bool IsExclusiveDisplay() const { return (m_flagsA & kExclusive) != 0; }
    bool SwallowsInput() const { return (m_flagsB & kSwallows) != 0; }
    bool IsStopRequested() const { return (m_flagsB & kStopRequested) != 0; }
    bool IsCloseConfirmed() const { return (m_flagsB & kCloseConfirmed) != 0; }
    // "closeMe" from the movie: it stops at its next advance once a stop was requested.
    void ConfirmClose() { m_flagsB |= kCloseConfirmed; }
    // Open from its start to its stop. A movie hidden while open stays open: it is still
    // active, and showing it again needs no new start.
    virtual bool IsOpen() const { return IsActive() || IsVisible(); }

    virtual bool HitTest(int32_t x, int32_t y) const = 0;
    // Whether one of the layout's buttons, which take the clicks on them whether or not the
    // layout swallows input, lies under the point.
    virtual bool HitTestButton(int32_t /*x*/, int32_t /*y*/) const { return false; }
    virtual void Start() = 0;
    virtual void RequestStop() = 0;
    // True when the movie is visible with its movie loaded and not suspended.
    virtual bool Advance(const GuiRect& display) = 0;
    virtual void HandleInput(std::vector<GuiInputRecord>& records) = 0;
    virtual void Draw() = 0;
    // True when the layout took the key: the layouts beneath it do not hear it.
    virtual bool KeyEvent(uint32_t keyCode, uint32_t conversion, bool pressed) = 0;
    virtual void CharEvent(uint32_t code) = 0;
    virtual void InputMethodEvent(InputMethodMessage& message) = 0;
    virtual void InvokeToken(const StringToken& function, const KRPropertyVector* args) = 0;
    virtual void Invoke(const char* function, const KRPropertyVector* args = nullptr) = 0;
    virtual bool PlaysView(const amv::flash::MovieView* view) const = 0;

    KRPropertyMap* GetData() const { return m_data.Get(); }
    // Copies every entry but the excluded keys, "GUIFlashInitializers" (appended to the data's
    // own list) and "GUIDataAsLocIDs" (never copied).
    virtual void SetData(const IKRPropertyContainer& map, const std::vector<StringToken>& excluded);

    virtual void ModalActivated() {}
    virtual void ModalDeactivated() {}

protected:
    static constexpr uint8_t kVisible = 0x01, kActive = 0x02, kModal = 0x04, kPauseGame = 0x08,
                             kUpdateOverModal = 0x10, kExclusive = 0x20, kFullScreen = 0x40,
                             kModalSent = 0x80;
    static constexpr uint8_t kSwallows = 0x01, kStopRequested = 0x02, kCloseConfirmed = 0x04,
                             kSuspended = 0x08;

    // Sends "ActivateModalUI" once the movie is both shown and active, "DeactivateModalUI"
    // once either ends.
    void ModalCheck();
    void SendNow(int32_t typeId);

    KRMessageManager* m_messages;
    IGuiManager* m_manager;
    StringToken m_name;
    KRIntrusivePointer<KRPropertyMap> m_data;
    int32_t m_x = 0, m_y = 0, m_width = 0, m_height = 0;
    float m_depth = 0.0f;
    uint8_t m_flagsA = 0;
    uint8_t m_flagsB = kSwallows;
};
