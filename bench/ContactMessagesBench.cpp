/*
 * Times the broadcast of a fixed batch of collision messages, first with no listener and then with
 * fifty collision managers attached to the bus. The entities and messages are made once per run,
 * and the loop sends the same messages again and again, so only delivery and handling are
 * measured. The difference between the two results is the cost of the managers.
 */
#include "GameMessageTypesMain.h"
#include "ai/contacts/CollisionCallbackManager.h"
#include "core/refs/EntityHandle.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "messages/TwoEntityMessage.h"
#include "properties/KRPropertyMap.h"
#include "world/Entity.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

// Reports the fastest repetition, the one least disturbed by other work on the machine. The list
// must not be empty, as the result is dereferenced.
double Smallest(const std::vector<double>& values) {
    return *std::min_element(values.begin(), values.end());
}

constexpr int32_t kManagers = 50;
constexpr int32_t kContacts = 500;
// GUIDs of entities with no manager, which most contacts are between.
constexpr uint32_t kBystanderGuid = 5000;

KRIntrusivePointer<Entity> MakeEntity(uint32_t guid) {
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    KRPropertyMap::SetUnsignedIntValue(*map, StringToken("GUID"), guid);
    return KRIntrusivePointer<Entity>(new Entity(map.Get()));
}

// A frame's contacts: one in ten names an animal with a manager, the rest are bystanders.
struct ContactFrame {
    // Entities 0 to 49 have GUIDs 1 to 50, and the two bystanders follow at kManagers and
    // kManagers + 1. The loop relies on this order.
    ContactFrame() {
        for (uint32_t guid = 1; guid <= kManagers; ++guid) {
            entities.push_back(MakeEntity(guid));
        }
        entities.push_back(MakeEntity(kBystanderGuid));
        entities.push_back(MakeEntity(kBystanderGuid + 1));
        for (int32_t i = 0; i < kContacts; ++i) {
            auto contact = std::make_unique<TwoEntityMessage>(MsgType::CollisionDetected);
            const bool animal = i % 10 == 0;
            // Contact 70 names entity 7, with GUID 8, while contact 71 names the first bystander.
            // With 500 contacts each animal is named exactly once.
            Entity* first =
                animal ? entities[(i / 10) % kManagers].Get() : entities[kManagers].Get();
            contact->GetFirstBody().entity = EntityHandle(first, nullptr);
            contact->GetSecondBody().entity = EntityHandle(entities[kManagers + 1].Get(), nullptr);
            contacts.push_back(std::move(contact));
        }
    }
    void Send(KRMessageManager& messages) {
        for (const auto& contact : contacts) {
            benchmark::DoNotOptimize(messages.Send(contact.get()));
        }
    }
    // Declared before the contacts, whose handles refer to these entities, so that it is destroyed
    // after them.
    std::vector<KRIntrusivePointer<Entity>> entities;
    std::vector<std::unique_ptr<TwoEntityMessage>> contacts;
};

// The floor: the broadcast with no manager listening.
void BM_ContactsWithoutManagers(benchmark::State& state) {
    KRMessageManager messages;
    ContactFrame frame;
    for (auto _ : state) {
        frame.Send(messages);
    }
    state.SetItemsProcessed(state.iterations() * kContacts);
}
BENCHMARK(BM_ContactsWithoutManagers)
    ->Repetitions(9)
    ->ComputeStatistics("min", Smallest)
    ->ReportAggregatesOnly(true);

// Fifty managers hear every contact, each deciding whether it is theirs, and re-send theirs
// under "ObjectCollision".
void BM_ContactsWithFiftyManagers(benchmark::State& state) {
    KRMessageManager messages;
    ContactFrame frame;
    std::vector<std::unique_ptr<CollisionCallbackManager>> managers;
    // Manager i is given entity i, the one that contact i * 10 names. The managers are declared
    // after the bus and the frame, so they are gone before either is destroyed.
    for (int32_t i = 0; i < kManagers; ++i) {
        managers.push_back(std::make_unique<CollisionCallbackManager>(
            &messages, 0, EntityHandle(frame.entities[i].Get(), nullptr)));
    }
    for (auto _ : state) {
        frame.Send(messages);
    }
    state.SetItemsProcessed(state.iterations() * kContacts);
}
BENCHMARK(BM_ContactsWithFiftyManagers)
    ->Repetitions(9)
    ->ComputeStatistics("min", Smallest)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    return RunWithGameMessageTypes(argc, argv);
}
