#pragma once

#include "messages/KRMessageFactory.h"
#include "messages/KRMessageTypeRegistry.h"
#include "messages/MessageTypeModuleList.h"

#include <benchmark/benchmark.h>

// The benchmark programs whose code subscribes by message type: the game's type ids and
// prototypes are registered as start-up does, since without them every type is 0 and each
// message reaches every subscription.
inline int RunWithGameMessageTypes(int argc, char** argv) {
    MessageTypeModuleList modules;
    if (!modules.Build(nullptr, nullptr, nullptr)) {
        return 1;
    }
    modules.RegisterAll(KRMessageTypeRegistry::Instance(), KRMessageFactory::Instance());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    KRMessageTypeRegistry::DestroyInstance();
    KRMessageFactory::DestroyInstance();
    return 0;
}
