/*
 * Plays one Flash movie as a GUI layout. Initialise reads the settings, and the active and visible
 * bits then decide when the player is loaded, restarted or dropped. Start runs the queued
 * initializers before the movie's own "initialize", while stopping takes a request, the movie's
 * confirmation and then a call to Advance. Advance also sets the viewport that Draw depends on.
 * Movie scripts run inside many of these calls and can close the movie, so m_player has to be
 * tested again after them.
 */
#include "ui/GUIMovie.h"

#include "core/platform/InputMethodMessage.h"
#include "core/platform/KRPlatform.h"
#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "core/util/FrameClock.h"
#include "messages/MessageTypeIds.h"
#include "platform/flash/Loader.h"
#include "platform/flash/MovieDef.h"
#include "platform/flash/MovieView.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/StringPropertyValues.h"
#include "properties/TokenPropertyValues.h"
#include "ui/GuiProperties.h"
#include "ui/IGuiManager.h"

#include <algorithm>
#include <cmath>

using amv::flash::Value;

namespace {

// The kit's user events need no answer from the game.
class SilentUserEvents final : public amv::flash::UserEventHandler {
public:
    void HandleEvent(amv::flash::MovieView& /*view*/,
                     const amv::flash::UserEvent& /*event*/) override {}
};

// Keeps the error between 0.000001 and 1000000, so 1e-9 becomes 1e-6. Initialise calls it for
// positive values only; zero or less leaves the configuration from the services as it is.
float ClampCurveError(float value) {
    return std::clamp(value, 1e-6f, 1e6f);
}

template <class V>
auto* PayloadOfHolder(const KRPropertyValueRef* holder) {
    return holder != nullptr && holder->HasValue() ? PayloadAs<V>(holder->GetValue()) : nullptr;
}

// The type code picks the payload type to ask for. An unknown code, or a holder without a value,
// falls through to a default Value instead of failing.
Value ConvertOne(const KRPropertyVectorElement& element) {
    const KRPropertyValueRef* holder = element.holder;
    switch (element.typeCode) {
    case 0:
        if (const int32_t* v = PayloadOfHolder<IntPropertyValue>(holder)) {
            return Value::Number(*v);
        }
        break;
    case 1:
        if (const uint32_t* v = PayloadOfHolder<UnsignedIntPropertyValue>(holder)) {
            return Value::Number(*v);
        }
        break;
    case 2:
        if (const float* v = PayloadOfHolder<FloatPropertyValue>(holder)) {
            return Value::Number(*v);
        }
        break;
    case 3:
        if (const bool* v = PayloadOfHolder<BoolPropertyValue>(holder)) {
            return Value::Boolean(*v);
        }
        break;
    case 4:
        if (const KRString* v = PayloadOfHolder<StringPropertyValue>(holder)) {
            return Value::String(v->CStr());
        }
        break;
    case 5:
    case 40044:
        if (const StringToken* v = PayloadOfHolder<StringTokenValue>(holder)) {
            return Value::String(v->CStr());
        }
        break;
    case 6:
        if (const KRUnicodeString* v = PayloadOfHolder<UnicodeStringValue>(holder)) {
            // The length is passed along, so a zero character inside the text does not cut it
            // short.
            return Value::WideString(std::u16string(v->CStr(), v->GetLength()));
        }
        break;
    case 10:
    case 50003:
        if (const UnicodeStringToken* v =
                PayloadOfHolder<UnicodeStringTokenPropertyValue>(holder)) {
            // A token may have no text, and building a string from a null pointer is undefined, so
            // empty text is used.
            return Value::WideString(v->CStr() != nullptr ? v->CStr() : u"");
        }
        break;
    default:
        break;
    }
    return Value();
}

} // namespace

// Yields exactly one value per element, so positions hold even when one cannot be converted: 3, an
// unknown type and true become 3, a default Value and true. What was in out before is discarded.
void ConvertGuiArguments(const KRPropertyVector& args, std::vector<Value>& out) {
    out.clear();
    out.reserve(static_cast<size_t>(args.Count()));
    for (int32_t i = 0; i < args.Count(); ++i) {
        out.push_back(ConvertOne(*args.ElementAt(i)));
    }
}

// Everything that exists only while the movie is loaded, so dropping this one object unloads it.
// Members are destroyed in reverse order, which lets the view go before the definition that
// created it.
struct GUIMovie::Player {
    amv::flash::Ref<amv::flash::MovieDef> def;
    std::unique_ptr<amv::flash::MovieView> view;
    amv::flash::MovieInfo info;
    SilentUserEvents userEvents;
    // The arguments of "handleInputAction", made once and refilled for each call.
    std::vector<Value> inputArgs{Value::String(""), Value::Number(0), Value::Boolean(false)};
};

GUIMovie::GUIMovie(const StringToken& name, const Services& services)
    : GUILayout(name, services.mapFactory, services.messages, services.manager),
      m_services(services), m_clock(services.clock), m_renderConfig(services.renderConfig),
      m_screenInfo(services.screenInfo) {}

GUIMovie::~GUIMovie() {
    Unload();
}

// Returns false when the general or the Flash section is missing. ReadLayout has to come first,
// because the active and visible bits it reads decide whether the movie is loaded at the end.
bool GUIMovie::Initialise(const IKRPropertyContainer& layout, IGuiManager* manager,
                          IGuiResources* resources) {
    if (!ReadLayout(layout, manager)) {
        return false;
    }
    KRIntrusivePointer<IKRPropertyContainer> flash = gui_props::GetMap(layout, "GUIFlashData");
    if (flash == nullptr) {
        return false;
    }
    const IKRPropertyContainer& f = *flash;
    m_fileName = gui_props::GetToken(f, "GUIMovieFileName");
    m_opacity = gui_props::GetFloat(f, "GUIMovieOpacity", 0.0f);
    m_speed = gui_props::GetFloat(f, "GUIMoviePlaySpeed", 1.0f);
    m_flagsC = 0;
    if (gui_props::GetBool(f, "GUIMovieUnloadsWhenInactive", true)) {
        m_flagsC |= kUnloads;
    }
    if (gui_props::GetBool(f, "GUIMovieUsesRealTime", false)) {
        m_flagsC |= kUsesRealTime;
    }
    const float curveError = gui_props::GetFloat(f, "FlashMaxCurvePixelError", 0.0f);
    if (curveError > 0.0f) {
        m_renderConfig.maxCurvePixelError = ClampCurveError(curveError);
    }
    std::u16string actions;
    if (gui_props::GetWide(f, "GUIInputActionFileName", actions) && !actions.empty()) {
        ReadInputActions(resources, actions);
    }
    // A layout that starts the movie active or shown has its player from creation.
    if (IsActive() || (m_flagsA & kVisible) != 0) {
        // The result is ignored on purpose of the return value's meaning: a movie that cannot be
        // loaded yet is still a valid layout, and Start tries again. The condition uses the raw
        // visible bit because IsVisible is false until a player exists.
        Load();
    }
    return true;
}

// Collects the button actions HandleInput looks up. An entry without an id of 0 or more, or
// without an action name, is dropped; a missing id reads as -1 and so fails that test.
void GUIMovie::ReadInputActions(IGuiResources* resources, const std::u16string& file) {
    if (resources == nullptr) {
        return;
    }
    KRIntrusivePointer<IKRPropertyContainer> map = resources->RequestPropertyMap(file);
    if (map == nullptr) {
        return;
    }
    KRIntrusivePointer<KRPropertyVector> list = gui_props::GetVector(*map, "GUIInputActions");
    if (list == nullptr) {
        return;
    }
    for (int32_t i = 0; i < list->Count(); ++i) {
        const IKRPropertyContainer* entry = gui_props::MapOf(list->HolderAt(i));
        if (entry == nullptr) {
            continue;
        }
        InputAction action;
        action.keyId = gui_props::GetInt(*entry, "GUIKeyID", -1);
        gui_props::GetNarrow(*entry, "GUIKeyAction", action.action);
        action.onKeyDown = gui_props::GetBool(*entry, "GUIOnKeyDown", true);
        if (action.keyId >= 0 && !action.action.empty()) {
            m_actions.push_back(std::move(action));
        }
    }
}

amv::flash::MovieView* GUIMovie::GetView() const {
    return m_player != nullptr ? m_player->view.get() : nullptr;
}

// Being shown also requires a loaded player, so callers that see true may use m_player. The bit
// alone can be set earlier, while the movie is still waiting to be loaded.
bool GUIMovie::IsVisible() const {
    return (m_flagsA & kVisible) != 0 && m_player != nullptr;
}

void GUIMovie::SetVisible(bool visible) {
    if (visible == IsVisible()) {
        return;
    }
    m_flagsA = static_cast<uint8_t>(visible ? m_flagsA | kVisible : m_flagsA & ~kVisible);
    ModalCheck();
    if (IsExclusiveDisplay() && m_manager != nullptr) {
        m_manager->ExclusiveDisplay(this, visible);
    }
    // While the movie is active its player stays as it is, so hiding and showing it again neither
    // unloads nor restarts it.
    if (!IsActive()) {
        UpdateLoadState();
    }
}

// On a first start the visible bit is already set but no player exists, so IsVisible is still
// false and this call is the one that loads the movie.
void GUIMovie::SetActive(bool active) {
    if (active == IsActive()) {
        return;
    }
    m_flagsA = static_cast<uint8_t>(active ? m_flagsA | kActive : m_flagsA & ~kActive);
    ModalCheck();
    if (!IsVisible()) {
        UpdateLoadState();
    }
}

// Call it after the bits have changed. A movie no longer needed is unloaded if its layout asks for
// that and otherwise kept as it is; a needed one is loaded, or restarted when its player was kept.
void GUIMovie::UpdateLoadState() {
    const bool needed = IsActive() || IsVisible();
    if (m_player != nullptr && UnloadsWhenInactive() && !needed) {
        Unload();
        return;
    }
    if (!needed) {
        return;
    }
    if (m_player != nullptr) {
        RestartPlayer();
        return;
    }
    Load();
}

// Builds the player in a local pointer and stores it only once every step has succeeded, so
// m_player is either null or has both a definition and a view. A player that already exists counts
// as success and is not restarted.
bool GUIMovie::Load() {
    if (m_player != nullptr) {
        return true;
    }
    amv::flash::Loader* loader = m_services.loader;
    if (loader == nullptr || m_fileName.IsEmpty()) {
        return false;
    }
    auto player = std::make_unique<Player>();
    if (!loader->GetMovieInfo(m_fileName.CStr(), player->info)) {
        return false;
    }
    player->def =
        amv::flash::Ref<amv::flash::MovieDef>::Adopt(loader->CreateMovie(m_fileName.CStr()));
    if (!player->def) {
        return false;
    }
    player->view = player->def->CreateInstance();
    if (player->view == nullptr) {
        return false;
    }
    player->view->SetExternalInterface(m_services.external);
    player->view->SetUserEventHandler(&player->userEvents);
    m_player = std::move(player);
    RestartPlayer();
    // A modal movie activated before its file was loaded takes the focus now.
    if ((m_flagsA & kModalSent) != 0) {
        ModalActivated();
    }
    return true;
}

void GUIMovie::Unload() {
    m_player.reset();
}

// The advance by zero follows the restart at once, so the view is processed from its beginning
// without any movie time passing.
void GUIMovie::RestartPlayer() {
    if (m_player != nullptr) {
        m_player->view->Restart();
        m_player->view->Advance(0.0f);
    }
}

// A start during a pending stop cancels the stop: both bits are cleared and the movie restarts,
// with no second Pause message. Otherwise the movie is shown before it is activated, so a first
// start loads it in SetActive, while a kept player is restarted in SetVisible.
void GUIMovie::Start() {
    if (IsStopRequested() || IsCloseConfirmed()) {
        m_flagsB = static_cast<uint8_t>(m_flagsB & ~(kStopRequested | kCloseConfirmed));
        RestartPlayer();
    } else {
        SetVisible(true);
        SetActive(true);
        if (PausesGame()) {
            SendNow(MsgType::Pause);
        }
    }
    // A movie whose file failed to load earlier tries again at each start.
    if (m_player == nullptr && !Load()) {
        return;
    }
    // The initializers run first, so "initialize" finds what they have set up. One of them may
    // close the movie, hence the second test of the player.
    RunInitializers();
    if (m_player == nullptr) {
        return;
    }
    m_player->view->Advance(0.0f);
    CallWith("initialize", m_screenInfo.Get());
}

// Fetches the list afresh on each pass, since a script may have changed it. If the player
// disappears midway, the remaining entries stay queued for a later start.
void GUIMovie::RunInitializers() {
    static const StringToken kName("GUIFlashFunctionName");
    // Each is taken off the list before it runs, and the loop ends when the list is empty, so
    // a script that opens its own movie again inside an initializer finds the rest of it.
    for (;;) {
        KRIntrusivePointer<KRPropertyVector> list =
            gui_props::GetVector(*m_data, "GUIFlashInitializers");
        if (list == nullptr || list->Count() == 0 || m_player == nullptr) {
            return;
        }
        // Taken before the removal, because index 0 is a different entry afterwards. Removing it
        // ahead of the checks also means that a malformed entry is skipped once and cannot hold up
        // the loop: of three entries with the second unnamed, the first and third run.
        KRIntrusivePointer<IKRPropertyContainer> entry(gui_props::MapOf(list->HolderAt(0)));
        list->RemoveAt(0);
        if (entry == nullptr) {
            continue;
        }
        std::string function;
        if (!gui_props::GetNarrow(*entry, "GUIFlashFunctionName", function)) {
            continue;
        }
        KRIntrusivePointer<KRPropertyVector> params =
            gui_props::GetVector(*entry, "GUIFlashFunctionParams");
        CallWith(function.c_str(), params.Get());
    }
}

// Only asks the movie to close. It stays open and keeps advancing until ConfirmClose has set the
// second bit, which gives it time to play a closing animation. Without a player no request is
// recorded.
void GUIMovie::RequestStop() {
    if (m_player == nullptr) {
        return;
    }
    m_flagsB |= kStopRequested;
    CallWith("requestStop", nullptr);
}

// Hides before deactivating: the active bit is still set during SetVisible, so the player is left
// alone there, and SetActive then makes the single decision to unload or keep it.
void GUIMovie::Stop() {
    if (PausesGame()) {
        SendNow(MsgType::UnPause);
    }
    SetVisible(false);
    SetActive(false);
    m_flagsB = static_cast<uint8_t>(m_flagsB & ~kSuspended);
}

bool GUIMovie::Advance(const GuiRect& display) {
    // Tested before the suspended state, so a suspended movie can still finish closing. The bits
    // are cleared afterwards, or the next Start would take its cancel path and never show the
    // movie.
    if (IsStopRequested() && IsCloseConfirmed()) {
        Stop();
        m_flagsB = static_cast<uint8_t>(m_flagsB & ~(kStopRequested | kCloseConfirmed));
        return false;
    }
    if (IsSuspended()) {
        return false;
    }
    if (IsActive() && m_player != nullptr) {
        // Movie time is the frame time multiplied by the layout's speed: 0.02 seconds at speed 1.5
        // advances by 0.03. Without a clock the movie advances by zero.
        const float dt = m_clock != nullptr ? m_clock->GetDeltaTime() : 0.0f;
        m_player->view->Advance(dt * m_speed, 2);
    }
    // Tested after the advance because its scripts may have hidden or unloaded the movie. A movie
    // that is shown but not active gets this far too, and is drawn without moving on.
    if (!IsVisible()) {
        return false;
    }
    // The viewport covers the display whatever the stage's size.
    amv::flash::Viewport viewport;
    viewport.bufferWidth = display.right;
    viewport.bufferHeight = display.bottom;
    // The position shifts the viewport without shrinking it: with x at 100 and a display 1280
    // wide, it spans 100 to 1380.
    viewport.left = m_x;
    viewport.top = m_y;
    viewport.width = display.right;
    viewport.height = display.bottom;
    m_player->view->SetViewport(viewport);
    m_player->view->SetBackgroundAlpha(m_opacity);
    return true;
}

// The index of a record serves as the mouse number. overGui is only ever set here, so a record
// claimed by one layout stays claimed for those that get the list later.
void GUIMovie::HandleInput(std::vector<GuiInputRecord>& records) {
    for (size_t index = 0; index < records.size(); ++index) {
        if (!IsVisible()) {
            return;
        }
        GuiInputRecord& record = records[index];
        const auto mouse = static_cast<uint32_t>(index);
        const auto x = static_cast<float>(record.cursorX);
        const auto y = static_cast<float>(record.cursorY);
        amv::flash::MovieView* view = m_player->view.get();
        // A press or release that a button of this movie took is this movie's alone, even where
        // the movie lets the pointer through (a pop-up over the park): the screens beneath must
        // not answer it too. A release of what a screen beneath pressed still reaches it.
        bool taken = false;
        // A pointer already claimed is reported with no buttons held, so the movie follows its
        // movement without seeing a press.
        view->SetMouseState(mouse, x, y, record.overGui != 0 ? 0 : record.mouseButtons);
        view->HandleMouseMove(mouse, x, y);
        for (uint32_t button = 0; button < GuiInputRecord::kButtonCount; ++button) {
            // Only changes count, so a held button triggers once when it goes down and once when
            // it comes up.
            if (record.current[button] == record.previous[button]) {
                continue;
            }
            const bool pressed = record.current[button];
            // Button 0 is the only one passed to the view as a click. When the pointer is claimed
            // its actions are skipped as well, while actions bound to the other buttons still run.
            if (button == 0) {
                if (record.overGui != 0) {
                    continue;
                }
                if (m_player == nullptr) {
                    return;
                }
                taken = pressed ? m_player->view->HandleMouseDown(mouse, x, y)
                                : m_player->view->HandleMouseUp(mouse, x, y);
            }
            for (const InputAction& action : m_actions) {
                if (action.keyId != static_cast<int32_t>(button) || action.onKeyDown != pressed) {
                    continue;
                }
                // Tested for each action, because the click or an earlier action may have run a
                // script that unloaded the movie.
                if (m_player == nullptr) {
                    return;
                }
                std::vector<Value>& args = m_player->inputArgs;
                // The movie receives the action name, the mouse number and the direction: pressing
                // a button bound to "back" on mouse 0 passes "back", 0 and true.
                args[0] = Value::String(action.action);
                args[1] = Value::Number(static_cast<double>(index));
                args[2] = Value::Boolean(pressed);
                m_player->view->Invoke("handleInputAction", args.data(), 3);
            }
        }
        // Marked only after all the buttons are handled, so the claim affects later layouts and
        // not this movie's own buttons in the same record.
        if (taken || HitTest(record.cursorX, record.cursorY)) {
            record.overGui = 1;
        }
    }
}

// Leaves out the SwallowsInput test that HitTest makes, so a button is found even in a movie that
// lets the pointer through.
bool GUIMovie::HitTestButton(int32_t x, int32_t y) const {
    if (!IsVisible() || IsSuspended() || m_player == nullptr) {
        return false;
    }
    return m_player->view->HitTestButton(static_cast<float>(x), static_cast<float>(y));
}

bool GUIMovie::HitTest(int32_t x, int32_t y) const {
    if (!SwallowsInput() || !IsVisible() || IsSuspended() || m_player == nullptr) {
        return false;
    }
    return m_player->view->HitTest(static_cast<float>(x), static_cast<float>(y));
}

// Uses the viewport last set by Advance, so Advance has to come first in a frame. An empty display
// gives an empty viewport, and nothing is drawn.
void GUIMovie::Draw() {
    if (IsSuspended() || m_player == nullptr) {
        return;
    }
    const amv::flash::Viewport& viewport = m_player->view->GetViewport();
    if (viewport.width > 0 && viewport.height > 0) {
        m_player->view->Display();
    }
}

bool GUIMovie::KeyEvent(uint32_t keyCode, uint32_t conversion, bool pressed) {
    if (m_player == nullptr || IsSuspended()) {
        return false;
    }
    amv::flash::KeyEvent event;
    event.down = pressed;
    event.code = keyCode;
    char character = 0;
    if (m_services.platform != nullptr &&
        m_services.platform->KeyToChar(character, keyCode, conversion)) {
        // The cast avoids sign extension where char is signed: 0xE9 arrives as 233 and not as a
        // negative number. Keys without a character leave the field at its default.
        event.character = static_cast<unsigned char>(character);
    }
    event.modifiers = m_services.modifiers != nullptr ? m_services.modifiers->GetModifiers() : 0;
    return m_player->view->HandleKey(event);
}

void GUIMovie::CharEvent(uint32_t code) {
    if (m_player == nullptr || code == 0) {
        return;
    }
    m_player->view->HandleChar(code);
}

// Every kind other than EndComposition is passed on as an update. When the view does not handle
// the event, the message falls back to its default processing.
void GUIMovie::InputMethodEvent(InputMethodMessage& message) {
    if (m_player == nullptr) {
        return;
    }
    amv::flash::ImeEvent event;
    event.kind = message.GetKind() == InputMethodMessageKind::EndComposition
                     ? amv::flash::ImeEvent::Kind::End
                     : amv::flash::ImeEvent::Kind::Update;
    event.text = message.GetText();
    if (!m_player->view->HandleIme(event)) {
        message.DefaultProcessing();
    }
}

// The common path for calls by name; without a player the call is dropped, not queued. The
// converted values are local, so a script that causes another call from inside this one cannot
// overwrite them.
void GUIMovie::CallWith(const char* function, const KRPropertyVector* args) {
    if (m_player == nullptr || function == nullptr) {
        return;
    }
    if (args == nullptr || args->Count() == 0) {
        m_player->view->Invoke(function, nullptr, 0);
        return;
    }
    std::vector<Value> values;
    ConvertGuiArguments(*args, values);
    m_player->view->Invoke(function, values.data(), static_cast<uint32_t>(values.size()));
}

void GUIMovie::InvokeToken(const StringToken& function, const KRPropertyVector* args) {
    CallWith(function.CStr(), args);
}

void GUIMovie::Invoke(const char* function, const KRPropertyVector* args) {
    CallWith(function, args);
}

bool GUIMovie::PlaysView(const amv::flash::MovieView* view) const {
    return m_player != nullptr && view != nullptr && m_player->view.get() == view;
}

// Does nothing without a player. ModalCheck can call it before the movie is loaded, which is why
// Load calls it again once the player exists.
void GUIMovie::ModalActivated() {
    if (m_player != nullptr) {
        m_player->view->SetFocus(true);
    }
}
