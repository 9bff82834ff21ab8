#pragma once

#include "app/flow/SettingWorld.h"
#include "core/math/Matrix44.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "messages/KRUListener.h"
#include "world/SettingMessageServices.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class Entity;
class IKRPropertyContainer;
class KRMessage;
class KRMessageManager;
class ResourceDatabase;

// Named destinations of the setting and the jumps to them.
class IEntityTeleporter {
public:
    virtual ~IEntityTeleporter() = default;
    virtual void SetDestination(const StringToken& name, const Matrix44& transform) = 0;
    // An unknown name does nothing.
    virtual void TeleportToDestination(Entity* entity, const StringToken& name) = 0;
    virtual void TeleportEntity(Entity* entity, const Matrix44& transform) = 0;
    virtual size_t GetDestinationCount() const = 0;
    // An index at or past the count does nothing.
    virtual void TeleportToDestinationIndex(Entity* entity, size_t index) = 0;
};

// Keeps the destinations sorted by name and moves entities there in one step, marking them
// "JustTeleported" so that the animals and the physics proxies treat the jump as one. Hears
// "TeleportEntity". One destination, the player-proxy point, is named by the configuration
// and kept apart from the list.
class EntityTeleporter final : public IEntityTeleporter,
                               public SettingEntitiesMember,
                               public KRUListener {
public:
    static constexpr const char16_t* kConfigurationPath =
        u"Objects/PlayerProxy/Data/EntityTeleporter.xml";

    // The configuration is only read; null counts as a file without a player-proxy point.
    EntityTeleporter(KRMessageManager* messages, ISettingEntityAccess* entities,
                     const IKRPropertyContainer* configuration);
    ~EntityTeleporter() override;

    void SetDestination(const StringToken& name, const Matrix44& transform) override;
    void TeleportToDestination(Entity* entity, const StringToken& name) override;
    void TeleportEntity(Entity* entity, const Matrix44& transform) override;
    size_t GetDestinationCount() const override { return m_destinations.size(); }
    void TeleportToDestinationIndex(Entity* entity, size_t index) override;

    // The first entity whose "Name" is the token, in collection order; null when none.
    Entity* FindEntityByName(const StringToken& name);
    const StringToken& GetPlayerProxyPointName() const { return m_proxyName; }
    void OnMessage(KRMessage* message) override;

    // The configuration file through the database; null when it cannot be loaded.
    static KRIntrusivePointer<IKRPropertyContainer> LoadConfiguration(ResourceDatabase* database);

private:
    struct Destination {
        StringToken name;
        Matrix44 transform;
    };
    bool IsProxyPoint(const StringToken& name) const;
    const Destination* Find(const StringToken& name) const;

    KRMessageManager* m_messages;
    StringToken m_proxyName;
    Matrix44 m_proxyPoint;
    bool m_proxyPointSet = false;
    std::vector<Destination> m_destinations;
};
