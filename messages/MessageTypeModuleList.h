#pragma once

#include <cstddef>
#include <vector>

class KRMessageFactory;
class KRMessageTypeRegistry;
class MessageTypeModule;

// Registers the names of every module in list order, then the prototypes of every module in
// list order, so that a prototype may be built with any module's ids.
void RunMessageTypeModules(MessageTypeModule* const* modules, size_t count,
                           KRMessageTypeRegistry& registry, KRMessageFactory& factory);

// The message type modules of the program, kept from start-up to shutdown. Start-up builds
// the list right after the message manager and registers it before anything subscribes.
class MessageTypeModuleList {
public:
    MessageTypeModuleList() = default;
    // Deletes the modules.
    ~MessageTypeModuleList();

    MessageTypeModuleList(const MessageTypeModuleList&) = delete;
    MessageTypeModuleList& operator=(const MessageTypeModuleList&) = delete;

    // Builds the list once, in the fixed order core, application, GUI, animal AI, game,
    // render debugging, render device, physics debugging. The list takes the three modules
    // of later subsystems; a null one (a program built without that subsystem) is left out.
    // A second call deletes the modules it is given and answers false, as does running out
    // of memory.
    bool Build(MessageTypeModule* gui, MessageTypeModule* animalAI, MessageTypeModule* renderDebug);
    // Runs the modules on the registry and the factory; again after the first time, every
    // name gets the same id and every prototype is replaced.
    void RegisterAll(KRMessageTypeRegistry& registry, KRMessageFactory& factory) const;

    bool IsBuilt() const { return m_built; }
    size_t GetCount() const { return m_modules.size(); }
    MessageTypeModule* GetModule(size_t index) const { return m_modules[index]; }

private:
    std::vector<MessageTypeModule*> m_modules;
    bool m_built = false;
};
