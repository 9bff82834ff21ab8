#pragma once

namespace amv::behavior {
class ClassRegistry;
}

// The game's own graph classes, so that graphs holding them load. Registering twice is
// harmless.
void RegisterGameNodeClasses(amv::behavior::ClassRegistry& registry);
