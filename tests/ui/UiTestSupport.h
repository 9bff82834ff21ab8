#pragma once

// What the interface's tests share: files, maps and textures in memory, a small world of a
// GUI manager over them, and a movie whose script writes down what the game asks of it.
#include "../properties/xml/XmlLoadSupport.h"
#include "StepClock.h"

#include "core/refs/KRURefCounted.h"
#include "messages/GuiMessageTypes.h"
#include "messages/KRGUIMessage.h"
#include "messages/KRMessageFactory.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "platform/flash/Loader.h"
#include "platform/flash/MovieView.h"
#include "properties/KRPropertyMap.h"
#include "ui/GUIMovie.h"
#include "ui/GuiManager.h"
#include "ui/GuiProperties.h"
#include "ui/GuiTypes.h"
#include "ui/KRUITextLocalizer.h"
#include "ui/gfx/ScaleformHost.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace gui_test {

inline std::string Utf8Of(const std::u16string& text) {
    return amv::flash::WideToUtf8(text);
}

// A texture of the test's: it knows the path it was asked by.
class NamedTexture final : public KRURefCounted {
public:
    explicit NamedTexture(std::u16string path) : path(std::move(path)) {}
    std::u16string path;
};

// Serves property maps, raw bytes and textures out of plain containers keyed by path. Every
// request is written down before the lookup, so a request for a file that does not exist shows in
// the list too.
class MemoryGuiFiles final : public IGuiResources {
public:
    KRIntrusivePointer<IKRPropertyContainer>
    RequestPropertyMap(const std::u16string& path) override {
        requests.push_back("PMap " + Utf8Of(path));
        // A second request for a path gets the same container as the first, not a new parse, so
        // callers share one object until SetMap replaces the text.
        const auto cached = loaded.find(path);
        if (cached != loaded.end()) {
            return cached->second;
        }
        const auto it = maps.find(path);
        if (it == maps.end()) {
            return {};
        }
        KRIntrusivePointer<IKRPropertyContainer> map = world.Load(it->second);
        loaded[path] = map;
        return map;
    }
    bool RequestRaw(const std::u16string& path, std::vector<uint8_t>& out) override {
        requests.push_back("raw " + Utf8Of(path));
        const auto it = raw.find(path);
        // A missing file leaves out as it was; only the return value tells.
        if (it == raw.end()) {
            return false;
        }
        out.assign(it->second.begin(), it->second.end());
        return true;
    }
    KRIntrusivePointer<KRURefCounted> RequestTexture(const std::u16string& path) override {
        requests.push_back("texture " + Utf8Of(path));
        // Textures hold no data here: a path counts as present when it is in the set. Unlike maps,
        // each request makes a new object.
        if (textures.count(path) == 0) {
            return {};
        }
        return KRIntrusivePointer<KRURefCounted>(new NamedTexture(path));
    }
    void SetMap(const std::u16string& path, const std::string& xml) {
        maps[path] = xml;
        // Drops the parsed copy, or the next request would still get the container made from the
        // old text. Whoever already holds that container keeps it.
        loaded.erase(path);
    }
    // Compares the whole entry, kind and path together: "raw rec.lua" matches, "rec.lua" alone
    // does not.
    bool Requested(const std::string& request) const {
        for (const std::string& r : requests) {
            if (r == request) {
                return true;
            }
        }
        return false;
    }

    LoaderWorld world;
    std::map<std::u16string, std::string> maps;
    std::map<std::u16string, KRIntrusivePointer<IKRPropertyContainer>> loaded;
    std::map<std::u16string, std::string> raw;
    std::set<std::u16string> textures;
    std::vector<std::string> requests;
};

class FixedDisplay final : public IDisplayProvider {
public:
    void GetDisplayRect(GuiRect& out) override { out = rect; }
    GuiRect rect{0, 0, 640, 480};
};

// The recording movie: a 640 x 480 stage with a 100 x 100 box at its top left, and a script
// that appends every call of the game to "log". Restarting the movie empties the log.
inline const char* RecordingMovieXml() {
    // The script attribute must name the key under which GuiWorld stores the script, rec.lua.
    return R"(<movie width="640" height="480" frameRate="30" script="rec.lua">
  <shape name="box" kind="rect" width="100" height="100" color="#ff808080"/>
  <text name="title" x="0" y="200" width="300" size="12" text="{id:TITLE}"/>
</movie>)";
}

inline const char* RecordingScript() {
    // Each entry is the call's name, its arguments joined by commas, and a semicolon: setup(1,
    // true) appends "setup 1,true;". Counting with select keeps nil arguments, which show as
    // "nil". requestStop closes the movie at once unless the global holdOpen is set. takeIme and
    // takeEscape swap in handlers only when called; after takeEscape, onKeyDown returns true for
    // code 27 alone.
    return R"(log = ""
local function add(s) log = log .. s .. ";" end
local function join(...)
  local t = {}
  for i = 1, select("#", ...) do t[#t + 1] = tostring(select(i, ...)) end
  return table.concat(t, ",")
end
function initialize(...) add("init " .. join(...)) end
function requestStop() add("requestStop") if not holdOpen then ExternalInterface.call("closeMe") end end
function handleInputAction(...) add("act " .. join(...)) end
function setup(...) add("setup " .. join(...)) end
function mark(...) add("mark " .. join(...)) end
function again() add("again") ExternalInterface.call("sendDirectedGameMessage", '<Message type="GUIDialogBoxPoppedUp"/>', 7) end
function confirm() ExternalInterface.call("closeMe") end
function call(...) return ExternalInterface.call(...) end
function onKeyDown(...) add("key " .. join(...)) end
function onKeyUp(...) add("keyup " .. join(...)) end
function onChar(...) add("char " .. join(...)) end
function takeIme() onComposition = function(kind) add("ime " .. kind) end end
function takeEscape() onKeyDown = function(code, ...) add("key " .. join(code, ...)) return code == 27 end end
)";
}

// The defaults describe a plain layout that starts neither active nor visible, swallows input and
// unloads its movie when inactive.
struct LayoutOptions {
    float depth = 0.0f;
    bool modal = false;
    bool fullScreen = false;
    bool pauseGame = false;
    bool updateOverModal = false;
    bool exclusive = false;
    bool active = false;
    bool visible = false;
    bool unloads = true;
    bool swallows = true;
    bool realTime = false;
    std::string movie = "rec.xml";
    std::string extraGeneral;
    std::string extraFlash;
};

inline std::string Flag(const char* name, bool value) {
    return std::string("<Property name=\"") + name + "\" type=\"bool\" val=\"" +
           (value ? "true" : "false") + "\"/>";
}

// Values are pasted in without escaping, so names and extras must already be valid XML.
// extraGeneral lands inside GUIGeneralData and extraFlash inside GUIFlashData, each after the
// standard properties.
inline std::string LayoutXml(const LayoutOptions& o) {
    return std::string("<Property type=\"propertymap\">") +
           "<Property name=\"GUILayoutType\" type=\"stringtoken\" val=\"flash\"/>" +
           "<Property name=\"GUIGeneralData\" type=\"propertymap\">" +
           "<Property name=\"GUIZDepth\" type=\"float\" val=\"" + std::to_string(o.depth) + "\"/>" +
           Flag("GUIModal", o.modal) + Flag("GUIFullScreen", o.fullScreen) +
           Flag("GUIPauseGame", o.pauseGame) + Flag("GUIUpdateOverModal", o.updateOverModal) +
           Flag("GUIExclusiveDisplay", o.exclusive) + Flag("GUIActive", o.active) +
           Flag("GUIVisible", o.visible) + Flag("GUISwallowsUserInput", o.swallows) +
           o.extraGeneral + "</Property>" +
           "<Property name=\"GUIFlashData\" type=\"propertymap\">" +
           "<Property name=\"GUIMovieFileName\" type=\"stringtoken\" val=\"" + o.movie + "\"/>" +
           Flag("GUIMovieUnloadsWhenInactive", o.unloads) +
           Flag("GUIMovieUsesRealTime", o.realTime) + o.extraFlash + "</Property></Property>";
}

// A GUI manager over memory files, made by Make once the layouts are in place.
class GuiWorld {
public:
    GuiWorld() {
        files.raw[u"rec.xml"] = RecordingMovieXml();
        files.raw[u"rec.lua"] = RecordingScript();
        inputs.resize(1);
        // The context keeps the addresses of this object's own members, so they must outlive the
        // manager made from it.
        context.messages = &messages;
        context.messageFactory = &KRMessageFactory::Instance();
        context.display = &display;
        context.displaySettings = {640, 480};
        context.resources = &files;
        context.inputs = &inputs;
        context.realTimeClock = &realTime;
        context.gameClock = &gameClock;
        context.locale = &locale;
    }
    // The manager goes first, while the messages, files and clocks its context points at are still
    // alive.
    ~GuiWorld() { manager.reset(); }

    // A layout file for the name, and its entry in the manager's configuration.
    void AddLayout(const std::string& name, const LayoutOptions& options) {
        const std::u16string file = amv::flash::Utf8ToWide("Layouts/" + name + ".xml");
        files.SetMap(file, LayoutXml(options));
        // This path must spell the same file as the key above. Adding a name twice replaces the
        // file but leaves two entries in the mapping.
        mapping += "<Property type=\"propertymap\"><Property name=\"GUIName\" type=\"stringtoken\" "
                   "val=\"" +
                   name +
                   "\"/><Property name=\"GUIFileName\" type=\"unicodestring\" val=\"Layouts/" +
                   name + ".xml\"/></Property>";
    }

    void Make(bool createAll = true) {
        files.SetMap(u"Config/UI/GUIManagerConfig.xml",
                     "<Property type=\"propertymap\"><Property name=\"GUILayoutFileMapping\" "
                     "type=\"propertyvector\">" +
                         mapping + "</Property>" + managerExtra + "</Property>");
        manager.reset(GuiManager::Create(context));
        // A failed assertion only leaves Make, so the test itself runs on with a null manager.
        ASSERT_NE(manager, nullptr);
        if (createAll) {
            manager->CreateAllMovies();
        }
    }

    void Send(int32_t type, const std::string& name, KRPropertyMap* payload = nullptr) {
        // The pointer holds the message for the length of the send.
        KRIntrusivePointer<KRMessage> message(
            new KRGUIMessage(type, StringToken(name.c_str()), payload));
        messages.Send(message.Get());
    }
    void Open(const std::string& name, KRPropertyMap* payload = nullptr) {
        Send(MsgType::OpenGUI, name, payload);
    }
    void Close(const std::string& name) { Send(MsgType::CloseGUI, name); }

    // Null when the name is unknown or its layout is not a flash movie; needs Make first.
    GUIMovie* Movie(const std::string& name) const {
        return dynamic_cast<GUIMovie*>(manager->FindMovie(StringToken(name.c_str())));
    }
    // The movie's script log, or "<no player>".
    std::string Log(const std::string& name) const {
        GUIMovie* movie = Movie(name);
        if (movie == nullptr || movie->GetView() == nullptr) {
            return "<no player>";
        }
        const amv::flash::Value v = movie->GetView()->GetVariable("log");
        return v.GetType() == amv::flash::Value::Type::String ? v.GetString() : "<no log>";
    }
    // The movie must have its player loaded, since the view is used unchecked. Setting "holdOpen"
    // to true, for example, makes requestStop log without closing.
    void SetScriptGlobal(const std::string& name, const char* global, bool value) {
        Movie(name)->GetView()->SetVariable(global, amv::flash::Value::Boolean(value));
    }
    std::vector<std::string> Names(const std::vector<GUILayout*>& list) const {
        std::vector<std::string> names;
        for (const GUILayout* m : list) {
            names.emplace_back(m->GetName().CStr());
        }
        return names;
    }
    ScaleformHost* Host() const {
        return dynamic_cast<ScaleformHost*>(manager->GetHost(StringToken("flash")));
    }

    KRMessageManager messages;
    MemoryGuiFiles files;
    FixedDisplay display;
    std::vector<GuiInputRecord> inputs;
    StepClock realTime;
    StepClock gameClock;
    StringToken locale{"US"};
    GuiContext context;
    std::string mapping;
    // Further properties placed beside the layout mapping in the configuration; set them before
    // Make.
    std::string managerExtra;
    std::unique_ptr<GuiManager> manager;
};

} // namespace gui_test
