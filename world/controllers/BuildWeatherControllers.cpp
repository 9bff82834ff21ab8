/*
 * Creates and runs controllers that ask entities to build items, clean animals or switch a weather
 * light by sending messages. The factories read settings from a property description and return a
 * controller, or null when they cannot make one. The build and clean controllers share one
 * pattern: look for work, check a reaction blocker, restart it, then send. WeatherMachine owns one
 * tagged builder and one cleaner and passes Update on to them only while it is active. Members are
 * picked through PickGroupMember from a random source the factories share, so the order of draws
 * matters.
 */
#include "world/controllers/BuildWeatherControllers.h"

#include "core/util/FrameClock.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "world/Entity.h"
#include "world/RandomSource.h"
#include "world/WorldKeys.h"
#include "world/controllers/OwnerReads.h"
#include "world/controllers/TriggerControllers.h"

#include <new>

namespace {

struct BuildWeatherKeys {
    StringToken guid{"GUID"};
    StringToken minimumBlockingTime{"MinimumBlockingTime"};
    StringToken messageTypeId{"MessageTypeId"};
    StringToken matchingTag{"MatchingTag"};
    StringToken timeInMs{"TimeInMs"};
    StringToken startLight{"StartLightName"};
    StringToken endLight{"EndLightName"};
    StringToken period{"InterpolationPeriod"};
    StringToken lightName{"LightName"};
};

// The tokens are built on the first call and reused, so they do not depend on the order in which
// static objects of different files are initialized.
const BuildWeatherKeys& BuildWeatherKey() {
    static const BuildWeatherKeys keys;
    return keys;
}

// In seconds, unlike the TimeInMs value that the other two blockers read.
constexpr float kBuildDefaultBlockingSeconds = 0.5f;

// Clamps before the cast: -200 becomes 0, where a bare cast would give 4294967096 and block for
// weeks.
uint32_t BuildWeatherMilliseconds(const IKRPropertyContainer& description) {
    const int32_t ms = owner_reads::Int(description, BuildWeatherKey().timeInMs, 0);
    return ms > 0 ? static_cast<uint32_t>(ms) : 0;
}

// Accepts the id stored either as unsigned or as signed. The null default tells a missing unsigned
// value from a stored 0; only then is the signed read tried, and 0 is the last resort.
int32_t BuildWeatherMessageType(const IKRPropertyContainer& description) {
    const StringToken& key = BuildWeatherKey().messageTypeId;
    if (const auto* id = description.GetValueOrDefault<uint32_t>(key, nullptr)) {
        return static_cast<int32_t>(*id);
    }
    return owner_reads::Int(description, key, 0);
}

KRIntrusivePointer<KRPropertyMap> BuildWeatherLightMap(const StringToken& light, float period) {
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*map, BuildWeatherKey().lightName, light);
    KRPropertyMap::SetFloat(*map, BuildWeatherKey().period, period);
    return map;
}

} // namespace

// Divides the draw into equal buckets. For 5 members the bucket is 32767 / 5 + 1 = 6554, so a draw
// of 20000 gives 3 and the highest draw, 32767, gives 4. Without the + 1 the divisor would be 6553
// and 32767 would give 5, one past the end. An empty group also yields 0, so callers must rule it
// out first.
int32_t PickGroupMember(RandomSource* random, int32_t count) {
    if (count < 2 || random == nullptr) {
        return 0;
    }
    const int32_t drawn = random->Rand();
    const int32_t index = drawn / (32767 / count + 1);
    // A source outside 0 to 32767 must not pick past the group.
    return index >= 0 && index < count ? index : 0;
}

BuildItemMessageResponse::BuildItemMessageResponse(KRMessageManager* messages, uint32_t context,
                                                   const EntityHandle& owner,
                                                   const FrameClock* clock, int32_t messageType,
                                                   float blockingSeconds,
                                                   const UnicodeStringToken& itemResource)
    : KRController(messages, context), m_latch(messageType, messages, clock, owner, false, false),
      m_blocker(clock, BlockingMilliseconds(blockingSeconds)), m_request(new KRPropertyMap()) {
    // The GUID and the item resource never change, so the request is filled once here and the same
    // map goes out with each message.
    KRPropertyMap::SetUnsignedIntValue(*m_request, BuildWeatherKey().guid,
                                       ControllerOwnerGuid(owner));
    KRPropertyMap::SetUnicodeString(*m_request, kWorldKeyDescriptionResource,
                                    KRUnicodeString(itemResource.CStr()));
}

void BuildItemMessageResponse::Update() {
    // Consume has to come first: with the operands swapped, a closed blocker would skip it and the
    // old message would still be latched when the blocker opens.
    if (!m_latch.Consume() || !m_blocker.IsOpen()) {
        return;
    }
    m_blocker.Restart();
    if (KRMessageManager* messages = Messages()) {
        KRPropertyMapMessage build(MsgType::BuildSpecificItemInSlot, m_request.Get());
        messages->Send(&build);
    }
}

BuildEntityWithTag::BuildEntityWithTag(KRMessageManager* messages, uint32_t context,
                                       const TrackedEntityGroup* group,
                                       const StringToken& matchingTag, RandomSource* random,
                                       int32_t percentChance, const FrameClock* clock,
                                       uint32_t blockingMilliseconds)
    : KRController(messages, context), m_group(group), m_request(new KRPropertyMap()),
      m_chance(random, percentChance), m_random(random), m_blocker(clock, blockingMilliseconds) {
    KRPropertyMap::SetStringToken(*m_request, BuildWeatherKey().matchingTag, matchingTag);
}

// Reuses one request map: the matching tag stays from construction and only the build slot is
// replaced before a send.
void BuildEntityWithTag::Update() {
    if (m_group == nullptr || m_group->IsEmpty()) {
        return;
    }
    // Drawn before the blocker check, so a group of two or more uses up one random number on each
    // update, blocked or not. Moving it below the check would shift the sequence for other users
    // of the same source.
    const int32_t picked = PickGroupMember(m_random, m_group->Count());
    // The chance is tested only while the blocker is open. A failed test does not restart the
    // blocker, so the next update tries again.
    if (!m_blocker.IsOpen() || !m_chance.Test()) {
        return;
    }
    m_blocker.Restart();
    KRPropertyMap::SetEntityHandle(*m_request, kWorldKeyBuildSlot, m_group->GetMember(picked));
    if (KRMessageManager* messages = Messages()) {
        KRPropertyMapMessage build(MsgType::BuildNextMatchingItem, m_request.Get());
        messages->Send(&build);
    }
}

AnimalCleaning::AnimalCleaning(KRMessageManager* messages, uint32_t context, RandomSource* random,
                               const IAnimalList* animals, int32_t amount, const FrameClock* clock,
                               uint32_t blockingMilliseconds)
    : KRController(messages, context), m_random(random), m_animals(animals), m_amount(amount),
      m_blocker(clock, blockingMilliseconds) {}

void AnimalCleaning::Update() {
    if (m_animals == nullptr || m_animals->Count() < 1 || m_amount < 1) {
        return;
    }
    // As in BuildEntityWithTag, the draw comes before the blocker check and happens on blocked
    // updates too.
    const int32_t picked = PickGroupMember(m_random, m_animals->Count());
    if (!m_blocker.IsOpen()) {
        return;
    }
    // Restarted before the animal and the message manager are checked, so a null list entry still
    // costs a whole blocking period.
    m_blocker.Restart();
    const Entity* animal = m_animals->At(picked);
    KRMessageManager* messages = Messages();
    if (animal == nullptr || messages == nullptr) {
        return;
    }
    IntMessage clean(MsgType::SubtractFromEntityDirtLevel, m_amount);
    // Addressed to the picked animal's GUID, where the build controllers use a plain Send.
    messages->SendToTarget(static_cast<int32_t>(animal->GetGUID()), &clean);
}

WeatherMachine::WeatherMachine(KRMessageManager* messages, uint32_t context,
                               std::unique_ptr<KRController> builder,
                               std::unique_ptr<KRController> cleaner, KRPropertyMap* onLight,
                               KRPropertyMap* offLight)
    : KRController(messages, context), m_builder(std::move(builder)), m_cleaner(std::move(cleaner)),
      m_light(new (std::nothrow) LightInterpolationTrigger(messages, onLight, offLight)) {
    // The machine starts inactive and sends nothing to the light until one of these two messages
    // arrives. The light trigger is allocated without throwing, which is why HandleMessage tests
    // it for null.
    if (messages != nullptr) {
        messages->Subscribe(MsgType::ActivateWeatherMachine, Listener());
        messages->Subscribe(MsgType::DeactivateWeatherMachine, Listener());
    }
}

WeatherMachine::~WeatherMachine() {
    if (KRMessageManager* messages = Messages()) {
        // Sent while the light trigger and both sub-controllers still exist, so a handler that
        // runs during Send can still use them. Resetting them first would leave HandleMessage
        // without a light to send backward.
        BoolMessage off(MsgType::DeactivateWeatherMachine, true);
        messages->Send(&off);
    }
    m_light.reset();
    m_builder.reset();
    m_cleaner.reset();
}

// The current state is not compared: a second activation sends the light forward again.
void WeatherMachine::HandleMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    if (message->GetTypeId() == MsgType::ActivateWeatherMachine) {
        m_active = true;
        if (m_light != nullptr) {
            m_light->SendForward();
        }
    } else if (message->GetTypeId() == MsgType::DeactivateWeatherMachine) {
        m_active = false;
        if (m_light != nullptr) {
            m_light->SendBackward();
        }
    }
}

void WeatherMachine::Update() {
    // While inactive the sub-controllers are not updated at all, so they draw no random numbers
    // either.
    if (!m_active) {
        return;
    }
    if (m_builder != nullptr) {
        m_builder->Update();
    }
    if (m_cleaner != nullptr) {
        m_cleaner->Update();
    }
}

KRController* BuildItemMessageResponseFactory::Create(KRMessageManager* messages,
                                                      const EntityHandle& owner,
                                                      IKRPropertyContainer& description) {
    const UnicodeStringToken item = owner_reads::WideName(description, kWorldKeyBuildItemResource);
    // An item resource is required: without one the missing key is reported and no controller is
    // made.
    if (item.CStr() == nullptr || item.CStr()[0] == u'\0') {
        ReportMissingControllerKey(m_setting.log, "BuildItemMessageResponse", "BuildItemResource");
        return nullptr;
    }
    return new (std::nothrow) BuildItemMessageResponse(
        messages, m_services.context, owner, m_services.clock, BuildWeatherMessageType(description),
        owner_reads::Float(description, BuildWeatherKey().minimumBlockingTime,
                           kBuildDefaultBlockingSeconds),
        item);
}

KRController* BuildEntityWithTagFactory::Create(KRMessageManager* messages, const EntityHandle&,
                                                IKRPropertyContainer& description) {
    // Must outlive tag, which refers to it when the description has no matching tag.
    const StringToken none;
    const StringToken& tag =
        *description.GetValueOrDefault<StringToken>(BuildWeatherKey().matchingTag, &none);
    // An unknown tag or absent groups leave this null. The controller is still created, but its
    // Update returns at once.
    const TrackedEntityGroup* group =
        m_setting.groups != nullptr ? m_setting.groups->Find(tag) : nullptr;
    return new (std::nothrow)
        BuildEntityWithTag(messages, m_services.context, group, tag, m_services.random,
                           owner_reads::Int(description, kWorldKeyPercentChance, 0),
                           m_services.clock, BuildWeatherMilliseconds(description));
}

KRController* AnimalCleaningFactory::Create(KRMessageManager* messages, const EntityHandle&,
                                            IKRPropertyContainer& description) {
    return new (std::nothrow)
        AnimalCleaning(messages, m_services.context, m_services.random, m_services.animals,
                       owner_reads::Int(description, kWorldKeyAmountToClean, 0), m_services.clock,
                       BuildWeatherMilliseconds(description));
}

WeatherMachineFactory::WeatherMachineFactory(const ControllerServices& services,
                                             const SettingControllerServices& setting)
    : SettingControllerFactory(services, setting), m_builders(services, setting),
      m_cleaners(services, setting) {}

KRController* WeatherMachineFactory::Create(KRMessageManager* messages, const EntityHandle& owner,
                                            IKRPropertyContainer& description) {
    const StringToken none;
    const BuildWeatherKeys& keys = BuildWeatherKey();
    const float period = owner_reads::Float(description, keys.period, 0.0f);
    // The on map takes the end light and the off map the start light, with one period for both
    // directions. These local references keep the maps alive while the constructor receives them
    // as raw pointers.
    KRIntrusivePointer<KRPropertyMap> on = BuildWeatherLightMap(
        *description.GetValueOrDefault<StringToken>(keys.endLight, &none), period);
    KRIntrusivePointer<KRPropertyMap> off = BuildWeatherLightMap(
        *description.GetValueOrDefault<StringToken>(keys.startLight, &none), period);
    // Both sub-controllers read the same description, so one TimeInMs value sets the period of
    // both, though each keeps its own blocker.
    return new (std::nothrow) WeatherMachine(
        messages, m_services.context,
        std::unique_ptr<KRController>(m_builders.Create(messages, owner, description)),
        std::unique_ptr<KRController>(m_cleaners.Create(messages, owner, description)), on.Get(),
        off.Get());
}
