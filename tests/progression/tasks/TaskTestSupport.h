/*
 * Builds in memory the maps a game-task manager would otherwise read from files, and sends the
 * messages that drive it. A case makes definitions with Task, wraps them with TaskData and hands
 * them to a manager from TaskWorld. Operator files from CountingOperators turn messages into
 * counters; SendInt and SendTask put such messages on the bus, and ReadIntOf looks at the numbers
 * that result. The manager works on the bus, file table and schema inside the TaskWorld, so that
 * has to outlive it.
 */
#pragma once

// What the game-task tests share: task definitions and operator files as maps, and a manager
// over them without task machines.

#include "../economy/EconomyTestSupport.h"

#include "messages/MessageTypeIds.h"
#include "progression/tasks/GameTaskManager.h"
#include "properties/PropertyValueMakers.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/schema/PropertyKeySchema.h"

#include <memory>
#include <string>
#include <vector>

namespace task_test {

// A task definition: id, tags, and whatever extra entries the case needs.
inline KRIntrusivePointer<IKRPropertyContainer> Task(const char* id,
                                                     std::initializer_list<const char*> tags) {
    KRIntrusivePointer<IKRPropertyContainer> task = Map();
    KRPropertyMap::SetStringTokenValue(*task, "TaskID", StringToken(id));
    // The title is the id with "_T" added, so "C3" gets "C3_T" and a case can tell a title from an
    // id.
    KRPropertyMap::SetStringTokenValue(*task, "TitleLocID",
                                       StringToken((std::string(id) + "_T").c_str()));
    // Each task names the same machine file.
    KRPropertyMap::SetSharedObject(*task, "TaskStateMachine", UnicodeStringToken(u"Machine.xml"));
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    for (const char* tag : tags) {
        list->AppendValue(KRPropertyType::StringToken, MakeTokenValue(StringToken(tag)));
    }
    KRPropertyMap::SetObject(*task, "TaskSearchTags", list.Get());
    return task;
}

// A task data file with the definitions split over the given lists.
inline KRIntrusivePointer<IKRPropertyContainer>
TaskData(std::initializer_list<std::vector<KRIntrusivePointer<IKRPropertyContainer>>> lists) {
    KRIntrusivePointer<IKRPropertyContainer> data = Map();
    // The file holds a list of lists, so each group of definitions becomes a vector of its own
    // inside this one, in the order given.
    KRIntrusivePointer<KRPropertyVector> outer(new KRPropertyVector());
    for (const auto& definitions : lists) {
        KRIntrusivePointer<KRPropertyVector> inner(new KRPropertyVector());
        for (const auto& definition : definitions) {
            AppendListMap(*inner, definition.Get());
        }
        outer->AppendValue(KRPropertyType::PropertyVector, MakeRefCountedValue(inner.Get()));
    }
    KRPropertyMap::SetObject(*data, "TaskDataList", outer.Get());
    return data;
}

// An operator file: each message of the type adds its "IntValue" to the counter.
inline KRIntrusivePointer<IKRPropertyContainer> CountingOperators(int32_t messageType,
                                                                  const char* counter) {
    // Built from the inside out: the component names the counter and the payload key to add, the
    // operator ties it to a message type, and the file lists the operator. A message with
    // "IntValue" 3 thus raises the counter by 3.
    KRIntrusivePointer<IKRPropertyContainer> component = Map();
    KRPropertyMap::SetInt(*component, "OperatorComponentType", 7);
    KRPropertyMap::SetStringTokenValue(*component, "PropertyKey", StringToken(counter));
    KRPropertyMap::SetStringTokenValue(*component, "IncrementKey", StringToken("IntValue"));
    KRIntrusivePointer<IKRPropertyContainer> op = Map();
    KRPropertyMap::SetInt(*op, "GameStateOperatorType", 1);
    KRPropertyMap::SetInt(*op, "MessageTypeId", messageType);
    KRPropertyMap::SetMapValue(*op, "OperatorComponent", component.Get());
    KRIntrusivePointer<IKRPropertyContainer> file = Map();
    KRPropertyMap::SetObject(*file, "GameStateOperators", MapList({op}).Get());
    return file;
}

// With the key "IntValue" this is the message that an operator from CountingOperators adds up.
inline void SendInt(KRMessageManager& bus, int32_t type, const char* key, int32_t value) {
    KRIntrusivePointer<IKRPropertyContainer> payload = Map();
    KRPropertyMap::SetInt(*payload, StringToken(key), value);
    SendPropertyMap(bus, type, payload);
}

// Names the task under "TaskID", the same key under which Task stores the id.
inline void SendTask(KRMessageManager& bus, int32_t type, const char* id) {
    KRIntrusivePointer<IKRPropertyContainer> payload = Map();
    KRPropertyMap::SetStringTokenValue(*payload, "TaskID", StringToken(id));
    SendPropertyMap(bus, type, payload);
}

// A null map reads as 0, so a case can pass the result of a lookup without checking it first.
inline int32_t ReadIntOf(const IKRPropertyContainer* map, const char* key) {
    int32_t value = 0;
    if (map != nullptr) {
        ReadInteger(*map, StringToken(key), value);
    }
    return value;
}

// The services hold the addresses of this object's own members, so it must stay where it was
// built. Declare it before the manager that Make returns, so that the manager is destroyed first.
struct TaskWorld {
    TaskWorld() {
        services.messages = &bus;
        services.resources = &files;
        services.schema = &schema;
    }
    std::unique_ptr<GameTaskManager> Make() { return std::make_unique<GameTaskManager>(services); }

    KRMessageManager bus;
    FileTable files;
    PropertyKeySchema schema;
    GameTaskManagerServices services;
};

} // namespace task_test
