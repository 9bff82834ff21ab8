#pragma once

#include <cstddef>
#include <vector>

// An object that a NotifyList calls.
class INotifiable {
public:
    virtual ~INotifiable() = default;
    virtual void Notify() = 0;
};

// Objects to notify together, in the order they were added. The list does not own them.
class NotifyList {
public:
    NotifyList() = default;
    virtual ~NotifyList();

    void Add(INotifiable* object) { m_objects.push_back(object); }
    // Calls Notify on every object in order; objects added by a call are notified too.
    void NotifyAll();

    // Removal and iteration go through the vector itself.
    std::vector<INotifiable*>& GetVector() { return m_objects; }
    const std::vector<INotifiable*>& GetVector() const { return m_objects; }

private:
    std::vector<INotifiable*> m_objects;
};
