#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "messages/KRUListener.h"
#include "render/scene/SceneObjects.h"
#include "ui/GuiTypes.h"
#include "ui/IGuiManager.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class GUILayout;
class IKRPropertyContainer;
class IRALDevice;
class InputMethodMessage;
class KRUITextLocalizer;

// Makes the movies of one layout type.
class IGuiHost {
public:
    virtual ~IGuiHost() = default;
    // A new movie (owned by the caller) or null.
    virtual GUILayout* CreateMovie(const StringToken& name, const IKRPropertyContainer& layout) = 0;
};

// Owns every movie of the interface: opens and closes them on "OpenGUI" and "CloseGUI", keeps
// them by depth, runs the modal, full-screen and exclusive rules, advances them, routes the
// players' pointers and buttons into them, and draws them around the scene.
class GuiManager final : public KRUListener, public IGuiManager, public ISceneOverlay {
public:
    // The manager with its Scaleform host registered under "flash"; null when it cannot be made.
    static GuiManager* Create(const GuiContext& context);

    GuiManager(IDisplayProvider* display, IRALDevice* device, KRMessageManager* messages,
               IGuiResources* resources, std::vector<GuiInputRecord>* inputs,
               const IKRPropertyContainer* config);
    ~GuiManager() override;

    void OnMessage(KRMessage* message) override;
    void Update();

    bool HasBackgroundMovies() const { return !m_background.empty(); }
    bool HasForegroundMovies() const { return !m_foreground.empty(); }
    void BuildBackgroundList();
    void BuildForegroundList();
    void DrawBackgroundList();
    void DrawForegroundList();
    const std::vector<GUILayout*>& GetBackgroundList() const { return m_background; }
    const std::vector<GUILayout*>& GetForegroundList() const { return m_foreground; }

    void SetGUIData(const KRMessage& message);
    // True when a movie took the key.
    bool KeyEvent(uint32_t keyCode, uint32_t conversion, bool pressed);
    void CharEvent(uint32_t code);
    void InputMethodEvent(InputMethodMessage& message);

    GUILayout* FindMovie(const StringToken& name) const override;
    GUILayout* FindMovieByView(const amv::flash::MovieView* view) const override;
    GUILayout* GetTopModal() const override { return m_topModal; }
    void AddLocalizedTextFile(const std::u16string& fileName) override;
    void SetTextLocalizer(KRUITextLocalizer* localizer) override { m_localizer = localizer; }
    KRUITextLocalizer* GetTextLocalizer() const override { return m_localizer; }
    void ExclusiveDisplay(GUILayout* movie, bool visible) override;
    bool IsInputHeldByScreen() const override;

    void CreateAllMovies();
    GUILayout* CreateMovie(const StringToken& name);
    // The manager deletes the host when it goes.
    void RegisterHost(const StringToken& layoutType, IGuiHost* host);
    IGuiHost* GetHost(const StringToken& layoutType) const;
    bool IsPointOverGui(int32_t x, int32_t y) const;
    // Whether a button of an active, shown movie lies under the point: a click there is the
    // button's.
    bool IsPointOverGuiButton(int32_t x, int32_t y) const;
    bool IsPointOverMovieWithKey(int32_t x, int32_t y, const StringToken& key) const;
    bool IsFullScreenShown() const { return m_topFullScreen != nullptr; }
    GUILayout* GetTopFullScreen() const { return m_topFullScreen; }
    bool IsDrawingOff() const { return m_drawingOff; }
    size_t GetMovieCount() const { return m_movies.size(); }
    const std::vector<GUILayout*>& GetMovies() const { return m_movies; }
    size_t GetLayoutCount() const { return m_layouts.size(); }
    // The players' pointer records the movies read; null without any.
    std::vector<GuiInputRecord>* GetInputs() const { return m_inputs; }

    // ISceneOverlay: the background list before the scene, the foreground list after it; a
    // full-screen movie replaces the scene.
    bool IsExclusive() const override { return IsFullScreenShown() && !m_drawingOff; }
    bool DrawPreScene() override;
    bool DrawPostScene() override;

private:
    struct TokenTextLess {
        bool operator()(const StringToken& a, const StringToken& b) const { return a.LessText(b); }
    };

    void Open(const StringToken& name, const IKRPropertyContainer* payload);
    void Close(const StringToken& name);
    void RecomputeTopModal();
    void ResumeSuspended();
    void DrawList(const std::vector<GUILayout*>& list);
    void ReadLayoutMap(const IKRPropertyContainer& config);

    IDisplayProvider* m_display;
    IRALDevice* m_device;
    IGuiResources* m_resources;
    std::vector<GuiInputRecord>* m_inputs;
    KRUITextLocalizer* m_localizer = nullptr;
    std::map<StringToken, std::unique_ptr<IGuiHost>> m_hosts;
    std::vector<GUILayout*> m_movies; // by ascending depth; owned
    std::vector<GUILayout*> m_updateCopy;
    std::vector<GUILayout*> m_suspended;
    std::vector<GUILayout*> m_background;
    std::vector<GUILayout*> m_foreground;
    std::map<StringToken, std::u16string, TokenTextLess> m_layouts;
    std::vector<StringToken> m_pendingCloses;
    std::vector<GUILayout*> m_modals;
    GUILayout* m_topModal = nullptr;
    GUILayout* m_topFullScreen = nullptr;
    GUILayout* m_exclusive = nullptr;
    bool m_busy = false;
    bool m_restorePending = false;
    bool m_drawingOff = false;
};
