#include "app/flow/StoryFactory.h"

#include "app/flow/Story.h"
#include "app/flow/StoryDataReads.h"
#include "core/strings/StringToken.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyVector.h"

#include <vector>

namespace {

const StringToken kFactoryStoryIdKey("StoryID");
const StringToken kKeyStateData("StoryStateData");

} // namespace

std::unique_ptr<StoryState> StoryFactory::CreateState(IKRPropertyContainer* stateMap) {
    return std::make_unique<StoryState>(m_dispatcher, m_messageFactory, stateMap);
}

std::unique_ptr<Story> StoryFactory::CreateStory(const IKRPropertyContainer& storyMap) {
    const StringToken* storyId = story_data::TokenAt(storyMap, kFactoryStoryIdKey);
    const KRPropertyVector* stateMaps = story_data::VectorAt(storyMap, kKeyStateData);
    if (storyId == nullptr || stateMaps == nullptr) {
        return nullptr;
    }
    std::vector<std::unique_ptr<StoryState>> states;
    states.reserve(static_cast<size_t>(stateMaps->Count()));
    for (int32_t index = 0; index < stateMaps->Count(); ++index) {
        // An element that is not a map cannot be a state.
        if (IKRPropertyContainer* stateMap = story_data::MapOf(stateMaps->HolderAt(index))) {
            states.push_back(CreateState(stateMap));
        }
    }
    return std::make_unique<Story>(*storyId, std::move(states), m_log);
}
