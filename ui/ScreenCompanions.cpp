/*
 * Gives screens small helpers that pass values between the movies, the sound volume, the animal
 * data and the instance records. ZooHubFeed and VolumeSlider build their argument lists once in
 * the constructor and only overwrite slots before each call into the movie. VolumeSlider acts on
 * messages between Open and Close, and Close decides whether the volume heard meanwhile is kept.
 * The remaining classes hold no state beyond the one pointer they are given.
 */
#include "ui/ScreenCompanions.h"

#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "ui/ScreenProgressServices.h"
#include "world/EntityWorldServices.h"
#include "world/InstanceRecordWriter.h"

#include <algorithm>
#include <cmath>

ZooHubFeed::ZooHubFeed(GUILayout* movie) : m_movie(movie) {
    m_contextArgs.AddInt(0);
    // The order of these Add calls fixes the slot numbers and types that AddFamilyItem writes by
    // index, so a slot inserted here shifts every index after it. The default cost in slot 3 is a
    // placeholder, since AddFamilyItem always overwrites it.
    m_familyArgs.AddToken()
        .AddText()
        .AddBool(false)
        .AddInt(kDefaultTokenCost)
        .AddInt(0)
        .AddInt(0)
        .AddString()
        .AddText()
        .AddText();
    m_rewardArgs.AddText();
    m_zooArgs.AddText().AddUnsigned(0);
}

void ZooHubFeed::SetContext(int32_t context) {
    m_contextArgs.SetInt(0, context);
    m_contextArgs.InvokeOn(m_movie, "setContext");
}

void ZooHubFeed::AddFamilyItem(const StringToken& family, const KRUnicodeString& displayText,
                               const char* icon, int32_t first, int32_t second, bool locked,
                               int32_t tokenCost, const KRUnicodeString& groupText,
                               const KRUnicodeString& rewardText) {
    // All nine slots are rewritten on each call, because the list is reused and a skipped slot
    // would still carry the previous family's value. The movie's order differs from the
    // parameters: locked and tokenCost take slots 2 and 3, ahead of first and second in 4 and 5.
    m_familyArgs.SetToken(0, family);
    m_familyArgs.SetText(1, displayText);
    m_familyArgs.SetBool(2, locked);
    m_familyArgs.SetInt(3, tokenCost);
    m_familyArgs.SetInt(4, first);
    m_familyArgs.SetInt(5, second);
    // A null icon reaches the movie as an empty string.
    m_familyArgs.SetString(6, KRString(icon != nullptr ? icon : ""));
    m_familyArgs.SetText(7, groupText);
    m_familyArgs.SetText(8, rewardText);
    m_familyArgs.InvokeOn(m_movie, "addFamilyItem");
}

void ZooHubFeed::SetRewardData(const KRUnicodeString& rewardText) {
    m_rewardArgs.SetText(0, rewardText);
    m_rewardArgs.InvokeOn(m_movie, "setRewardData");
}

void ZooHubFeed::SetZooData(const KRUnicodeString& zooName, uint32_t count) {
    m_zooArgs.SetText(0, zooName);
    m_zooArgs.SetUnsigned(1, count);
    m_zooArgs.InvokeOn(m_movie, "setZooData");
}

VolumeSlider::VolumeSlider(KRMessageManager* messages, IMasterVolume* volume, GUILayout* movie)
    : SwitchableListener(messages), m_volume(volume), m_movie(movie) {
    m_positionArgs.AddFloat(0.0f);
    AddMessage(MsgType::GetSliderPosition);
    AddMessage(MsgType::GUISliderPositionUpdate);
}

void VolumeSlider::Open() {
    // Read before subscribing, so that no slider movement can alter the volume a cancel goes back
    // to. Without a volume service the value stays at -1, which Close takes as nothing to restore.
    m_savedVolume = m_volume != nullptr ? m_volume->GetGlobalVolume() : -1.0f;
    SubscribeAll();
}

bool VolumeSlider::Close(IVolumeSettingTarget* settings, bool cancel) {
    if (cancel) {
        // A slider never opened has no volume to go back to; restoring the unset value would
        // silence the game.
        if (IsSubscribed() && m_volume != nullptr && m_savedVolume >= 0.0f) {
            m_volume->SetGlobalVolume(m_savedVolume);
        }
        UnsubscribeAll();
        return false;
    }
    bool saved = false;
    // A confirmed close with no slider update since the last save leaves the settings alone and
    // returns false.
    if (m_changed) {
        if (settings != nullptr && m_volume != nullptr) {
            settings->SetVolume(m_volume->GetGlobalVolume());
        }
        m_changed = false;
        saved = true;
    }
    UnsubscribeAll();
    return saved;
}

void VolumeSlider::OnMessage(KRMessage* message) {
    if (message == nullptr || m_volume == nullptr) {
        return;
    }
    if (message->GetTypeId() == MsgType::GUISliderPositionUpdate) {
        static const StringToken positionKey("SliderPosition");
        const KRPropertyMap* payload =
            message->IsPropertyMapMessage()
                ? static_cast<KRPropertyMapMessage*>(message)->GetPayload()
                : nullptr;
        if (payload == nullptr) {
            return;
        }
        // GetValueOrDefault returns a pointer, possibly to this local, so the local has to live
        // until the value is read.
        const float none = 0.0f;
        const float position = *payload->GetValueOrDefault<float>(positionKey, &none);
        // A movie's number reaches the sound engine's gain: nothing that is not one, and
        // nothing louder than full.
        if (!std::isfinite(position)) {
            return;
        }
        m_changed = true;
        // The finite check has to come first: NaN compares false against both bounds, so clamp
        // would let it through. A position of 1.7 becomes 1.0 and -0.2 becomes 0.0.
        m_volume->SetGlobalVolume(std::clamp(position, 0.0f, 1.0f));
    } else if (message->GetTypeId() == MsgType::GetSliderPosition) {
        // Answers with the live volume rather than the saved one, so the movie shows changes made
        // since Open.
        m_positionArgs.SetFloat(0, m_volume->GetGlobalVolume());
        m_positionArgs.InvokeOn(m_movie, "setSliderPosition");
    }
}

bool NewAnimalMarker::IsNew(const IKRPropertyContainer& animal) {
    static const StringToken newKey("IsNew");
    const bool no = false;
    return *animal.GetValueOrDefault<bool>(newKey, &no);
}

void NewAnimalMarker::MarkNew(IKRPropertyContainer& animal) {
    // The flag doubles as the guard against counting an animal twice: a second call finds it set
    // and never reaches the catalog.
    if (IsNew(animal)) {
        return;
    }
    static const StringToken familyKey("AnimalFamily");
    static const StringToken newKey("IsNew");
    const StringToken none;
    const StringToken* family = animal.GetValueOrDefault<StringToken>(familyKey, &none);
    // Without a catalog the animal is still flagged below, so a later call will not count it
    // either.
    if (m_catalog != nullptr) {
        m_catalog->AddNewChild(*family);
    }
    KRPropertyMap::SetBool(animal, newKey, true);
}

KRIntrusivePointer<KRPropertyMap> InstanceDataCopier::SaveToInstanceData(Entity& entity) {
    return m_writer != nullptr ? m_writer->BuildRecord(entity) : nullptr;
}

// The leading :: in the body picks the free function; without it the name would resolve to this
// member and recurse without end.
void InstanceDataCopier::CopyFromTemplateData(const IKRPropertyContainer& templateData,
                                              IKRPropertyContainer& target) {
    ::CopyFromTemplateData(templateData, target);
}

void MovieRefresher::UpdateUI() {
    InvokeIfLoaded(m_movie, "updateUI");
}
