/*
 * Keeps the GUI movies in ascending order of depth, opens and closes them on messages, feeds them
 * input and draws them around the scene. A name leads to a layout file, the file to a host by its
 * layout type, and the host makes the movie. Opening acts at once, while closing waits in a queue
 * for Update, which also advances the movies and hands out input from the top down. Movies of
 * negative depth are drawn before the scene, the others after it. The top modal, the top
 * full-screen movie and the suspended list steer who gets input, who is drawn and who rests.
 */
#include "ui/GuiManager.h"

#include "core/platform/InputMethodMessage.h"
#include "messages/KRGUIMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "platform/flash/Loader.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyVector.h"
#include "render/ral/IRALDevice.h"
#include "ui/GUILayout.h"
#include "ui/GuiProperties.h"
#include "ui/KRUITextLocalizer.h"
#include "ui/gfx/ScaleformHost.h"

#include <algorithm>
#include <new>

namespace {

const char16_t kManagerConfig[] = u"Config/UI/GUIManagerConfig.xml";
const char16_t kTextConfig[] = u"Config/UI/GUILocalizedTextConfig.xml";
const char16_t kCommonConfig[] = u"Config/UI/GUICommonResourceConfig.xml";

} // namespace

// Configurations that can't be had are passed on as null. The manager has to exist before the
// host, whose constructor takes it.
GuiManager* GuiManager::Create(const GuiContext& context) {
    KRIntrusivePointer<IKRPropertyContainer> config, texts, common;
    if (context.resources != nullptr) {
        config = context.resources->RequestPropertyMap(kManagerConfig);
        texts = context.resources->RequestPropertyMap(kTextConfig);
        common = context.resources->RequestPropertyMap(kCommonConfig);
    }
    auto* manager = new (std::nothrow) GuiManager(context.display, context.device, context.messages,
                                                  context.resources, context.inputs, config.Get());
    if (manager == nullptr) {
        return nullptr;
    }
    static const StringToken kFlash("flash");
    manager->RegisterHost(
        kFlash, new ScaleformHost(context, manager, config.Get(), texts.Get(), common.Get()));
    return manager;
}

GuiManager::GuiManager(IDisplayProvider* display, IRALDevice* device, KRMessageManager* messages,
                       IGuiResources* resources, std::vector<GuiInputRecord>* inputs,
                       const IKRPropertyContainer* config)
    : KRUListener(messages), m_display(display), m_device(device), m_resources(resources),
      m_inputs(inputs) {
    // Reading the map uses m_resources to probe optional files, so it depends on the initializers
    // above having run.
    if (config != nullptr) {
        ReadLayoutMap(*config);
    }
    if (messages != nullptr) {
        messages->Subscribe(MsgType::CloseGUI, this);
        messages->Subscribe(MsgType::OpenGUI, this);
        messages->Subscribe(MsgType::SetGUIData, this);
        messages->Subscribe(MsgType::ToggleDrawingGUI, this);
    }
}

GuiManager::~GuiManager() {
    // The movies are owned through plain pointers and go before the hosts that made them.
    for (GUILayout* movie : m_movies) {
        delete movie;
    }
    m_movies.clear();
    m_hosts.clear();
    if (KRMessageManager* messages = GetManager()) {
        messages->Unsubscribe(MsgType::ToggleDrawingGUI, this);
        messages->Unsubscribe(MsgType::CloseGUI, this);
        messages->Unsubscribe(MsgType::OpenGUI, this);
        messages->Unsubscribe(MsgType::SetGUIData, this);
    }
}

// Fills the table from GUI name to layout file. Entries without a name or a file are skipped, and
// of two accepted entries with one name the later wins: "Shop" mapped to a.xml and then b.xml ends
// as b.xml.
void GuiManager::ReadLayoutMap(const IKRPropertyContainer& config) {
    KRIntrusivePointer<KRPropertyVector> list =
        gui_props::GetVector(config, "GUILayoutFileMapping");
    if (list == nullptr) {
        return;
    }
    static const StringToken kName("GUIName");
    for (int32_t i = 0; i < list->Count(); ++i) {
        const IKRPropertyContainer* entry = gui_props::MapOf(list->HolderAt(i));
        std::u16string file;
        if (entry == nullptr || !gui_props::HasKey(*entry, kName) ||
            !gui_props::GetWide(*entry, "GUIFileName", file)) {
            continue;
        }
        const StringToken name = gui_props::GetToken(*entry, "GUIName");
        // An optional entry is kept only if its file loads now. A required one is entered
        // unchecked, and a missing file shows later as a null from CreateMovie.
        if (gui_props::GetBool(*entry, "GUIOptional", false) &&
            (m_resources == nullptr || m_resources->RequestPropertyMap(file) == nullptr)) {
            continue;
        }
        m_layouts[name] = file;
    }
}

// Takes ownership of the host and lets go of one registered earlier under the same type.
void GuiManager::RegisterHost(const StringToken& layoutType, IGuiHost* host) {
    m_hosts[layoutType].reset(host);
}

IGuiHost* GuiManager::GetHost(const StringToken& layoutType) const {
    const auto it = m_hosts.find(layoutType);
    return it != m_hosts.end() ? it->second.get() : nullptr;
}

void GuiManager::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    // Handled before the cast, so the toggle works whether or not the message is a KRGUIMessage.
    if (type == MsgType::ToggleDrawingGUI) {
        m_drawingOff = !m_drawingOff;
        return;
    }
    auto* gui = dynamic_cast<KRGUIMessage*>(message);
    if (gui == nullptr) {
        return;
    }
    if (type == MsgType::CloseGUI) {
        // Only queued, so an OpenGUI that arrives before the next Update can still cancel it.
        m_pendingCloses.push_back(gui->GetGUIName());
    } else if (type == MsgType::OpenGUI) {
        Open(gui->GetGUIName(), gui->GetPayload());
    } else if (type == MsgType::SetGUIData) {
        SetGUIData(*gui);
    }
}

void GuiManager::SetGUIData(const KRMessage& message) {
    const auto* gui = dynamic_cast<const KRGUIMessage*>(&message);
    if (gui == nullptr) {
        return;
    }
    GUILayout* movie = FindMovie(gui->GetGUIName());
    // Data for a movie that isn't open is dropped, not kept for its next opening.
    if (movie != nullptr && movie->IsOpen() && gui->GetPayload() != nullptr) {
        movie->SetData(*gui->GetPayload(), {});
    }
}

GUILayout* GuiManager::FindMovie(const StringToken& name) const {
    for (GUILayout* movie : m_movies) {
        if (movie->GetName() == name) {
            return movie;
        }
    }
    return nullptr;
}

GUILayout* GuiManager::FindMovieByView(const amv::flash::MovieView* view) const {
    for (GUILayout* movie : m_movies) {
        if (movie->PlaysView(view)) {
            return movie;
        }
    }
    return nullptr;
}

void GuiManager::AddLocalizedTextFile(const std::u16string& fileName) {
    if (m_localizer != nullptr) {
        m_localizer->AddTable(fileName);
    }
}

// Gives null when the name is unmapped, the layout doesn't load, its type has no host or the host
// makes nothing. It doesn't look for an existing movie of that name; Open does so before calling.
GUILayout* GuiManager::CreateMovie(const StringToken& name) {
    const auto it = m_layouts.find(name);
    if (it == m_layouts.end() || m_resources == nullptr) {
        return nullptr;
    }
    KRIntrusivePointer<IKRPropertyContainer> layout = m_resources->RequestPropertyMap(it->second);
    if (layout == nullptr) {
        return nullptr;
    }
    const auto host = m_hosts.find(gui_props::GetToken(*layout, "GUILayoutType"));
    if (host == m_hosts.end() || host->second == nullptr) {
        return nullptr;
    }
    GUILayout* movie = host->second->CreateMovie(name, *layout);
    if (movie == nullptr) {
        return nullptr;
    }
    // The movie goes behind those of equal depth, which keeps the order sorted and draws it over
    // them: a new depth 5 among 0, 5, 9 lands between 5 and 9.
    const auto place =
        std::upper_bound(m_movies.begin(), m_movies.end(), movie->GetDepth(),
                         [](float depth, const GUILayout* m) { return depth < m->GetDepth(); });
    m_movies.insert(place, movie);
    return movie;
}

void GuiManager::CreateAllMovies() {
    for (const auto& [name, file] : m_layouts) {
        CreateMovie(name);
    }
}

void GuiManager::Open(const StringToken& name, const IKRPropertyContainer* payload) {
    const auto pending = std::find(m_pendingCloses.begin(), m_pendingCloses.end(), name);
    // A close still waiting is withdrawn and the movie runs on with the new data, without being
    // stopped or started again.
    if (pending != m_pendingCloses.end()) {
        m_pendingCloses.erase(pending);
        if (GUILayout* movie = FindMovie(name); movie != nullptr && payload != nullptr) {
            movie->SetData(*payload, {});
        }
        return;
    }
    GUILayout* movie = FindMovie(name);
    if (movie == nullptr) {
        movie = CreateMovie(name);
        if (movie == nullptr) {
            return;
        }
    }
    // The data goes in before Start, so the movie has it when it starts.
    if (payload != nullptr) {
        movie->SetData(*payload, {});
    }
    // Asked before Start, while the movie's state is still the old one; a modal that is already up
    // must not enter the list twice.
    if (movie->IsModal() && !movie->IsActiveOrVisible()) {
        m_modals.push_back(movie);
        RecomputeTopModal();
    }
    movie->Start();
    // Only a strictly greater depth takes over: with a full-screen movie at 7 on top, opening one
    // at 5 leaves 7 in place. Negative depths don't qualify, since they belong behind the scene.
    if (movie->IsFullScreen() && movie->GetDepth() >= 0.0f &&
        (m_topFullScreen == nullptr || movie->GetDepth() > m_topFullScreen->GetDepth())) {
        m_topFullScreen = movie;
    }
}

void GuiManager::RecomputeTopModal() {
    m_topModal = nullptr;
    for (GUILayout* movie : m_modals) {
        // At equal depth the later entry wins, so of modals opened at 5, 8 and 8 the last is on
        // top. An empty list leaves null.
        if (m_topModal == nullptr || movie->GetDepth() >= m_topModal->GetDepth()) {
            m_topModal = movie;
        }
    }
}

// Asks the movie to stop and takes it out of the modal and full-screen bookkeeping. It stays in
// m_movies, so a later Open finds it and needn't create it again.
void GuiManager::Close(const StringToken& name) {
    GUILayout* movie = FindMovie(name);
    if (movie == nullptr) {
        return;
    }
    movie->RequestStop();
    if (movie->IsModal()) {
        m_modals.erase(std::remove(m_modals.begin(), m_modals.end(), movie), m_modals.end());
        if (movie == m_topModal) {
            RecomputeTopModal();
        }
    }
    if (movie == m_topFullScreen) {
        m_topFullScreen = nullptr;
        // Looks downwards for the next visible full-screen movie. The strict depth test also
        // passes over the closing movie, which may still be visible. The list is sorted, so the
        // first negative depth ends the search. If 7 closes with full-screen movies visible at 5
        // and 2, 5 takes its place.
        for (auto it = m_movies.rbegin(); it != m_movies.rend(); ++it) {
            GUILayout* other = *it;
            if (!other->IsVisible() || other->GetDepth() >= movie->GetDepth()) {
                continue;
            }
            if (other->GetDepth() < 0.0f) {
                break;
            }
            if (other->IsFullScreen()) {
                m_topFullScreen = other;
                break;
            }
        }
    }
}

void GuiManager::Update() {
    // The movies' scripts get a fresh frame budget each frame, whether or not they advance.
    static const StringToken kFlash("flash");
    if (auto* flash = dynamic_cast<ScaleformHost*>(GetHost(kFlash))) {
        flash->GetLoader().BeginFrame();
    }
    // Closing may queue further closes through the movies' scripts: those wait a frame.
    std::vector<StringToken> closes;
    closes.swap(m_pendingCloses);
    for (const StringToken& name : closes) {
        Close(name);
    }
    // Done before the movies advance, so those brought back take part in this same frame.
    if (m_restorePending) {
        ResumeSuspended();
        m_restorePending = false;
    }
    GuiRect display;
    if (m_display != nullptr) {
        m_display->GetDisplayRect(display);
    }
    // Scripts may create movies while they advance, which would invalidate iterators into
    // m_movies; a movie made now first advances next frame.
    m_updateCopy = m_movies;
    // The modal state is taken once before the loop, so a modal opened by a script during this
    // pass counts from the next frame.
    const bool modalOpen = !m_modals.empty();
    GUILayout* topModal = m_topModal;
    bool topModalReached = false;
    bool inputClosed = false;
    for (auto it = m_updateCopy.rbegin(); it != m_updateCopy.rend(); ++it) {
        GUILayout* movie = *it;
        // Advancing comes before the modal tests, so movies under a modal keep running and lose
        // only their input.
        if (!movie->Advance(display)) {
            continue;
        }
        if (modalOpen) {
            if (movie->IsModal() && movie != topModal) {
                continue;
            }
            if (movie == topModal) {
                topModalReached = true;
            } else if (!movie->IsModal() && !movie->UpdatesOverModal()) {
                continue;
            }
        }
        if (!inputClosed && m_inputs != nullptr) {
            movie->HandleInput(*m_inputs);
        }
        // Set after the top modal has had its input, so only those below it are shut out. With a
        // modal at 7 and movies that update over modals at 9 and 5, 9 and 7 get the input and 5
        // doesn't.
        inputClosed = topModalReached;
    }
    if (m_inputs != nullptr) {
        for (GuiInputRecord& record : *m_inputs) {
            record.overGui = 0;
            // Copied only after the movies have read the records, so that next frame's input can
            // be compared with this frame's.
            record.previous = record.current;
        }
    }
}

void GuiManager::BuildBackgroundList() {
    m_background.clear();
    if (m_drawingOff) {
        return;
    }
    for (GUILayout* movie : m_movies) {
        // The list is sorted, so the first depth of 0 or more ends the background.
        if (movie->GetDepth() >= 0.0f) {
            break;
        }
        if (movie->IsVisible()) {
            m_background.push_back(movie);
        }
    }
}

void GuiManager::BuildForegroundList() {
    m_foreground.clear();
    if (m_drawingOff) {
        return;
    }
    for (GUILayout* movie : m_movies) {
        if (movie->GetDepth() < 0.0f || !movie->IsVisible()) {
            continue;
        }
        // A full-screen movie hides what lies beneath it, but not others at its own depth: with
        // visible movies at 1, 4, 4 and 6 and the top full-screen one at 4, only 1 is left out.
        if (m_topFullScreen != nullptr && movie->GetDepth() < m_topFullScreen->GetDepth()) {
            continue;
        }
        m_foreground.push_back(movie);
    }
}

void GuiManager::DrawList(const std::vector<GUILayout*>& list) {
    if (m_drawingOff || list.empty()) {
        return;
    }
    // Reset before and after the movies, so that neither they nor the drawing around them inherits
    // the other's device states.
    if (m_device != nullptr) {
        m_device->ResetStates();
    }
    for (GUILayout* movie : list) {
        movie->Draw();
    }
    if (m_device != nullptr) {
        m_device->ResetStates();
    }
}

void GuiManager::DrawBackgroundList() {
    DrawList(m_background);
}

void GuiManager::DrawForegroundList() {
    DrawList(m_foreground);
}

bool GuiManager::DrawPreScene() {
    BuildBackgroundList();
    DrawBackgroundList();
    // Tells the caller whether there was anything to draw; with drawing switched off the list is
    // empty and the answer is false.
    return !m_background.empty();
}

bool GuiManager::DrawPostScene() {
    BuildForegroundList();
    DrawForegroundList();
    return !m_foreground.empty();
}

bool GuiManager::IsPointOverGui(int32_t x, int32_t y) const {
    // An open modal claims the whole display, wherever the point is.
    if (!m_modals.empty()) {
        return true;
    }
    for (auto it = m_movies.rbegin(); it != m_movies.rend(); ++it) {
        if ((*it)->IsActive() && (*it)->IsVisible() && (*it)->HitTest(x, y)) {
            return true;
        }
    }
    return false;
}

bool GuiManager::IsInputHeldByScreen() const {
    // The park's own overlays (the tool well, pop-ups, the cursor) let the input through.
    return std::any_of(m_movies.begin(), m_movies.end(), [](const GUILayout* movie) {
        return movie->SwallowsInput() && movie->IsVisible() && movie->IsActive() &&
               !movie->IsSuspended();
    });
}

bool GuiManager::IsPointOverGuiButton(int32_t x, int32_t y) const {
    return std::any_of(m_movies.begin(), m_movies.end(), [x, y](const GUILayout* movie) {
        return movie->IsActive() && movie->HitTestButton(x, y);
    });
}

bool GuiManager::IsPointOverMovieWithKey(int32_t x, int32_t y, const StringToken& key) const {
    for (auto it = m_movies.rbegin(); it != m_movies.rend(); ++it) {
        const GUILayout* movie = *it;
        // Only the movie's data and the hit count here; unlike in IsPointOverGui, an open modal
        // doesn't decide the answer.
        if (movie->GetData() != nullptr && gui_props::HasKey(*movie->GetData(), key) &&
            movie->HitTest(x, y)) {
            return true;
        }
    }
    return false;
}

bool GuiManager::KeyEvent(uint32_t keyCode, uint32_t conversion, bool pressed) {
    // The topmost first: a screen that answers a key (Escape leaving it) keeps it from the
    // screens beneath, which would otherwise leave with it. Releases reach every movie.
    bool taken = false;
    const std::vector<GUILayout*> movies(m_movies);
    // Runs over a copy, since a key may make a script open a movie. If movies at 8 and 3 both
    // answer Escape, the press stops at 8, while the release reaches both.
    for (auto it = movies.rbegin(); it != movies.rend() && !(taken && pressed); ++it) {
        if ((*it)->IsActive() && (*it)->KeyEvent(keyCode, conversion, pressed)) {
            taken = true;
        }
    }
    return taken;
}

void GuiManager::CharEvent(uint32_t code) {
    // Characters go to each active movie, with no first taker as for key presses. The copy lives
    // until the loop ends.
    for (GUILayout* movie : std::vector<GUILayout*>(m_movies)) {
        if (movie->IsActive()) {
            movie->CharEvent(code);
        }
    }
}

void GuiManager::InputMethodEvent(InputMethodMessage& message) {
    // Composition input goes to the top modal alone and is dropped when none is open.
    if (m_topModal != nullptr) {
        m_topModal->InputMethodEvent(message);
    }
}

// Lets one movie have the display to itself: showing it suspends the others at its depth or below,
// and hiding it asks for them back. m_busy marks that suspending or resuming is under way and
// tells calls made from within it apart from outside ones.
void GuiManager::ExclusiveDisplay(GUILayout* movie, bool visible) {
    if (movie == nullptr) {
        return;
    }
    if (visible) {
        // Shown again in the middle of a resume: clearing m_busy is the signal by which
        // ResumeSuspended learns that this movie has taken over.
        if (m_busy) {
            m_busy = false;
            return;
        }
        if (!m_suspended.empty()) {
            ResumeSuspended();
        }
        m_exclusive = movie;
        for (GUILayout* other : m_movies) {
            // Movies above stay awake. For a movie at 5 among 1, 3, 5 and 8, those at 1 and 3 are
            // suspended.
            if (other->GetDepth() > movie->GetDepth()) {
                break;
            }
            if (other != movie) {
                m_suspended.push_back(other);
            }
        }
        // While this is set, a movie that reports itself hidden because it is being suspended
        // doesn't trigger a restore.
        m_busy = true;
        for (GUILayout* other : m_suspended) {
            other->SetSuspended(true);
        }
        m_busy = false;
        m_restorePending = false;
        return;
    }
    // Only the holder's hiding counts, or any movie's when no holder is recorded. A movie that
    // took over during a resume from Update isn't recorded, and its hiding must still bring the
    // rest back. The resume itself waits for Update.
    if (!m_busy && (m_exclusive == nullptr || m_exclusive == movie)) {
        m_exclusive = nullptr;
        m_restorePending = true;
    }
}

void GuiManager::ResumeSuspended() {
    m_busy = true;
    // From the back, which is the topmost, because the list was filled in ascending depth. With 1,
    // 3 and 5 suspended, 5 wakes first; if 3 then takes over, the list shrinks to 1, which sleeps
    // on.
    for (size_t i = m_suspended.size(); i-- > 0;) {
        GUILayout* movie = m_suspended[i];
        movie->SetSuspended(false);
        if (!m_busy) {
            // It is exclusive and visible itself and has taken over: the movies below it stay
            // suspended.
            m_suspended.resize(i);
            return;
        }
    }
    m_suspended.clear();
    m_exclusive = nullptr;
    m_busy = false;
}
