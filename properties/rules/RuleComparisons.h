#pragma once

class ComparisonFactoryRegistry;
struct RuleServices;

// Registers every comparison kind that needs no message bus: the typed property and
// game-state kinds, the groups, the variable-table, behaviour-graph, count-down, need,
// behaviour and camera kinds, and the perception-info kinds. The message kinds (7 and 12)
// register from the message library; 63 is the animal AI's; 30 and 31 have no factory.
void RegisterPropertyComparisons(ComparisonFactoryRegistry& registry, const RuleServices& services);
// The perception-info kinds alone (23-29, 34-61).
void RegisterPerceptionComparisons(ComparisonFactoryRegistry& registry,
                                   const RuleServices& services);
