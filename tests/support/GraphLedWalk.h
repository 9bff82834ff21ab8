#pragma once

#include "ai/touch/MovementInfo.h"
#include "animation/component/BehaviorComponent.h"
#include "core/strings/StringToken.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "platform/behavior/graph/Nodes.h"
#include "properties/KRPropertyMap.h"
#include "properties/rules/PerceptionInfo.h"
#include "world/Entity.h"

#include <string>

// Walks a booted sample animal on and on toward a point a case writes into its graph. The
// animal's behaviour states send each walk toward whatever holds its attention and end it after
// a few seconds; FollowGraph, called after every frame, takes the heading back, aims at the
// case's point again and sets a stopped animal off once more. Later walks last.
class GraphLedWalk {
public:
    GraphLedWalk(Entity& animal, KRMessageManager* bus, float x, float z)
        : m_bus(bus), m_target(static_cast<int32_t>(animal.GetGUID())),
          m_movement(FindMovementInfo(&animal)),
          m_graph(dynamic_cast<BehaviorComponent*>(FindBehaviorComponent(&animal))), m_x(x),
          m_z(z) {
        KRIntrusivePointer<IKRPropertyContainer> table;
        if (animal.GetMapOr(table, StringToken("VariableTable"), nullptr)) {
            // A countdown without its times never ends.
            KRPropertyMap::SetFloat(*table, StringToken("walkMinTime"), -1.0f);
            KRPropertyMap::SetFloat(*table, StringToken("walkMaxTime"), -1.0f);
        }
        Aim();
    }

    bool Ready() const { return m_movement != nullptr && m_graph != nullptr; }

    void Aim() const {
        for (const std::string& text :
             {"TargetX " + std::to_string(m_x), "TargetZ " + std::to_string(m_z)}) {
            StringTokenMessage set(MsgType::SetBehaviorVar, StringToken(text.c_str()));
            m_bus->SendToTarget(m_target, &set);
        }
    }

    // Takes back the heading its states gave a walk.
    void HoldHeading() const {
        if (m_movement != nullptr && m_movement->GetMoveMode() != 0) {
            m_movement->SetTargetType(kPerceptionInfoNone);
            m_movement->SetMoveMode(0);
            Aim();
        }
    }

    void FollowGraph() const {
        HoldHeading();
        if (Idle()) {
            StringTokenMessage walk(MsgType::SendBehaviorEvent, StringToken("StartWalk"));
            m_bus->SendToTarget(m_target, &walk);
        }
    }

    // Whether the graph's locomotion stands idle, no transition under way.
    bool Idle() const {
        auto* machine =
            m_graph != nullptr
                ? dynamic_cast<amv::behavior::StateMachine*>(m_graph->FindNodeByName("Locomotion"))
                : nullptr;
        const amv::behavior::State* state =
            machine != nullptr ? machine->GetCurrentState() : nullptr;
        return state != nullptr && state->name == "Idle" && !machine->IsInTransition();
    }

private:
    KRMessageManager* m_bus;
    int32_t m_target;
    MovementInfo* m_movement;
    BehaviorComponent* m_graph;
    float m_x;
    float m_z;
};
