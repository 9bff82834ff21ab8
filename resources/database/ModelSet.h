#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "properties/IKRPropertyContainer.h"
#include "resources/database/ResourceHandle.h"

// An entity description with the render model its "ModelName" names, kept together for the
// code that builds models of entities. Owned by whoever asked the database for it.
class ModelSet {
public:
    ModelSet(KRIntrusivePointer<IKRPropertyContainer> description, ResourceHandle model)
        : m_description(std::move(description)), m_model(std::move(model)) {}

    const KRIntrusivePointer<IKRPropertyContainer>& GetDescription() const { return m_description; }
    // Null when the description names no model or it could not be loaded.
    const ResourceHandle& GetModel() const { return m_model; }

private:
    KRIntrusivePointer<IKRPropertyContainer> m_description;
    ResourceHandle m_model;
};
