/*
 * Stores the name and type code that KRUResource's getters return unchanged.
 */
#include "core/refs/KRUResource.h"

KRUResource::KRUResource(const UnicodeStringToken& name, int32_t type)
    : m_name(name), m_type(type) {}

KRUResource::~KRUResource() = default;
