/*
 * Starts stories by writing their names into one property map and sending that map in a StartStory
 * message. The Enter methods lead to EnterInstance, which fills in the instance and the next story
 * and then goes through StartStory.
 */
#include "ui/StoryStarter.h"

#include "core/strings/StringToken.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"

StoryStarter::StoryStarter(KRMessageManager* messages)
    : m_messages(messages), m_storyMap(new KRPropertyMap()) {}

StoryStarter::~StoryStarter() = default;

void StoryStarter::StartStory(const StringToken& storyId) {
    static const StringToken storyKey("StoryID");
    KRPropertyMap::SetStringToken(*m_storyMap, storyKey, storyId);
    // Without a message manager the map is still updated, but nothing is sent.
    if (m_messages != nullptr) {
        KRIntrusivePointer<KRPropertyMapMessage> message(
            new KRPropertyMapMessage(MsgType::StartStory, m_storyMap.Get()));
        m_messages->Send(message.Get());
    }
}

void StoryStarter::EnterInstance(const StringToken& instanceName, const StringToken& nextStoryId) {
    static const StringToken nextKey("NextStoryID");
    static const StringToken instanceKey("InstanceName");
    static const StringToken transition("TransitionToEnclosureExhibitView");
    KRPropertyMap::SetStringToken(*m_storyMap, nextKey, nextStoryId);
    KRPropertyMap::SetStringToken(*m_storyMap, instanceKey, instanceName);
    // Comes last because StartStory sends the map, and both keys must be in it by then.
    // EnterExhibit with "A" thus sends StoryID "TransitionToEnclosureExhibitView", NextStoryID
    // "Exhibit" and InstanceName "A".
    StartStory(transition);
}

void StoryStarter::EnterExhibit(const StringToken& instanceName) {
    static const StringToken exhibit("Exhibit");
    EnterInstance(instanceName, exhibit);
}

void StoryStarter::EnterViewingPen(const StringToken& nextStoryId) {
    static const StringToken pen("UI_Animal_Viewing_Pen");
    EnterInstance(pen, nextStoryId);
}
