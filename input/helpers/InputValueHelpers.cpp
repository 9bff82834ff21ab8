/*
 * Small helpers that turn loosely typed property values into plain ones and pass settings on to
 * messages or morph targets. The readers accept several stored forms of one value and report
 * failure by null or false. The light fades work the other way round: their two maps are filled
 * once at construction, and a send wraps one of them in a new message.
 */
#include "input/helpers/InputValueHelpers.h"

#include "app/flow/StoryDataReads.h"
#include "core/platform/TextConversion.h"
#include "input/KeyboardMouseDirections.h"

#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/ScalarPropertyValues.h"
#include "world/Entity.h"

#include <algorithm>
#include <string>

Entity* EntityNamedIn(const IKRPropertyContainer& map, const StringToken& key) {
    const KRPropertyValueRef* holder = map.Get(key);
    KRPropertyValue* value = holder != nullptr ? holder->GetValue() : nullptr;
    // The two stored forms are told apart by the value's type. A handle is resolved at the time of
    // the call, so an entity that has gone gives null.
    if (Entity* const* entity = PayloadAs<EntityPointerPropertyValue>(value)) {
        return *entity;
    }
    if (const EntityHandle* handle = PayloadAs<EntityHandlePropertyValue>(value)) {
        return handle->Get();
    }
    return nullptr;
}

bool ParticleSystemNameOf(const KRPropertyValueRef* holder, StringToken& out) {
    // The name form is tried first and needs no conversion. The wide form is the fallback and has
    // to be turned into UTF-8 before it can become a token.
    if (story_data::NameOf(holder, out)) {
        return true;
    }
    UnicodeStringToken wide;
    if (!story_data::PathOf(holder, wide)) {
        return false;
    }
    const char16_t* text = wide.CStr() != nullptr ? wide.CStr() : u"";
    // The measured length counts the closing zero, which the resize drops again: ten ASCII
    // characters measure 11 and leave a string of 10. The check for empty keeps the subtraction
    // from wrapping below zero.
    std::string narrow(Utf16ToUtf8Length(text), '\0');
    if (!narrow.empty()) {
        Utf16ToUtf8(text, static_cast<uint32_t>(narrow.size()), narrow.data());
        narrow.resize(narrow.size() - 1);
    }
    out = StringToken(narrow.c_str());
    return true;
}

RALColor ColourFromInts(int32_t red, int32_t green, int32_t blue, int32_t alpha) {
    // Clamping comes before scaling, so the result stays within 0 to 1: 300 becomes 255 and gives
    // 1.0, -5 gives 0, and 128 gives about 0.502.
    const auto channel = [](int32_t value) {
        return static_cast<float>(std::clamp(value, 0, 255)) * (1.0f / 255.0f);
    };
    return {channel(red), channel(green), channel(blue), channel(alpha)};
}

std::unique_ptr<IFlightInputReader> MakeFlightInputReader() {
    return std::make_unique<KeyboardMouseDirections>();
}

namespace {

KRIntrusivePointer<KRPropertyMap> LightMap(const StringToken& light, float period) {
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    static const StringToken nameKey("LightName");
    static const StringToken periodKey("InterpolationPeriod");
    KRPropertyMap::SetStringToken(*map, nameKey, light);
    KRPropertyMap::SetFloat(*map, periodKey, period);
    return map;
}

} // namespace

LightInterpolationMessages::LightInterpolationMessages(KRMessageManager* messages,
                                                       const StringToken& firstLight,
                                                       float firstPeriod,
                                                       const StringToken& secondLight,
                                                       float secondPeriod)
    : m_messages(messages), m_first(LightMap(firstLight, firstPeriod)),
      m_second(LightMap(secondLight, secondPeriod)) {}

LightInterpolationMessages::~LightInterpolationMessages() = default;

void LightInterpolationMessages::Send(KRPropertyMap* map) {
    // Without a manager or a map the send is silently dropped.
    if (m_messages == nullptr || map == nullptr) {
        return;
    }
    KRIntrusivePointer<KRMessage> message(new KRPropertyMapMessage(MsgType::InteroplateLight, map));
    m_messages->Send(message.Get());
}

bool MorphWeightVisitor::Visit(const IKRPropertyContainer& part) {
    static const StringToken partKey("AnimalPartSelectionMorphPackage");
    static const StringToken weightKey("MorphWeight");
    // The null default makes a missing name detectable. An empty token is treated the same way,
    // since the weight would have no part to go to.
    const StringToken* name = part.GetValueOrDefault<StringToken>(partKey, nullptr);
    if (name == nullptr || name->IsEmpty()) {
        return false;
    }
    // The lookup hands back a pointer, either to the stored weight or to this local, so the local
    // must live until the value is read. It also makes the dereference below valid when the key is
    // absent.
    const float fallback = 1.0f;
    m_targets.SetMorphWeight(*name, *part.GetValueOrDefault<float>(weightKey, &fallback));
    return true;
}
