// Loads the input as a story file (the XML of a property map) and registers it with a story
// manager on a bus of its own, then plays it: starts every registered story, sends each message
// its states name as transitions, delivers what they post, and stops and destroys them. A line
// "//file:<name>" starts a further file: "Config/Story/StoryManagerConfig.xml" is read by Init
// ("FuzzStories" is the start-up list), any other file is a story the configuration may list.
// Stories that start each other, or move on from their own events, must end within the frame;
// anything the sanitizers see is a finding.
#include "app/flow/Story.h"
#include "app/flow/StoryDataReads.h"
#include "app/flow/StoryFactory.h"
#include "app/flow/StoryManager.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "core/xml/KRUXMLDocument.h"
#include "core/xml/KRUXMLElement.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageFactory.h"
#include "messages/KRMessageManager.h"
#include "messages/KRMessageTypeRegistry.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/MessageTypeModuleList.h"
#include "messages/ValueMessages.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/IResourceRequester.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyErrorSink.h"
#include "properties/PropertyMapFactory.h"
#include "properties/PropertyPairValue.h"
#include "properties/xml/CDataPropertyLoaderRegistry.h"
#include "properties/xml/CorePropertyRegistrations.h"
#include "properties/xml/IErrorSink.h"
#include "properties/xml/IPropertyTypeLookup.h"
#include "properties/xml/PropertyLoaderRegistry.h"
#include "properties/xml/PropertyMapXmlLoader.h"

#include "FuzzFileTable.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

class QuietSink final : public IErrorSink, public IPropertyErrorSink {
public:
    void Report(const char*) override { ++reports; }
    void ReportPropertyError(const char*) override { ++reports; }
    uint64_t reports = 0;
};

class NoKeys final : public IPropertyTypeLookup {
public:
    bool FindTypeCode(const StringToken&, int32_t&) const override { return false; }
};

// Built once: message types and loaders are registered at start-up, never per file.
struct World {
    World() : cdata(&keys, &sink), registry(&sink, &cdata) {
        SetPropertyErrorSink(&sink);
        modules.Build(nullptr, nullptr, nullptr);
        modules.RegisterAll(KRMessageTypeRegistry::Instance(), KRMessageFactory::Instance());
        CoreLoaderServices services;
        services.registry = &registry;
        services.mapFactory = &factory;
        registration = new CoreLoaderRegistration(services);
        RegisterCDataLoaders(cdata);
    }

    KRIntrusivePointer<IKRPropertyContainer> Load(const std::string& text) {
        KRUXMLDocument document;
        document.Parse(text.c_str());
        for (KRUXMLNode* node = document.FirstChild(); node != nullptr;
             node = node->NextSibling()) {
            if (node->ToElement() != nullptr) {
                return registration->GetMapLoader()->LoadNewMap(*node, nullptr);
            }
        }
        return KRIntrusivePointer<IKRPropertyContainer>();
    }

    QuietSink sink;
    NoKeys keys;
    MessageTypeModuleList modules;
    PropertyMapFactory factory;
    CDataPropertyLoaderRegistry cdata;
    PropertyLoaderRegistry registry;
    CoreLoaderRegistration* registration;
};

World& GetWorld() {
    // Lives until exit: the registrations are shared by every run.
    static World* world = new World();
    return *world;
}

// The input's further files, each loaded when asked for.
class FuzzFiles final : public IResourceRequester {
public:
    explicit FuzzFiles(World& world) : m_world(world) {}
    KRIntrusivePointer<IXMLResource> RequestXML(const UnicodeStringToken&, bool) override {
        return KRIntrusivePointer<IXMLResource>();
    }
    KRIntrusivePointer<IKRPropertyContainer> RequestPropertyMap(const UnicodeStringToken& name,
                                                                int32_t) override {
        KRString narrow;
        narrow.AssignWide(name.CStr());
        const auto found = files.find(narrow.CStr());
        if (found == files.end()) {
            return KRIntrusivePointer<IKRPropertyContainer>();
        }
        return m_world.Load(found->second);
    }
    std::map<std::string, std::string> files;

private:
    World& m_world;
};

// The message types a story's states move on, at most limit of them.
void CollectTransitionTypes(const Story& story, std::vector<StringToken>& names, size_t limit) {
    for (const Story::StateEntry& entry : story.GetStates()) {
        const IKRPropertyContainer* stateMap = entry.second->GetStateMap();
        const KRPropertyVector* pairs =
            stateMap != nullptr ? story_data::VectorAt(*stateMap, StringToken("NextStateIDs"))
                                : nullptr;
        for (int32_t i = 0; pairs != nullptr && i < pairs->Count(); ++i) {
            const PropertyPairValue* pair = story_data::PairOf(pairs->HolderAt(i));
            const StringToken* name =
                pair != nullptr ? story_data::TokenOf(pair->First()) : nullptr;
            if (name != nullptr && !name->IsEmpty() && names.size() < limit) {
                names.push_back(*name);
            }
        }
    }
}

void SendNamed(KRMessageManager& bus, const StringToken& name, const StringToken& storyId) {
    KRIntrusivePointer<KRPropertyMap> description(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*description, StringToken("type"), name);
    KRIntrusivePointer<KRMessage> message(
        KRMessageFactory::Instance().CreateFromPropertyMap(*description));
    if (!message) {
        return;
    }
    if (message->GetTypeId() == MsgType::GoToStoryState && message->IsPropertyMapMessage()) {
        KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
        KRPropertyMap::SetStringToken(*payload, StringToken("StoryID"), storyId);
        static_cast<KRPropertyMapMessage&>(*message).SetPayload(payload.Get());
    }
    bus.Send(message.Get());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    World& world = GetWorld();
    std::string text(reinterpret_cast<const char*>(data), size);
    FuzzFiles files(world);
    TakeFuzzFiles(text, files.files);

    KRMessageManager bus;
    StoryFactory factory(&bus, &KRMessageFactory::Instance());
    StoryManager manager(&bus, &files, &factory);
    if (files.files.count("Config/Story/StoryManagerConfig.xml") != 0) {
        manager.Init(StringToken("FuzzStories"));
    }
    if (KRIntrusivePointer<IKRPropertyContainer> story = world.Load(text)) {
        manager.RegisterStory(*story);
    }

    std::vector<StringToken> ids;
    manager.GetStoryIDs(ids);
    for (const StringToken& id : ids) {
        KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
        KRPropertyMap::SetStringToken(*payload, StringToken("StoryID"), id);
        KRPropertyMapMessage start(MsgType::StartStory, payload.Get());
        bus.Send(&start);
    }
    // A few frames: every transition message once per story, then what was posted.
    constexpr size_t kMessagesPerFrame = 64;
    for (int32_t frame = 0; frame < 4; ++frame) {
        size_t sent = 0;
        for (const StringToken& id : ids) {
            const Story* story = manager.FindStory(id);
            std::vector<StringToken> names;
            if (story != nullptr) {
                CollectTransitionTypes(*story, names, kMessagesPerFrame);
            }
            for (const StringToken& name : names) {
                if (sent++ >= kMessagesPerFrame) {
                    break;
                }
                SendNamed(bus, name, id);
            }
        }
        bus.Update();
    }
    for (const StringToken& id : ids) {
        StringTokenMessage stop(MsgType::StopStory, id);
        bus.Send(&stop);
    }
    bus.Update();
    manager.DestroyAllStories();
    // Whatever the stories posted last goes with the bus.
    return 0;
}
