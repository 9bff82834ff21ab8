// The actions that send messages. Messages are built once when an action is made and sent
// again on every execution; where a payload changes, it is rewritten in place before a send.

#include "messages/KRMessageFactory.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "messages/rules/MessageRuleKinds.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/PropertyErrorSink.h"
#include "properties/rules/PerceptionInfo.h"
#include "properties/rules/RuleDescription.h"
#include "properties/rules/RuleFactoryRegistries.h"
#include "properties/rules/RuleKindFactory.h"
#include "properties/rules/RuleServices.h"
#include "properties/rules/RuleWorldServices.h"

#include <new>

using namespace rule_description;

// Builds its payload and message anew on each run, unlike the actions registered below, so no
// state passes from one run to the next.
void EarnedHeartsAction::Execute() {
    static const StringToken entityKey("EntityHandle");
    static const StringToken heartsKey("IntValue");
    if (m_messages == nullptr) {
        return;
    }
    KRPropertyMapPointer payload(new KRPropertyMap());
    if (!payload) {
        return;
    }
    KRPropertyMap::SetEntityHandle(*payload, entityKey, m_entity);
    KRPropertyMap::SetInt(*payload, heartsKey, m_hearts);
    KRPropertyMapMessage message(MsgType::EarnedHearts, payload.Get());
    // The message lives on the stack. This extra reference keeps its count from reaching zero when
    // receivers let go of theirs, which would delete an object that did not come from new.
    message.AddRef();
    m_messages->Send(&message);
}

namespace {

// Keys needed in more than one place below; those of a single action are static locals of its
// maker.
AMV_RULE_KEY(PropMapKey, "PropMap")
AMV_RULE_KEY(PerceptionTypeKey, "PerceptionInfoType")
AMV_RULE_KEY(FirstEntityKey, "FirstEntity")
AMV_RULE_KEY(SecondEntityKey, "SecondEntity")

int32_t TargetOf(const EntityHandle& entity) {
    // Sends aimed at an entity all go through this one cast, so an id becomes a target in the same
    // way everywhere.
    return static_cast<int32_t>(entity.GetId());
}

// The message the description's "PropMap" makes; null when there is none.
KRIntrusivePointer<KRMessage> BuildMessage(const IKRPropertyContainer& d, KRMessageFactory* f) {
    KRIntrusivePointer<KRMessage> message;
    KRIntrusivePointer<IKRPropertyContainer> description = ReadMap(d, PropMapKey());
    // Only a real KRPropertyMap can go to the factory. Another kind of container, or a missing
    // factory, leaves the message null, and the action made from it then does nothing.
    auto* map = dynamic_cast<KRPropertyMap*>(description.Get());
    if (map != nullptr && f != nullptr) {
        message.AssignFrom(f->CreateFromPropertyMap(*map));
    }
    return message;
}

// Gives null both for no message and for one of another kind, so callers can test the result
// alone. The payload still belongs to the message.
KRPropertyMap* PayloadOf(KRMessage* message) {
    if (message == nullptr || !message->IsPropertyMapMessage()) {
        return nullptr;
    }
    return static_cast<KRPropertyMapMessage*>(message)->GetPayload();
}

// What a message action keeps: the owner, the perceived slot, the message and the bus.
struct MessageOwner {
    EntityHandle entity;
    KRIntrusivePointer<IPerceptionInfoContainer> container;
    int32_t type = kPerceptionInfoNone;
    KRIntrusivePointer<KRMessage> message;
    KRMessageManager* messages = nullptr;
    IRuleEntityAccess* entities = nullptr;

    // Looked up again at each call, so an action sees what the slot holds when it runs, not what
    // it held when the action was made.
    PerceptionInfo* Find() const { return container ? container->Find(type) : nullptr; }
    // An id of 0 stands for no entity, and an entity without properties counts as gone. The entity
    // access is used without a test, so it must be set before this is called.
    bool Lives(const EntityHandle& handle) const {
        return handle.GetId() != 0 && entities->GetProperties(handle) != nullptr;
    }
};

// Reads what the message actions have in common and leaves the message null for the caller to
// fill. The key of the perceived slot is a parameter because action 10 names its slot differently
// from the others. The entity access in the services must not be null, and the container is looked
// up only here, once per action.
MessageOwner ReadOwner(const IKRPropertyContainer& d, const RuleServices& s,
                       const MessageRuleServices& m, const StringToken& typeKey) {
    MessageOwner owner;
    owner.entity = ReadEntity(d);
    owner.entities = s.entities;
    owner.messages = m.messages;
    owner.container.AssignFrom(FindPerceptionContainer(s.entities->GetProperties(owner.entity)));
    owner.type = ReadInt(d, typeKey, kPerceptionInfoNone);
    return owner;
}

// One class serves nearly all the kinds below: they differ only in the function they run and in
// the settings they keep. The function is a plain pointer, so a lambda given for it can't capture,
// and whatever it needs at run time has to be in the owner or the settings.
template <class Settings>
class MessageAction final : public IAction {
public:
    using Run = void (*)(MessageOwner&, Settings&);
    MessageAction(MessageOwner owner, Run run, Settings settings)
        : m_owner(std::move(owner)), m_run(run), m_settings(std::move(settings)) {}
    void Execute() override {
        // Tested here once, so the run functions may use the bus and the message without testing
        // them again.
        if (m_owner.messages != nullptr && m_owner.message) {
            m_run(m_owner, m_settings);
        }
    }

private:
    MessageOwner m_owner;
    Run m_run;
    Settings m_settings;
};

struct NoSettings {};

// What action 10 needs at run time: whether its message begins an interaction, and whom to tell.
// The notifier is not owned and is called without a null test.
struct InteractionSettings {
    bool begin = false;
    IPerformanceNotifier* performance = nullptr;
};

// Where action 32 finds its target: source picks the data source, and sourceKey the value inside
// it.
struct GameStateTarget {
    StringToken sourceKey;
    int32_t source = 0;
    IDataSourceRegistry* sources = nullptr;
};

// Run is a nested type and takes no part in deduction, which lets a lambda convert to the function
// pointer.
template <class Settings>
std::unique_ptr<IAction> MakeMessageAction(MessageOwner owner,
                                           typename MessageAction<Settings>::Run run,
                                           Settings settings) {
    return MakeRule<MessageAction<Settings>>(std::move(owner), run, std::move(settings));
}

// The registry's factory keeps the maker and may call it for many descriptions, so a maker must
// not change its captures or rely on being run once.
template <class Make>
void Add(ActionFactoryRegistry& registry, int32_t id, Make make) {
    registry.Register(id, MakeKindFactory<IActionFactory>(std::move(make)));
}

} // namespace

// The makers run after this function has returned, so they capture the services by value. The
// copies still hold plain pointers, and the objects behind those must live as long as the makers
// and their actions.
void RegisterMessageActions(ActionFactoryRegistry& registry, const RuleServices& s,
                            const MessageRuleServices& m) {
    // Sends the described message as it is, with no target. Nothing is rewritten between runs.
    Add(registry, 9, [s, m](IKRPropertyContainer& d) {
        MessageOwner owner = ReadOwner(d, s, m, PerceptionTypeKey());
        owner.message = BuildMessage(d, m.factory);
        return MakeMessageAction<NoSettings>(
            std::move(owner),
            [](MessageOwner& o, NoSettings&) { o.messages->Send(o.message.Get()); }, NoSettings());
    });
    // The return type is spelled out because some paths return nullptr, from which it could not be
    // deduced.
    Add(registry, 10, [s, m](IKRPropertyContainer& d) -> std::unique_ptr<IAction> {
        static const StringToken secondTypeKey("SecondEntityType");
        static const StringToken interactionKey("EntityInteractionType");
        static const StringToken messageTypeKey("EntityInteractionMessageType");
        static const StringToken singleFrameKey("SingleFrame");
        // A description lacking either key yields no action at all.
        if (!Require(d, interactionKey, "SendInteractionMessage") ||
            !Require(d, messageTypeKey, "SendInteractionMessage")) {
            return nullptr;
        }
        const int32_t kind = ReadInt(d, messageTypeKey, 0);
        // Indexed by the description's message type: 0 begins, 1 interrupts and 2 ends the
        // interaction. The range check below has to stay ahead of the lookup, and must grow with
        // the table.
        const int32_t typeIds[] = {MsgType::BeginEntityInteraction,
                                   MsgType::InterruptEntityInteraction,
                                   MsgType::EndEntityInteraction};
        if (kind < 0 || kind > 2) {
            ReportPropertyError("SendInteractionMessage: unknown interaction message type %d",
                                kind);
            return nullptr;
        }
        MessageOwner owner = ReadOwner(d, s, m, secondTypeKey);
        KRPropertyMapPointer payload(new KRPropertyMap());
        if (!payload) {
            return nullptr;
        }
        // The first entity is the owner and never changes, so it is written once here; the second
        // is known only when the action runs.
        KRPropertyMap::SetEntityHandle(*payload, FirstEntityKey(), owner.entity);
        KRPropertyMap::SetInt(*payload, interactionKey, ReadInt(d, interactionKey, 6));
        KRPropertyMap::SetBool(*payload, singleFrameKey, ReadBool(d, singleFrameKey, false));
        // If the allocation fails, the message stays null and the finished action does nothing
        // when executed.
        owner.message.AssignFrom(new (std::nothrow)
                                     KRPropertyMapMessage(typeIds[kind], payload.Get()));
        return MakeMessageAction<InteractionSettings>(
            std::move(owner),
            [](MessageOwner& o, InteractionSettings& x) {
                if (PerceptionInfo* info = o.Find()) {
                    if (o.Lives(info->entity)) {
                        // The payload is reused between runs, so the entity now in the slot is
                        // written just before the send. PayloadOf can't give null here, because
                        // the maker built a property-map message.
                        KRPropertyMap::SetEntityHandle(*PayloadOf(o.message.Get()),
                                                       SecondEntityKey(), info->entity);
                        // True only for message type 0; interrupting clears the flag just as
                        // ending does.
                        info->partOfMyInteraction = x.begin;
                    }
                    // Depends on the slot alone, so the notifier also hears of a slot whose entity
                    // is gone. Performance points are left out.
                    if (info->type != kPerceptionInfoPerformancePoint) {
                        x.performance->NotifyPerformance(x.begin, *info);
                    }
                }
                // Sent even when the slot is empty.
                o.messages->Send(o.message.Get());
            },
            InteractionSettings{kind == 0, s.performance});
    });
    Add(registry, 11, [s, m](IKRPropertyContainer& d) {
        MessageOwner owner = ReadOwner(d, s, m, PerceptionTypeKey());
        owner.message = BuildMessage(d, m.factory);
        return MakeMessageAction<NoSettings>(
            std::move(owner),
            [](MessageOwner& o, NoSettings&) {
                // The target is the owner itself, whatever the perceived slot holds; action 34 is
                // the one that sends to the perceived entity.
                o.messages->SendToTarget(TargetOf(o.entity), o.message.Get());
            },
            NoSettings());
    });
    Add(registry, 12, [s, m](IKRPropertyContainer& d) -> std::unique_ptr<IAction> {
        static const StringToken initiatorKey("Initiator");
        static const StringToken eventTypeKey("AttentionEventType");
        static const StringToken actionKey("AttentionAction");
        MessageOwner owner = ReadOwner(d, s, m, PerceptionTypeKey());
        KRPropertyMapPointer payload(new KRPropertyMap());
        if (!payload) {
            return nullptr;
        }
        KRPropertyMap::SetEntityHandle(*payload, initiatorKey, owner.entity);
        // The value is named AttentionAction in the description but travels as AttentionEventType
        // in the payload.
        KRPropertyMap::SetInt(*payload, eventTypeKey, ReadInt(d, actionKey, 0));
        owner.message.AssignFrom(new (std::nothrow) KRPropertyMapMessage(
            MsgType::AttentionEventGenerated, payload.Get()));
        return MakeMessageAction<NoSettings>(
            std::move(owner),
            [](MessageOwner& o, NoSettings&) {
                // Stays a default handle when the slot is empty or its entity is gone. Writing it
                // anyway clears the entity that an earlier run left in the reused payload.
                EntityHandle second;
                PerceptionInfo* info = o.Find();
                if (info != nullptr && o.Lives(info->entity)) {
                    second = info->entity;
                }
                KRPropertyMap::SetEntityHandle(*PayloadOf(o.message.Get()), SecondEntityKey(),
                                               second);
                o.messages->SendToTarget(TargetOf(o.entity), o.message.Get());
            },
            NoSettings());
    });
    Add(registry, 27, [s, m](IKRPropertyContainer& d) {
        static const StringToken reactionKey("ReactionToSend");
        MessageOwner owner = ReadOwner(d, s, m, PerceptionTypeKey());
        // The token is read once, when the action is made; a description without one still gets a
        // message, carrying a default token.
        owner.message.AssignFrom(new (std::nothrow) StringTokenMessage(
            MsgType::TriggerReaction, ReadToken(d, reactionKey, StringToken())));
        return MakeMessageAction<NoSettings>(
            std::move(owner),
            [](MessageOwner& o, NoSettings&) {
                o.messages->SendToTarget(TargetOf(o.entity), o.message.Get());
            },
            NoSettings());
    });
    // Needs neither a perceived slot nor a kept message, since EarnedHeartsAction builds its own
    // on each run. Without a value in the description it counts one heart.
    Add(registry, 28, [m](IKRPropertyContainer& d) {
        static const StringToken heartsKey("IntValue");
        return MakeRule<EarnedHeartsAction>(m.messages, ReadEntity(d), ReadInt(d, heartsKey, 1));
    });
    Add(registry, 30, [s, m](IKRPropertyContainer& d) -> std::unique_ptr<IAction> {
        MessageOwner owner = ReadOwner(d, s, m, PerceptionTypeKey());
        owner.message = BuildMessage(d, m.factory);
        if (PayloadOf(owner.message.Get()) != nullptr) {
            // The payload is the description's own map, which every owner made from that
            // description shares: this action writes its entities into a copy of its own.
            auto* message = static_cast<KRPropertyMapMessage*>(owner.message.Get());
            KRPropertyMapPointer own;
            own.AssignFrom(message->CopyPayload());
            // Without a copy there is no action, as going on would write this owner's entity into
            // the shared map.
            if (!own) {
                return nullptr;
            }
            message->SetPayload(own.Get());
            KRPropertyMap::SetEntityHandle(*own, FirstEntityKey(), owner.entity);
        }
        return MakeMessageAction<NoSettings>(
            std::move(owner),
            [](MessageOwner& o, NoSettings&) {
                // The factory may have built a message of another kind, which has no payload to
                // fill and is sent unchanged.
                if (KRPropertyMap* payload = PayloadOf(o.message.Get())) {
                    PerceptionInfo* info = o.Find();
                    // Unlike action 12, this passes on the slot's entity without asking whether it
                    // still lives; an empty slot gives a default handle.
                    KRPropertyMap::SetEntityHandle(*payload, SecondEntityKey(),
                                                   info != nullptr ? info->entity : EntityHandle());
                }
                o.messages->Send(o.message.Get());
            },
            NoSettings());
    });
    Add(registry, 32, [s, m](IKRPropertyContainer& d) -> std::unique_ptr<IAction> {
        static const StringToken sourceKey("SourceKey");
        static const StringToken dataSourceKey("DataSource");
        if (!Require(d, sourceKey, "SendTargetedMessageFromGameState")) {
            return nullptr;
        }
        MessageOwner owner = ReadOwner(d, s, m, PerceptionTypeKey());
        owner.message = BuildMessage(d, m.factory);
        return MakeMessageAction<GameStateTarget>(
            std::move(owner),
            [](MessageOwner& o, GameStateTarget& x) {
                // Fetched on every run, so the target follows the current state. When the source
                // can't be found, nothing is sent.
                KRIntrusivePointer<IKRPropertyContainer> state = x.sources->GetDataSource(x.source);
                if (!state) {
                    return;
                }
                // Read as unsigned and cast for the bus, so 4294967295 would go out as -1. A
                // missing value reads as 0.
                const uint32_t target = ReadUnsigned(*state, x.sourceKey, 0);
                o.messages->SendToTarget(static_cast<int32_t>(target), o.message.Get());
            },
            GameStateTarget{ReadToken(d, sourceKey, StringToken()), ReadInt(d, dataSourceKey, 0),
                            s.dataSources});
    });
    Add(registry, 34, [s, m](IKRPropertyContainer& d) {
        MessageOwner owner = ReadOwner(d, s, m, PerceptionTypeKey());
        owner.message = BuildMessage(d, m.factory);
        return MakeMessageAction<NoSettings>(
            std::move(owner),
            [](MessageOwner& o, NoSettings&) {
                PerceptionInfo* info = o.Find();
                // With no perceived entity, or one that is gone, there is nobody to send to and
                // the run does nothing.
                if (info != nullptr && o.Lives(info->entity)) {
                    o.messages->SendToTarget(TargetOf(info->entity), o.message.Get());
                }
            },
            NoSettings());
    });
    Add(registry, 35, [s, m](IKRPropertyContainer& d) -> std::unique_ptr<IAction> {
        static const StringToken guidKey("TrackedEntityGUID");
        MessageOwner owner = ReadOwner(d, s, m, PerceptionTypeKey());
        KRIntrusivePointer<IKRPropertyContainer> source = ReadMap(d, PropMapKey());
        KRPropertyMapPointer payload;
        if (auto* sourceMap = dynamic_cast<KRPropertyMap*>(source.Get())) {
            // A temporary message that is never sent, used only for its CopyPayload. The id
            // written below thus lands in a copy, and the description's own map stays as it was.
            KRPropertyMapMessage copier(MsgType::TrackedBehavior, sourceMap);
            payload.AssignFrom(copier.CopyPayload());
        } else {
            // Without a usable map in the description, the payload starts empty and may end up
            // holding only the id.
            payload.AssignFrom(new KRPropertyMap());
        }
        if (!payload) {
            return nullptr;
        }
        // Decided once, when the action is made: an owner that does not live at that moment gets
        // no id in the payload, and later runs do not look again.
        if (owner.Lives(owner.entity)) {
            KRPropertyMap::SetUnsignedIntValue(*payload, guidKey,
                                               static_cast<uint32_t>(owner.entity.GetId()));
        }
        owner.message.AssignFrom(new (std::nothrow)
                                     KRPropertyMapMessage(MsgType::TrackedBehavior, payload.Get()));
        // The payload is complete by now, so a run is a plain send of the same message each time.
        return MakeMessageAction<NoSettings>(
            std::move(owner),
            [](MessageOwner& o, NoSettings&) { o.messages->Send(o.message.Get()); }, NoSettings());
    });
}
