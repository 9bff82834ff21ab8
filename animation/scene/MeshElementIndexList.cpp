/*
 * Reserves once and fills the entries in order, so a mesh of three sections gives indexes 0, 1, 2.
 */
#include "animation/scene/MeshElementIndexList.h"

MeshElementIndexList::MeshElementIndexList(const IMeshElementSource& source) : m_source(source) {
    const int32_t count = source.GetElementCount();
    if (count <= 0) {
        return;
    }
    m_entries.reserve(static_cast<size_t>(count));
    for (int32_t index = 0; index < count; ++index) {
        m_entries.push_back({index, this});
    }
}
