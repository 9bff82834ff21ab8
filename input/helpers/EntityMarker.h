#pragma once

#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"

#include <cstdint>

class IEntityBuildServices;
class IKRPropertyContainer;
class KRMessageManager;
class Matrix44;

// One entity spawned from a description while shown (a cursor, a touch marker) and ended
// when hidden.
class EntityMarker {
public:
    // Nothing is owned; the builder may be null (nothing is shown).
    EntityMarker(IEntityBuildServices* builder, KRMessageManager* messages,
                 const KRUnicodeString& descriptionName, const StringToken& entityName);
    ~EntityMarker();

    EntityMarker(const EntityMarker&) = delete;
    EntityMarker& operator=(const EntityMarker&) = delete;

    // The entity's map, spawned when it does not exist; null when nothing could be built.
    IKRPropertyContainer* Show();
    // Puts the entity in the graveyard.
    void Hide();
    bool IsShown() const { return m_entity.Get() != nullptr; }
    const EntityHandle& GetEntity() const { return m_entity; }

private:
    IEntityBuildServices* m_builder;
    KRMessageManager* m_messages;
    KRUnicodeString m_descriptionName;
    StringToken m_entityName;
    EntityHandle m_entity;
};

// Whether the in-world cursor should show this frame.
class ICursorShowTest {
public:
    virtual ~ICursorShowTest() = default;
    virtual bool Passes() = 0;
};

// Where the in-world cursor stands; false when it stands nowhere.
class ICursorTransformSource {
public:
    virtual ~ICursorTransformSource() = default;
    virtual bool GetCursorTransform(Matrix44& out) = 0;
};

// Moves the player's in-world cursor entity, spawning it when the cursor should show.
class InWorldCursorDriver {
public:
    static constexpr const char16_t* kDescriptionName =
        u"UI/3D/Entities/Data/InWorldCursorEntity.dsc";

    // Nothing is owned.
    InWorldCursorDriver(IEntityBuildServices* builder, KRMessageManager* messages,
                        ICursorShowTest* visible, ICursorShowTest* show,
                        ICursorTransformSource* transforms, int32_t playerId);

    void Update();
    // Ends the cursor entity.
    void Release() { m_marker.Hide(); }
    const EntityMarker& GetMarker() const { return m_marker; }

private:
    EntityMarker m_marker;
    ICursorShowTest* m_visible;
    ICursorShowTest* m_show;
    ICursorTransformSource* m_transforms;
    int32_t m_playerId;
};
