/*
 * Owns the message type modules and registers them in two passes, names before prototypes. Build
 * has to succeed before RegisterAll has any effect, because until then the list is empty and both
 * passes run over nothing.
 */
#include "messages/MessageTypeModuleList.h"

#include "messages/AppMessageTypes.h"
#include "messages/CoreMessageTypes.h"
#include "messages/GameMessageTypes.h"
#include "messages/KRMessageFactory.h"
#include "messages/KRMessageTypeRegistry.h"
#include "messages/PhysicsDebugMessageTypes.h"
#include "messages/RenderDeviceMessageTypes.h"

#include <new>

void RunMessageTypeModules(MessageTypeModule* const* modules, size_t count,
                           KRMessageTypeRegistry& registry, KRMessageFactory& factory) {
    // Entries are used without a null test, so callers must pass none; Build keeps nulls out of
    // the list.
    for (size_t i = 0; i < count; ++i) {
        modules[i]->RegisterTypes(registry);
    }
    for (size_t i = 0; i < count; ++i) {
        modules[i]->RegisterPrototypes(factory);
    }
}

MessageTypeModuleList::~MessageTypeModuleList() {
    for (MessageTypeModule* module : m_modules) {
        delete module;
    }
}

// The three pointers belong to this call whatever it returns: they are either kept in the list or
// deleted, so the caller must not delete them after a false.
bool MessageTypeModuleList::Build(MessageTypeModule* gui, MessageTypeModule* animalAI,
                                  MessageTypeModule* renderDebug) {
    MessageTypeModule* const given[] = {gui, animalAI, renderDebug};
    if (m_built) {
        for (MessageTypeModule* module : given) {
            delete module;
        }
        return false;
    }
    // Slots 2, 3 and 5 hold the given modules and may be null, so the completeness test looks only
    // at 0, 1, 4, 6 and 7. Reordering this array means changing those indexes too.
    MessageTypeModule* const ordered[] = {
        new (std::nothrow) CoreMessageTypes(),
        new (std::nothrow) AppMessageTypes(),
        gui,
        animalAI,
        new (std::nothrow) GameMessageTypes(),
        renderDebug,
        new (std::nothrow) RenderDeviceMessageTypes(),
        new (std::nothrow) PhysicsDebugMessageTypes(),
    };
    // Ours are never null unless memory ran out; then nothing is kept, so that no half list
    // hands out ids.
    const bool complete = ordered[0] != nullptr && ordered[1] != nullptr && ordered[4] != nullptr &&
                          ordered[6] != nullptr && ordered[7] != nullptr;
    if (!complete) {
        for (MessageTypeModule* module : ordered) {
            delete module;
        }
        return false;
    }
    m_modules.reserve(8);
    for (MessageTypeModule* module : ordered) {
        if (module != nullptr) {
            m_modules.push_back(module);
        }
    }
    // Set only on success, so Build can be tried again after running out of memory, with fresh
    // modules.
    m_built = true;
    return true;
}

void MessageTypeModuleList::RegisterAll(KRMessageTypeRegistry& registry,
                                        KRMessageFactory& factory) const {
    RunMessageTypeModules(m_modules.data(), m_modules.size(), registry, factory);
}
