#include "world/DestinationRegistry.h"

#include "core/math/Matrix44.h"
#include "properties/KRPropertyMap.h"
#include "world/Entity.h"
#include "world/WorldKeys.h"

void DestinationRegistry::Register(IKRPropertyContainer& map, const StringToken& name) {
    for (Destination& known : m_destinations) {
        if (known.map.Get() == &map) {
            known.name = name;
            return;
        }
    }
    m_destinations.push_back(Destination{KRIntrusivePointer<IKRPropertyContainer>(&map), name});
}

void DestinationRegistry::TransformAt(size_t index, Matrix44& out) const {
    IKRPropertyContainer* map = m_destinations[index].map.Get();
    if (const auto* entity = dynamic_cast<const Entity*>(map)) {
        out.Copy(entity->GetWorldMatrix());
        return;
    }
    const Matrix44* transform = KRPropertyMap::FindValue<Matrix44>(*map, kWorldKeyTransform);
    out.Copy(transform != nullptr ? *transform : Matrix44::Identity());
}
