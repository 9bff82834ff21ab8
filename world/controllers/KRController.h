#pragma once

#include "app/IKRUpdatable.h"
#include "messages/KRUListener.h"

#include <cstdint>

class EntityHandle;
class IKRPropertyContainer;
class KRMessage;
class KRMessageManager;

// Base of every entity controller: a message handler, a per-frame update and an owner query,
// with the listener it subscribes through. The listener's destructor drops every subscription,
// so a destroyed controller hears nothing more.
class KRController : public IKRUpdatable {
public:
    // Subscribes to nothing; a derived controller subscribes its Listener() itself.
    KRController(KRMessageManager* messages, uint32_t owner)
        : m_listener(messages, *this), m_owner(owner) {}
    ~KRController() override = default;

    KRController(const KRController&) = delete;
    KRController& operator=(const KRController&) = delete;

    // Every message the listener hears comes here; ignored unless overridden.
    virtual void HandleMessage(KRMessage*) {}
    // The value the factory handed over (the controller context's), unchanged.
    uint32_t GetOwner() const { return m_owner; }

protected:
    KRUListener* Listener() { return &m_listener; }
    KRMessageManager* Messages() const { return m_listener.GetManager(); }

private:
    class Forwarder final : public KRUListener {
    public:
        Forwarder(KRMessageManager* messages, KRController& controller)
            : KRUListener(messages), m_controller(controller) {}
        void OnMessage(KRMessage* message) override { m_controller.HandleMessage(message); }

    private:
        KRController& m_controller;
    };

    Forwarder m_listener;
    uint32_t m_owner;
};

// Makes the controllers of one type from controller descriptions.
class KRControllerFactory {
public:
    virtual ~KRControllerFactory() = default;
    // A new controller owned by the caller, or null. The description is only read.
    virtual KRController* Create(KRMessageManager* messages, const EntityHandle& owner,
                                 IKRPropertyContainer& description) = 0;
};
