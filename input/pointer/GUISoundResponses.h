#pragma once

#include "core/strings/StringToken.h"
#include "messages/KRUListener.h"

#include <utility>
#include <vector>

class IKRPropertyContainer;
class IResourceRequester;
class ISoundSystem;

// Which interface sound each GUI action plays, from "GUISoundResponseConfig.xml".
class GUISoundResponses final : public KRUListener {
public:
    static constexpr const char16_t* kConfigurationFile = u"Config/UI/GUISoundResponseConfig.xml";

    // Nothing is owned; without the file the table stays empty.
    GUISoundResponses(KRMessageManager* messages, ISoundSystem* sound,
                      IResourceRequester* resources);
    ~GUISoundResponses() override;

    // The later entry of an action wins.
    void Load(const IKRPropertyContainer& configuration);
    // Null when the action has no entry.
    const StringToken* Find(const StringToken& action) const;
    size_t GetCount() const { return m_table.size(); }

    void OnMessage(KRMessage* message) override;

private:
    ISoundSystem* m_sound;
    std::vector<std::pair<StringToken, StringToken>> m_table;
};
