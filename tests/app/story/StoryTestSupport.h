/*
 * Writes story files as XML text, loads them from memory and plays them through a StoryManager on
 * a real message bus, so a test needs no game data. The text helpers nest: outcomes go into
 * transitions, transitions and events into states, states into a story file. StoryWorld ties the
 * rest together: it loads a text, registers the story, sends it messages and lets a recorder turn
 * the followed traffic into printable lines. A test then compares those lines, or the story's
 * current state, with what it expects. A separate recorder collects data-error reports for as long
 * as it exists.
 */
#pragma once

#include "../../properties/xml/XmlLoadSupport.h"

#include "app/flow/Story.h"
#include "app/flow/StoryDataReads.h"
#include "app/flow/StoryFactory.h"
#include "app/flow/StoryManager.h"
#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageFactory.h"
#include "messages/KRMessageManager.h"
#include "messages/KRMessageTypeRegistry.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/KRPropertyMap.h"
#include "properties/PropertyErrorSink.h"

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace story_test {

// ---- Story files as text ----

inline std::string Token(const std::string& name, const std::string& value) {
    // Name and value are pasted in unescaped between single quotes, so a text with an apostrophe,
    // an ampersand or an opening angle bracket would break the XML. The other text helpers share
    // this limit.
    return "<Property name='" + name + "' type='stringtoken' val='" + value + "'/>";
}

inline std::string Int(const std::string& name, int value) {
    return "<Property name='" + name + "' type='int' val='" + std::to_string(value) + "'/>";
}

inline std::string Wide(const std::string& name, const std::string& value) {
    return "<Property name='" + name + "' type='unicodestring' val='" + value + "'/>";
}

// The children are XML already built by the other helpers, simply joined together. An empty name
// is used for maps that are elements of a vector, where position counts and not the name.
inline std::string Map(const std::string& name, const std::string& children) {
    return "<Property name='" + name + "' type='propertymap'>" + children + "</Property>";
}

inline std::string Vector(const std::string& name, const std::string& elements) {
    return "<Property name='" + name + "' type='propertyvector'>" + elements + "</Property>";
}

// One outcome of a transition: the action and the target state.
inline std::string Outcome(const std::string& action, int target) {
    // Outcome("Go", 2) becomes a nameless map holding StoryStateAction "Go" and StoryStateID 2.
    // Several outcomes for one transition are made by adding the strings together.
    return Map("", Token("StoryStateAction", action) + Int("StoryStateID", target));
}

// A transition: the message that moves the story and its outcomes.
inline std::string Transition(const std::string& message, const std::string& outcomes) {
    return "<Property name='' type='propertypair'>" + Token("Key", message) +
           Vector("Value", outcomes) + "</Property>";
}

// An event: the message description (its type and, for property-map messages, its payload
// entries under "val") and the names of the data entries it copies.
inline std::string Event(const std::string& type, const std::string& payload = "",
                         const std::vector<std::string>& dynamicData = {}) {
    std::string description = Token("type", type);
    // With no payload the "val" entry is left out altogether, not written as an empty map.
    if (!payload.empty()) {
        description += Map("val", payload);
    }
    std::string event = Map("MessageDescription", description);
    if (!dynamicData.empty()) {
        std::string names;
        // The names are the vector's elements, so each is a token without a name of its own.
        for (const std::string& name : dynamicData) {
            names += Token("", name);
        }
        event += Vector("DynamicData", names);
    }
    return Map("", event);
}

// A marker event: a property-map message that carries a tag the recorder prints.
inline std::string Marker(const std::string& tag) {
    // "TouchObject" is one of the followed messages, so Marker("a") shows up in the recorder as
    // "TouchObject Tag=a". That makes the order in which events ran readable from the lines.
    return Event("TouchObject", Token("Tag", tag));
}

// One state in text form. The three strings hold joined Transition or Event results, and an empty
// one means the state has no such entry in the file.
struct StateText {
    StateText(int stateId, std::string transitionList = "", std::string enter = "",
              std::string exit = "")
        : id(stateId), transitions(std::move(transitionList)), enterEvents(std::move(enter)),
          exitEvents(std::move(exit)) {}
    int id;
    std::string transitions;
    std::string enterEvents;
    std::string exitEvents;
};

// Writes the id and then just the lists that have content, so StateText(3) yields a map with
// StoryStateID 3 and nothing else.
inline std::string State(const StateText& state) {
    std::string children = Int("StoryStateID", state.id);
    if (!state.transitions.empty()) {
        children += Vector("NextStateIDs", state.transitions);
    }
    if (!state.enterEvents.empty()) {
        children += Vector("OnEnterEvents", state.enterEvents);
    }
    if (!state.exitEvents.empty()) {
        children += Vector("OnExitEvents", state.exitEvents);
    }
    return Map("", children);
}

// The states keep the order of the vector. An empty package leaves the Packfile entry out, which
// is how a story without a bundle is written.
inline std::string StoryFile(const std::string& id, const std::vector<StateText>& states,
                             const std::string& package = "") {
    std::string stateMaps;
    for (const StateText& state : states) {
        stateMaps += State(state);
    }
    std::string children = Token("StoryID", id) + Vector("StoryStateData", stateMaps);
    if (!package.empty()) {
        // Written by hand because its type is unicodestringtoken, while Wide writes unicodestring.
        children += "<Property name='Packfile' type='unicodestringtoken' val='" + package + "'/>";
    }
    return "<Story>" + children + "</Story>";
}

// ---- Files and messages ----

// Property-map files by name, read with the game's XML loaders; records every request.
class StoryFiles final : public IResourceRequester {
public:
    // Answers an empty pointer and leaves no trace in the request list, which holds property-map
    // requests only.
    KRIntrusivePointer<IXMLResource> RequestXML(const UnicodeStringToken&, bool) override {
        return KRIntrusivePointer<IXMLResource>();
    }
    KRIntrusivePointer<IKRPropertyContainer> RequestPropertyMap(const UnicodeStringToken& name,
                                                                int32_t loadMode) override {
        // Noted before the lookup, so a request for a name without a text is listed too.
        requests.push_back(Utf8(name));
        // Once a request comes with another load mode this stays false, so a test can check it
        // once at the end of a run.
        synchronousOnly = synchronousOnly && loadMode == kResourceLoadSynchronous;
        auto it = texts.find(Utf8(name));
        if (it == texts.end()) {
            return KRIntrusivePointer<IKRPropertyContainer>();
        }
        // A text is parsed on its first request and the result kept by name. Later requests get
        // the same container, so changing an entry in texts after that has no effect unless its
        // entry in maps is erased as well.
        auto loaded = maps.find(it->first);
        if (loaded == maps.end()) {
            loaded = maps.emplace(it->first, world.Load(it->second)).first;
        }
        return loaded->second;
    }

    // The map of a text, loaded as a file would be.
    KRIntrusivePointer<IKRPropertyContainer> Load(const std::string& text) {
        // Goes past texts, maps and requests: nothing is recorded or kept, and a second call with
        // the same text parses it again.
        return world.Load(text);
    }

    // Declared before maps, so the loaded containers held there are released before the loader
    // that made them.
    LoaderWorld world;
    std::map<std::string, std::string> texts;
    std::map<std::string, KRIntrusivePointer<IKRPropertyContainer>> maps;
    std::vector<std::string> requests;
    bool synchronousOnly = true;
};

inline std::string NameOf(int32_t typeId) {
    const char* name = KRMessageTypeRegistry::Instance().FindNameById(typeId).CStr();
    // A std::string must not be built from a null pointer, so a type without a name gives an empty
    // string.
    return name != nullptr ? name : "";
}

// Prints what the tests look at: the message's name, then its tag, story id, resource name
// or value.
inline std::string Describe(const KRMessage& message) {
    // For a property-map message the result reads like "StartStory StoryID=Intro". A message that
    // is neither a property map nor one of the two token kinds is described by its name alone.
    std::string text = NameOf(message.GetTypeId());
    if (message.IsPropertyMapMessage()) {
        const KRPropertyMap* payload =
            static_cast<const KRPropertyMapMessage&>(message).GetPayload();
        // The order of this list, not that of the payload, fixes the order in the line. Expected
        // strings in tests depend on it, so a new key changes the lines of messages that carry it.
        for (const char* key :
             {"Tag", "StoryID", "StoryStateAction", "Setting", "InstanceName", "Color"}) {
            if (payload == nullptr) {
                break;
            }
            KRUnicodeString wide;
            // The entry is tried as a string token first and as wide text second. A key that is
            // absent or of another type adds nothing to the line.
            if (const StringToken* token = story_data::TokenAt(*payload, StringToken(key))) {
                text += std::string(" ") + key + "=" + token->CStr();
            } else if (story_data::WideTextAt(*payload, StringToken(key), wide)) {
                text += std::string(" ") + key + "=" + Utf8(wide);
            }
        }
        KRUnicodeString resource;
        if (payload != nullptr &&
            story_data::WideTextAt(*payload, StringToken("ResourceName"), resource)) {
            // The resource name is printed without its key, unlike the entries above:
            // "AddResourceBundle name", not "ResourceName=name".
            text += " " + Utf8(resource);
        }
    } else if (const auto* wide = dynamic_cast<const UnicodeStringTokenMessage*>(&message)) {
        text += " " + Utf8(wide->GetValue());
    } else if (const auto* token = dynamic_cast<const StringTokenMessage*>(&message)) {
        text += std::string(" ") + token->GetValue().CStr();
    }
    return text;
}

// Records the messages of the given names, in delivery order.
class MessageRecorder final : public KRUListener {
public:
    MessageRecorder(KRMessageManager* manager, const std::vector<std::string>& names)
        : KRUListener(manager) {
        for (const std::string& name : names) {
            manager->Subscribe(
                KRMessageTypeRegistry::Instance().FindIdByName(StringToken(name.c_str())), this);
        }
    }
    // The text is made during delivery and the message itself is not kept. The Send functions of
    // StoryWorld build their messages on the stack, so a stored pointer would dangle after the
    // call.
    void OnMessage(KRMessage* message) override { lines.push_back(Describe(*message)); }
    // Hands out what was recorded so far and starts afresh.
    std::vector<std::string> Take() {
        std::vector<std::string> taken;
        // Swapping with an empty vector hands the lines over without copying and leaves the
        // recorder empty for the next step of a test.
        taken.swap(lines);
        return taken;
    }

    std::vector<std::string> lines;
};

// The messages a story run sends that the tests follow.
inline const std::vector<std::string>& FollowedMessages() {
    static const std::vector<std::string> names = {
        "StartGameSimulation",  "AddResourceBundle", "BlockUntilResourceBundleLoaded",
        "RemoveResourceBundle", "TouchObject",       "GoToStoryState",
        "LoadSetting",          "StartStory"};
    return names;
}

// A manager over in-memory story files, with a recorder on the bus.
struct StoryWorld {
    StoryWorld()
        : factory(&bus, &KRMessageFactory::Instance()), recorder(&bus, FollowedMessages()),
          manager(&bus, &files, &factory) {}

    // Registers a story from its text; answers its id.
    StringToken Register(const std::string& text) {
        // The text goes straight to the loader and not into files.texts, so the registration adds
        // no entry to files.requests. If the load gives no map, the answer is an empty token.
        KRIntrusivePointer<IKRPropertyContainer> map = files.Load(text);
        return map ? manager.RegisterStory(*map) : StringToken();
    }

    void Send(KRMessage& message) { bus.Send(&message); }
    void SendPlain(const char* name) {
        KRMessage message(KRMessageTypeRegistry::Instance().FindIdByName(StringToken(name)));
        bus.Send(&message);
    }
    // "StartStory" with the id and further token entries.
    void SendStart(const char* storyId,
                   const std::vector<std::pair<const char*, const char*>>& entries = {}) {
        KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
        KRPropertyMap::SetStringToken(*payload, StringToken("StoryID"), StringToken(storyId));
        for (const auto& [key, value] : entries) {
            KRPropertyMap::SetStringToken(*payload, StringToken(key), StringToken(value));
        }
        // The message gets a raw pointer to the payload. The intrusive pointer above was declared
        // first and so outlives the message.
        KRPropertyMapMessage message(MsgType::StartStory, payload.Get());
        bus.Send(&message);
    }
    void SendStop(const char* storyId) {
        // The story id travels as the message's value here, while a start carries it as a payload
        // entry.
        StringTokenMessage message(MsgType::StopStory, StringToken(storyId));
        bus.Send(&message);
    }
    void SendBundleLoaded(const char* package) {
        KRUnicodeString wide;
        wide.AssignNarrow(package);
        UnicodeStringTokenMessage message(MsgType::StoryBundleLoaded, UnicodeStringToken(wide));
        bus.Send(&message);
    }
    int32_t StateOf(const char* storyId) const {
        const Story* story = manager.FindStory(StringToken(storyId));
        // -1 stands for a story the manager does not know, which lets a test tell it from a story
        // in one of its states.
        return story != nullptr ? story->GetCurrentStateID() : -1;
    }

    // The order of these members matters. The factory, recorder and manager are given the address
    // of the bus, and the manager also those of files and factory. Members are built in this order
    // and destroyed in reverse, so the manager goes first and the bus last.
    KRMessageManager bus;
    StoryFiles files;
    StoryFactory factory;
    MessageRecorder recorder;
    StoryManager manager;
};

using Lines = std::vector<std::string>;

// Takes the data-error reports while it lives.
class ReportRecorder final : public IPropertyErrorSink {
public:
    // Installing the recorder returns the sink that was active before, which the destructor puts
    // back. Recorders that overlap must therefore end in the reverse order of their creation, as
    // local variables do.
    ReportRecorder() : m_previous(SetPropertyErrorSink(this)) {}
    ~ReportRecorder() override { SetPropertyErrorSink(m_previous); }
    // A copy would restore the earlier sink when it was destroyed, while the first recorder was
    // still in use.
    ReportRecorder(const ReportRecorder&) = delete;
    ReportRecorder& operator=(const ReportRecorder&) = delete;

    void ReportPropertyError(const char* text) override { lines.emplace_back(text); }
    Lines Take() {
        Lines taken;
        taken.swap(lines);
        return taken;
    }

    Lines lines;

private:
    // Borrowed, not owned; it has to live longer than the recorder.
    IPropertyErrorSink* m_previous;
};

} // namespace story_test
