#pragma once

#include "platform/flash/DisplayTree.h"
#include "platform/flash/FlashTypes.h"
#include "platform/flash/Hooks.h"
#include "platform/flash/MovieDef.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// One playing instance of a movie.
namespace amv::flash {

class ScriptState;
struct ScriptApi;

struct MouseState {
    float x = 0, y = 0;
    uint32_t buttons = 0;
};

// Modifier bits as the host hands them over.
namespace KeyModifier {
inline constexpr uint8_t Shift = 0x01;
inline constexpr uint8_t Ctrl = 0x02;
inline constexpr uint8_t Alt = 0x04;
inline constexpr uint8_t CapsLock = 0x08;
inline constexpr uint8_t NumLock = 0x10;
inline constexpr uint8_t ScrollLock = 0x20;
} // namespace KeyModifier

struct KeyEvent {
    bool down = true;
    uint32_t code = 0;      // the host's key code
    uint32_t character = 0; // 0 when the key gives none
    uint8_t modifiers = 0;
};

struct ImeEvent {
    enum class Kind : uint8_t { Start, Update, Commit, End };
    Kind kind = Kind::Update;
    std::u16string text;
};

struct Tween {
    uint32_t node = 0;
    std::string property;
    float from = 0, to = 0;
    double start = 0; // view time the tween starts at
    double duration = 0;
    int ease = 0;
    int done = -1; // script reference of the completion, -1 for none
    bool started = false;
};

class MovieView {
public:
    static constexpr uint32_t kMouseCount = 4;

    ~MovieView();
    MovieView(const MovieView&) = delete;
    MovieView& operator=(const MovieView&) = delete;

    MovieDef& GetDef() const { return *m_def; }
    void SetExternalInterface(ExternalInterface* handler) { m_external = handler; }
    void SetUserEventHandler(UserEventHandler* handler) { m_userEvents = handler; }
    ExternalInterface* GetExternalInterface() const { return m_external; }

    // Moves the clock by seconds, at most maxCatchUpFrames frames of the movie's rate; 0 only
    // starts what is pending.
    void Advance(float seconds, uint32_t maxCatchUpFrames = 2);
    double GetTime() const { return m_time; }
    // A fresh tree and script at time 0, without tweens.
    void Restart();

    // Calls a script function; undefined when it is missing or fails.
    Value Invoke(const char* name, const Value* args, uint32_t count);
    // Display-tree paths first ("_root.panel.title.text"), then script globals.
    bool SetVariable(const char* path, const Value& value);
    Value GetVariable(const char* path);

    // The stage is stretched over the viewport (exact fit).
    void SetViewport(const Viewport& viewport) { m_viewport = viewport; }
    const Viewport& GetViewport() const { return m_viewport; }
    void SetBackgroundColor(uint32_t rgb) { m_background = rgb & 0xffffffu; }
    void SetBackgroundAlpha(float alpha) { m_backgroundAlpha = alpha; }

    // Whether a shape lies under the point, in the viewport's buffer coordinates.
    bool HitTest(float x, float y) const;
    // Whether a shown button lies under the point, in the viewport's buffer coordinates.
    bool HitTestButton(float x, float y) const { return ButtonAt(x, y) != nullptr; }
    void Display();

    void SetMouseState(uint32_t mouse, float x, float y, uint32_t buttons);
    const MouseState& GetMouseState(uint32_t mouse) const { return m_mice[mouse % kMouseCount]; }
    // Where the mouse is on the stage; false while the view has no viewport.
    bool GetMouseOnStage(uint32_t mouse, float& sx, float& sy) const {
        const MouseState& m = GetMouseState(mouse);
        return ToStage(m.x, m.y, sx, sy);
    }
    // Each answers whether the movie took the event.
    bool HandleMouseMove(uint32_t mouse, float x, float y);
    bool HandleMouseDown(uint32_t mouse, float x, float y);
    bool HandleMouseUp(uint32_t mouse, float x, float y);
    bool HandleKey(const KeyEvent& event);
    bool HandleChar(uint32_t code);
    bool HandleIme(const ImeEvent& event);
    void SetFocus(bool focused);
    bool HasFocus() const { return m_focused; }
    // The host's texts changed: every shown text is translated again.
    void TextsChanged();

    // Display objects by path; null when there is none.
    ViewNode* FindNode(const std::string& path) const;
    // The node's child of that name; null when it has none.
    static ViewNode* FindChild(const ViewNode& node, std::string_view name);
    ViewNode* NodeById(uint32_t id) const;
    ViewNode* Root() const { return m_root.get(); }
    size_t TweenCount() const { return m_tweens.size(); }
    // Counts a game message the movie's script posts; false when the frame has posted its fill
    // (the host then drops it).
    bool TakeMessageAllowance(size_t bytes);

private:
    friend class MovieDef;
    friend class ScriptState;
    friend struct ScriptApi;
    explicit MovieView(MovieDef* def);

    void Build();
    std::unique_ptr<ViewNode> Instantiate(const NodeDef& def, ViewNode* parent);
    void Register(ViewNode& node);
    void Forget(ViewNode& node);
    bool RemoveNode(ViewNode& node);
    ViewNode* CloneInto(ViewNode& parent, const std::string& templ, const std::string& name);

    bool GetProperty(const ViewNode& node, const std::string& property, Value& out) const;
    bool SetProperty(ViewNode& node, const std::string& property, const Value& value);
    static bool GetNumber(const ViewNode& node, const std::string& property, float& out);
    static bool SetNumber(ViewNode& node, const std::string& property, float value);
    void SetText(ViewNode& node, const std::u16string& text);
    void SetBitmap(ViewNode& node, const std::string& address);

    bool AddTween(Tween tween);
    void RunTweens(double until);
    void Layout();
    void Translate(ViewNode& node);
    // How far a text node's laid-out glyphs reach from its left edge, laid out anew when its
    // text changed since the last layout.
    float TextWidth(ViewNode& node);

    Matrix2D StageMatrix() const;
    bool ToStage(float x, float y, float& sx, float& sy) const;
    const ViewNode* HitNode(const ViewNode& node, const Matrix2D& parent, float x, float y,
                            bool buttonsOnly, bool& hit) const;
    bool Contains(const ViewNode& node, const Matrix2D& parent, float x, float y) const;
    ViewNode* ButtonAt(float x, float y) const;
    bool ButtonHandler(ViewNode* button, const char* handler, uint32_t mouse);

    void DisplayNode(Renderer& r, const ViewNode& node, const Matrix2D& parent,
                     const ColorTransform& parentColor, uint32_t& maskDepth);
    void DrawShape(Renderer& r, const ViewNode& node, const Matrix2D& m, const ColorTransform& cx);
    void DrawMask(Renderer& r, const ViewNode& mask, const Matrix2D& m);

    void LogLine(const std::string& line) const;
    void Settle();

    Ref<MovieDef> m_def;
    std::unique_ptr<ViewNode> m_root;
    std::map<uint32_t, ViewNode*> m_nodes;
    uint32_t m_nextId = 1;
    uint32_t m_instances = 0;
    std::unique_ptr<ScriptState> m_script;
    std::vector<Tween> m_tweens;
    double m_time = 0;
    Viewport m_viewport;
    uint32_t m_background = 0xffffff;
    float m_backgroundAlpha = 1.0f;
    std::array<MouseState, kMouseCount> m_mice{};
    std::array<uint32_t, kMouseCount> m_hover{};   // node ids
    std::array<uint32_t, kMouseCount> m_pressed{}; // node ids
    bool m_focused = false;
    bool m_inAdvance = false;
    bool m_restartPending = false;
    ExternalInterface* m_external = nullptr;
    UserEventHandler* m_userEvents = nullptr;
};

} // namespace amv::flash
