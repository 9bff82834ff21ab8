/*
 * Builds a story and its states from a story map and, as a separate step, reports what in such a
 * map the story could not read. CreateStory takes the id and the state list, makes a state of each
 * element that is a map and hands them to the new story in list order. ReportFaults walks the same
 * structure down to transitions, outcomes and events without changing it, while FaultReport forms
 * the path that names each faulty entry. Neither calls the other, so building a story reports
 * nothing by itself.
 */
#include "app/flow/StoryFactory.h"

#include "app/flow/Story.h"
#include "app/flow/StoryDataReads.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyErrorSink.h"
#include "properties/PropertyPairValue.h"

#include <string>
#include <vector>

namespace {

const StringToken kFactoryStoryIdKey("StoryID");
const StringToken kFactoryStateDataKey("StoryStateData");
const StringToken kFactoryPackfileKey("Packfile");
// The keys from here on are also spelled out in Story.cpp, which reads the states with its own
// constants. A key changed in just one place would make the reports disagree with what a story
// really reads.
const StringToken kFactoryStateIdKey("StoryStateID");
const StringToken kFactoryNextStateIdsKey("NextStateIDs");
const StringToken kFactoryActionKey("StoryStateAction");
const StringToken kFactoryMessageDescriptionKey("MessageDescription");
const StringToken kFactoryDynamicDataKey("DynamicData");
const char* const kEventLists[] = {"OnEnterEvents", "OnExitEvents"};

// A holder without a value counts as absent, so it is not taken for an entry of the wrong form.
bool Present(const KRPropertyValueRef* holder) {
    return holder != nullptr && holder->HasValue();
}

// Finds what a story file holds in a form the story cannot read, and says so; the story reads
// each such entry as absent.
class FaultReport {
public:
    // Keeps the pointer and not a copy of the text, so source has to outlive the report.
    explicit FaultReport(const char* source) : m_source(source != nullptr ? source : "") {}

    void Wrong(const std::string& entry, const char* wanted, const char* consequence) {
        ReportPropertyError("Story file '%s': %s is not %s; %s.", m_source, entry.c_str(), wanted,
                            consequence);
    }

    // An entry of a map that is there but not of the form wanted.
    template <typename Read>
    auto Check(const IKRPropertyContainer& map, const StringToken& key, const std::string& at,
               Read read, const char* wanted, const char* consequence) {
        // The reader answers null for a missing key as well, and Present tells the cases apart: an
        // absent entry passes silently, one of the wrong form is reported. Null goes back either
        // way, so that the caller can leave out what would lie below.
        const KRPropertyValueRef* holder = map.Get(key);
        auto* value = read(holder);
        if (value == nullptr && Present(holder)) {
            Wrong(Name(at, key), wanted, consequence);
        }
        return value;
    }

    // Paths grow step by step: an empty start and the key StoryStateData give "StoryStateData",
    // Element adds [2], and the key NextStateIDs then gives "StoryStateData"[2]."NextStateIDs",
    // quotes included.
    static std::string Name(const std::string& at, const StringToken& key) {
        return (at.empty() ? std::string() : at + ".") + "\"" + key.CStr() + "\"";
    }
    static std::string Element(const std::string& vector, int32_t index) {
        return vector + "[" + std::to_string(index) + "]";
    }

    void CheckOutcomes(const KRPropertyVector& outcomes, const std::string& at) {
        for (int32_t i = 0; i < outcomes.Count(); ++i) {
            const std::string name = Element(at, i);
            const IKRPropertyContainer* outcome = story_data::MapOf(outcomes.HolderAt(i));
            if (outcome == nullptr) {
                Wrong(name, "a property map", "it is skipped");
                continue;
            }
            // Action and id are checked apart, so one outcome can give two reports; an absent one
            // gives none, though it has the same consequence.
            Check(*outcome, kFactoryActionKey, name, story_data::TokenOf, "a string token",
                  "the outcome matches no action");
            Check(*outcome, kFactoryStateIdKey, name, story_data::IntOf, "an int",
                  "the outcome moves nowhere");
        }
    }

    void CheckTransitions(const IKRPropertyContainer& state, const std::string& at) {
        const KRPropertyVector* pairs =
            Check(state, kFactoryNextStateIdsKey, at, story_data::VectorOf, "a property vector",
                  "the state moves nowhere");
        const std::string list = Name(at, kFactoryNextStateIdsKey);
        // With no readable list the loop ends at once; a list of the wrong form was already
        // reported by Check.
        for (int32_t i = 0; pairs != nullptr && i < pairs->Count(); ++i) {
            const std::string name = Element(list, i);
            const PropertyPairValue* pair = story_data::PairOf(pairs->HolderAt(i));
            if (pair == nullptr) {
                Wrong(name, "a property pair", "it is skipped");
                continue;
            }
            // Key and value are tested without Present, so an empty half is reported like one of
            // the wrong kind. Both are looked at, so that one pair can give two reports.
            if (story_data::TokenOf(pair->First()) == nullptr) {
                Wrong(name + ".\"Key\"", "a string token naming a message",
                      "the transition is never taken");
            }
            const KRPropertyVector* outcomes = story_data::VectorOf(pair->Second());
            if (outcomes == nullptr) {
                Wrong(name + ".\"Value\"", "a property vector", "the transition moves nowhere");
            } else {
                CheckOutcomes(*outcomes, name + ".\"Value\"");
            }
        }
    }

    void CheckEvents(const IKRPropertyContainer& state, const std::string& at) {
        for (const char* listName : kEventLists) {
            const StringToken key(listName);
            const KRPropertyVector* events = Check(state, key, at, story_data::VectorOf,
                                                   "a property vector", "no event of it is sent");
            const std::string list = Name(at, key);
            for (int32_t i = 0; events != nullptr && i < events->Count(); ++i) {
                const std::string name = Element(list, i);
                const IKRPropertyContainer* event = story_data::MapOf(events->HolderAt(i));
                if (event == nullptr) {
                    Wrong(name, "a property map", "it is skipped");
                    continue;
                }
                // Check does not fit here: SendEvents needs the description to be a KRPropertyMap
                // and not just some container. One held in another container class is therefore
                // reported too, while an absent description is not.
                const KRPropertyValueRef* description = event->Get(kFactoryMessageDescriptionKey);
                if (Present(description) &&
                    dynamic_cast<const KRPropertyMap*>(story_data::MapOf(description)) == nullptr) {
                    Wrong(Name(name, kFactoryMessageDescriptionKey), "a property map",
                          "the event is skipped");
                }
                const KRPropertyVector* names =
                    Check(*event, kFactoryDynamicDataKey, name, story_data::VectorOf,
                          "a property vector", "nothing is copied");
                // Names are numbered by their place in the list, and each unfit one gets its own
                // report, since CopyDynamicData skips just that name and copies the others.
                for (int32_t n = 0; names != nullptr && n < names->Count(); ++n) {
                    if (story_data::TokenOf(names->HolderAt(n)) == nullptr) {
                        Wrong(Element(Name(name, kFactoryDynamicDataKey), n), "a string token",
                              "it is skipped");
                    }
                }
            }
        }
    }

private:
    const char* m_source;
};

} // namespace

// The state gets the manager and the message factory as plain pointers it does not own, so both
// have to outlive it.
std::unique_ptr<StoryState> StoryFactory::CreateState(IKRPropertyContainer* stateMap) {
    return std::make_unique<StoryState>(m_dispatcher, m_messageFactory, stateMap);
}

void StoryFactory::ReportFaults(const IKRPropertyContainer& storyMap, const char* source) {
    FaultReport report(source);
    // A missing id does not end the walk, so that faults in the states come out in the same pass.
    // Without a state list there is nothing to walk, and the function returns below.
    if (story_data::TokenAt(storyMap, kFactoryStoryIdKey) == nullptr) {
        report.Wrong("\"StoryID\"", "a string token", "the file holds no story");
    }
    // Receives the text for the test alone and is not used afterwards. The entry is optional: an
    // absent one gives no report.
    KRUnicodeString package;
    const KRPropertyValueRef* packfile = storyMap.Get(kFactoryPackfileKey);
    if (Present(packfile) && !story_data::WideTextOf(packfile, package)) {
        report.Wrong("\"Packfile\"", "a unicode string", "the story starts without a package");
    }
    const KRPropertyVector* states = story_data::VectorAt(storyMap, kFactoryStateDataKey);
    if (states == nullptr) {
        report.Wrong("\"StoryStateData\"", "a property vector", "the file holds no story");
        return;
    }
    const std::string list = FaultReport::Name("", kFactoryStateDataKey);
    for (int32_t i = 0; i < states->Count(); ++i) {
        const std::string name = FaultReport::Element(list, i);
        const IKRPropertyContainer* state = story_data::MapOf(states->HolderAt(i));
        if (state == nullptr) {
            report.Wrong(name, "a property map", "it is skipped");
            continue;
        }
        // StoryState::OnMessage takes a target of 0 for no move, hence the consequence named here.
        report.Check(*state, kFactoryStateIdKey, name, story_data::IntOf, "an int",
                     "the state has the id 0 and no transition reaches it");
        report.CheckTransitions(*state, name);
        report.CheckEvents(*state, name);
    }
}

std::unique_ptr<Story> StoryFactory::CreateStory(const IKRPropertyContainer& storyMap) {
    const StringToken* storyId = story_data::TokenAt(storyMap, kFactoryStoryIdKey);
    const KRPropertyVector* stateMaps = story_data::VectorAt(storyMap, kFactoryStateDataKey);
    // Both are needed: the id is what "GoToStoryState" messages are matched against, and the list
    // supplies the states. The caller has to expect null.
    if (storyId == nullptr || stateMaps == nullptr) {
        return nullptr;
    }
    std::vector<std::unique_ptr<StoryState>> states;
    states.reserve(static_cast<size_t>(stateMaps->Count()));
    // Skipped elements move the rest up: if the first is not a map, the next map becomes the start
    // state. An empty list still yields a story, but its Start does nothing, as Story::Apply finds
    // no states.
    for (int32_t index = 0; index < stateMaps->Count(); ++index) {
        // An element that is not a map cannot be a state.
        if (IKRPropertyContainer* stateMap = story_data::MapOf(stateMaps->HolderAt(index))) {
            states.push_back(CreateState(stateMap));
        }
    }
    return std::make_unique<Story>(*storyId, std::move(states), m_log);
}
