/*
 * Takes an event name apart as text and sends the matching message through the message manager.
 * DispatchEvent picks the branch, the helpers above it cut out the argument and its "@" pieces,
 * and the Send methods build messages on the stack; AI words go on to the translator. The pieces
 * are views into the caller's text, so they are copied into tokens or paths before a message
 * carries them. The only state that changes between calls is the sound filter: two names and a
 * count.
 */
#include "animation/events/BehaviorEventDispatcher.h"

#include "core/refs/EntityHandle.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "messages/EntityNameValueMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "messages/ParticleEventMessages.h"
#include "messages/SoundMessages.h"
#include "world/ParticleService.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr std::string_view kEventGoBackLocomotion = "GoBackLocomotion";
constexpr std::string_view kEventPrefixSound = "SFX_";
constexpr std::string_view kEventPrefixPhysics = "PHY_";
constexpr std::string_view kEventPrefixAI = "SAT_";
// "PRT_" does not occur inside "PRTA_", as the "A" stands before the underscore, so a name with
// only the attach prefix cannot match the plain one.
constexpr std::string_view kEventPrefixAttach = "PRTA_";
constexpr std::string_view kEventPrefixParticle = "PRT_";
constexpr std::string_view kEventPrefixCamera = "CAM_";

bool Contains(std::string_view name, std::string_view part) {
    return name.find(part) != std::string_view::npos;
}

// The argument is what follows the prefix's length, wherever in the name the prefix stood.
std::string_view ArgumentOf(std::string_view name, std::string_view prefix) {
    // Callers have already found the prefix in the name, so the name is long enough; substr would
    // throw on a shorter one. With text in front, the cut falls elsewhere: "L_SFX_Roar" loses its
    // first four characters and leaves "X_Roar".
    return name.substr(prefix.size());
}

StringToken TokenOf(std::string_view text) {
    // A view has no terminating zero of its own, so the text is copied into a string first.
    return StringToken(std::string(text).c_str());
}

// The non-empty pieces between "@"s.
std::vector<std::string_view> SplitAt(std::string_view text) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    // "a@@b" gives "a" and "b": the empty stretch between the separators fails the length test.
    // Limiting the end to the text's size makes the last piece stop there and also ends the loop,
    // since start then becomes size plus one.
    while (start <= text.size()) {
        const size_t end = std::min(text.find('@', start), text.size());
        if (end > start) {
            pieces.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return pieces;
}

// Leading blanks and one sign, as the graph tools write numbers; the "C" locale always.
bool ParseNumber(std::string_view text, double& value) {
    // from_chars accepts neither leading blanks nor a plus sign, so both are consumed here. It
    // stops at the first character that does not fit, so "12abc" reads as 12.
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    double parsed = 0.0;
    const auto result = std::from_chars(text.data() + i, text.data() + text.size(), parsed,
                                        std::chars_format::general);
    if (result.ec == std::errc::invalid_argument) {
        // The caller's value stays untouched on failure; SendCameraRequest relies on that for its
        // default.
        return false;
    }
    if (result.ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone when it does not fit: a negative exponent means
        // too small to matter, any other too large.
        const std::string_view digits(text.data() + i,
                                      static_cast<size_t>(result.ptr - (text.data() + i)));
        const bool tiny = Contains(digits, "e-") || Contains(digits, "E-");
        // "1e-400" becomes 0 and "1e400" infinity, which ParseSoundValue then limits to its
        // maximum.
        parsed = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    }
    value = negative ? -parsed : parsed;
    return true;
}

} // namespace

KRBehaviorEventDispatcher::KRBehaviorEventDispatcher(KRMessageManager* messages)
    : m_translator(messages), m_messages(messages) {}

void KRBehaviorEventDispatcher::ResetSoundFilter() {
    m_firstSound.clear();
    m_secondSound.clear();
    // The count is what reopens the filter, since a stored name is compared only once the count
    // covers it.
    m_soundsSeen = 0;
}

// The sequence A, B, A, C, C returns false, false, true, false, false: A and B fill the two slots,
// and C finds none left.
bool KRBehaviorEventDispatcher::IsRepeatedSoundEvent(std::string_view name) {
    if ((m_soundsSeen >= 1 && name == m_firstSound) ||
        (m_soundsSeen >= 2 && name == m_secondSound)) {
        return true;
    }
    if (m_soundsSeen == 0) {
        m_firstSound.assign(name);
    } else if (m_soundsSeen == 1) {
        m_secondSound.assign(name);
    }
    // Counting goes on past two, which keeps later names from overwriting the two stored ones.
    ++m_soundsSeen;
    return false;
}

int32_t KRBehaviorEventDispatcher::ParseSoundValue(std::string_view text) {
    double value = 0.0;
    if (!ParseNumber(text, value) || std::isnan(value) || value <= 0.0) {
        return 0;
    }
    // The limit is applied before the cast because converting a double outside the int32_t range
    // is undefined. "12.9" gives 12 and "3e9" gives 2147483647.
    constexpr double kLargest = std::numeric_limits<int32_t>::max();
    return value >= kLargest ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(value);
}

void KRBehaviorEventDispatcher::DispatchEvent(const char* text, const EntityHandle& entity) {
    if (m_messages == nullptr || text == nullptr) {
        return;
    }
    const std::string_view name(text);
    const auto target = static_cast<int32_t>(entity.GetId());
    if (name == kEventGoBackLocomotion) {
        KRMessage message(MsgType::GoBackLocomotionTriggered);
        m_messages->SendToTarget(target, &message);
    } else if (Contains(name, kEventPrefixSound)) {
        // The order of these tests decides when a name holds several prefixes, not their order in
        // the text: "CAM_x_SFX_y" is handled as a sound.
        SendSoundEvent(name, entity);
    } else if (Contains(name, kEventPrefixPhysics)) {
        EntityNameValueMessage message(entity, TokenOf(ArgumentOf(name, kEventPrefixPhysics)));
        m_messages->SendToTarget(target, &message);
    } else if (Contains(name, kEventPrefixAI)) {
        m_translator.TranslateEvent(TokenOf(ArgumentOf(name, kEventPrefixAI)), entity);
    } else if (Contains(name, kEventPrefixAttach)) {
        SendParticleEvent(ArgumentOf(name, kEventPrefixAttach), entity, true);
    } else if (Contains(name, kEventPrefixParticle)) {
        SendParticleEvent(ArgumentOf(name, kEventPrefixParticle), entity, false);
    } else if (Contains(name, kEventPrefixCamera)) {
        SendCameraRequest(ArgumentOf(name, kEventPrefixCamera), entity);
    }
}

void KRBehaviorEventDispatcher::SendSoundEvent(std::string_view name, const EntityHandle& entity) {
    // The filter sees the whole name, prefix and second name included, so the same sound with
    // another second name counts as a different event.
    if (IsRepeatedSoundEvent(name)) {
        return;
    }
    // "<second>_<sound>" or "<second>_#<value>"; without "_" the whole is the sound (or the
    // "#<value>").
    const std::string_view remainder = ArgumentOf(name, kEventPrefixSound);
    // Only the first underscore splits: "SFX_Mouth_Roar_Loud" gives the second name "Mouth" and
    // the sound "Roar_Loud".
    const size_t split = remainder.find('_');
    std::string_view second;
    std::string_view rest = remainder;
    if (split != std::string_view::npos) {
        second = remainder.substr(0, split);
        rest = remainder.substr(split + 1);
    }
    PlaySoundFromEntityMessage message;
    if (!rest.empty() && rest.front() == '#') {
        message.SetOption(ParseSoundValue(rest.substr(1)));
    } else {
        message.SetSoundName(TokenOf(rest));
    }
    // The literal text "NULL" lets an event say that it has no second name: "SFX_NULL_#12" sends
    // option 12 with an empty token.
    message.SetSecondName(second == "NULL" ? StringToken::Empty() : TokenOf(second));
    m_messages->SendToTarget(static_cast<int32_t>(entity.GetId()), &message);
}

void KRBehaviorEventDispatcher::SendParticleEvent(std::string_view argument,
                                                  const EntityHandle& entity, bool attach) {
    // "Dust@Foot" gives the path "particles/Dust.psys" and the bone "Foot"; further pieces are
    // ignored. Because empty pieces are dropped, "@Foot" makes "Foot" the system and leaves the
    // bone empty.
    const std::vector<std::string_view> pieces = SplitAt(argument);
    if (pieces.empty()) {
        return;
    }
    // The event's name is UTF-8 text, as all 8-bit text of the game.
    KRUnicodeString piece;
    piece.AssignNarrow(std::string(pieces[0]).c_str());
    std::u16string path = u"particles/";
    path += piece.CStr();
    path += u".psys";
    const UnicodeStringToken system(path.c_str());
    const StringToken bone = pieces.size() > 1 ? TokenOf(pieces[1]) : StringToken::Empty();
    // Both particle messages are broadcast, so the id inside them is what ties the effect to the
    // entity.
    const auto guid = static_cast<uint32_t>(entity.GetId());
    if (attach) {
        // Attached systems stop with the entity's next particle stop event.
        ParticleAttachRequest message(guid, system, bone, true);
        m_messages->Send(&message);
    } else {
        ParticleTriggerEventMessage message(static_cast<int32_t>(guid), bone, system);
        m_messages->Send(&message);
    }
}

void KRBehaviorEventDispatcher::SendCameraRequest(std::string_view argument,
                                                  const EntityHandle& entity) {
    const std::vector<std::string_view> pieces = SplitAt(argument);
    // A request names a camera and a value; anything less means nothing.
    if (pieces.size() < 2) {
        return;
    }
    double value = 0.0;
    // The result is not checked: text that is no number leaves 0, and the request still goes out
    // with that value.
    ParseNumber(pieces[1], value);
    EntityNameValueMessage message(entity, TokenOf(pieces[0]), static_cast<float>(value));
    m_messages->Send(&message);
}
