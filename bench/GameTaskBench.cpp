// The game-task manager's costs:
// BM_HeartsThroughGlobalSet  one "EarnedHearts" counted by the global operator set while 100
//                            property watches wait on the counter (each is woken at the next
//                            tick, run here too).
// BM_HeartsCounterFloor      the same counter written straight into the state map.
// BM_UpdateNothingDue        the manager's frame with nothing to flush, run or update.
// Min and median over five runs; run on a quiet core (taskset -c N).
#include "GameMessageTypesMain.h"

#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "progression/economy/ProgressionData.h"
#include "progression/tasks/GameTaskManager.h"
#include "properties/IResourceRequester.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyVector.h"
#include "properties/schema/PropertyKeySchema.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Needs at least one value, since the end iterator of an empty vector must not be dereferenced.
// Five repetitions supply five.
double MinOf(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

// Serves property maps from memory, so loading touches no disk. A name not in `maps` gives a null
// pointer, as does every XML request.
class Files final : public IResourceRequester {
public:
    KRIntrusivePointer<IXMLResource> RequestXML(const UnicodeStringToken&, bool) override {
        return nullptr;
    }
    KRIntrusivePointer<IKRPropertyContainer> RequestPropertyMap(const UnicodeStringToken& name,
                                                                int32_t) override {
        // The name arrives wide while `maps` is keyed by narrow strings, so it is converted first;
        // the match is exact, including case and slashes.
        KRString narrow;
        narrow.AssignWide(name.CStr());
        auto found = maps.find(narrow.CStr());
        return found != maps.end() ? found->second : nullptr;
    }
    std::map<std::string, KRIntrusivePointer<IKRPropertyContainer>> maps;
};

// Builds, from the inside out, the data of one operator that adds the message's IntValue to
// HeartsEarnedCount.
KRIntrusivePointer<IKRPropertyContainer> HeartOperators() {
    KRIntrusivePointer<IKRPropertyContainer> component = NewDataMap();
    KRPropertyMap::SetInt(*component, "OperatorComponentType", 7);
    KRPropertyMap::SetStringTokenValue(*component, "PropertyKey", StringToken("HeartsEarnedCount"));
    KRPropertyMap::SetStringTokenValue(*component, "IncrementKey", StringToken("IntValue"));
    KRIntrusivePointer<IKRPropertyContainer> op = NewDataMap();
    KRPropertyMap::SetInt(*op, "GameStateOperatorType", 1);
    // The id is read when this runs, so the message types must be registered by then. main sees to
    // that before any benchmark body builds a Game.
    KRPropertyMap::SetInt(*op, "MessageTypeId", MsgType::EarnedHearts);
    KRPropertyMap::SetMapValue(*op, "OperatorComponent", component.Get());
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    AppendListMap(*list, op.Get());
    KRIntrusivePointer<IKRPropertyContainer> file = NewDataMap();
    KRPropertyMap::SetObject(*file, "GameStateOperators", list.Get());
    return file;
}

class CountingTarget final : public IWatchTarget {
public:
    void OnChanged() override { ++runs; }
    uint64_t runs = 0;
};

// The manager is given pointers to bus, files and schema. It is declared last so that it is
// destroyed first, while they still exist.
struct Game {
    Game() {
        // Has to be in place before LoadGlobalTaskData, under exactly this name, for the lookup in
        // Files to find it.
        files.maps["GameTasks/Global/GlobalGameStateOperators.xml"] = HeartOperators();
        GameTaskManagerServices services;
        services.messages = &bus;
        services.resources = &files;
        services.schema = &schema;
        manager = std::make_unique<GameTaskManager>(services);
        manager->LoadGlobalTaskData();
    }
    KRMessageManager bus;
    Files files;
    PropertyKeySchema schema;
    std::unique_ptr<GameTaskManager> manager;
};

void BM_HeartsThroughGlobalSet(benchmark::State& state) {
    Game game;
    std::vector<std::unique_ptr<PropertyWatch>> watches;
    // Sized once and never grown, because the watches are given the addresses of its elements.
    std::vector<CountingTarget> targets(100);
    for (CountingTarget& target : targets) {
        watches.push_back(std::make_unique<PropertyWatch>(0, StringToken("HeartsEarnedCount"),
                                                          &game.manager->GetTracker()));
        watches.back()->Register(&target);
    }
    // One message is reused, so each Send adds 1 and the building of messages stays out of the
    // timing. The added reference keeps the stack object's count above zero while Send takes and
    // drops its own.
    KRPropertyMapPointer payload(new KRPropertyMap());
    KRPropertyMap::SetInt(*payload, "IntValue", 1);
    KRPropertyMapMessage hearts(MsgType::EarnedHearts, payload.Get());
    hearts.AddRef();
    for (auto _ : state) {
        game.bus.Send(&hearts);
        // Kept in the same iteration as Send, so the cost of waking the watches belongs to the
        // hearts that caused it.
        game.manager->GetTracker().Tick();
    }
    benchmark::DoNotOptimize(targets[0].runs);
    // `targets` is declared after `watches` and so is destroyed first; unregistering here keeps
    // the watches from holding pointers to targets that are gone.
    for (size_t i = 0; i < watches.size(); ++i) {
        watches[i]->Unregister(&targets[i]);
    }
}

void BM_HeartsCounterFloor(benchmark::State& state) {
    KRPropertyMapPointer stateMap(new KRPropertyMap());
    const StringToken key("HeartsEarnedCount");
    int32_t hearts = 0;
    for (auto _ : state) {
        // The value differs on each pass, so this is a real change every time, as in the benchmark
        // above. It leaves out the bus, the operator and the watches.
        KRPropertyMap::SetInt(*stateMap, key, ++hearts);
        benchmark::ClobberMemory();
    }
}

void BM_UpdateNothingDue(benchmark::State& state) {
    // Built outside the timed loop and sent no messages, so the loading of the operators is not
    // measured.
    Game game;
    for (auto _ : state) {
        game.manager->Update();
    }
}

} // namespace

// With repetitions the library reports its own statistics, the median among them; MinOf adds the
// minimum.
BENCHMARK(BM_HeartsThroughGlobalSet)->Repetitions(5)->ComputeStatistics("min", MinOf);
BENCHMARK(BM_HeartsCounterFloor)->Repetitions(5)->ComputeStatistics("min", MinOf);
BENCHMARK(BM_UpdateNothingDue)->Repetitions(5)->ComputeStatistics("min", MinOf);

// Takes the place of BENCHMARK_MAIN, which would start the benchmarks without registering the
// message types.
int main(int argc, char** argv) {
    return RunWithGameMessageTypes(argc, argv);
}
