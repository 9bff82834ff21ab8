/*
 * Owns a list of effect entries, updates them in the order they were added and finds them by kind.
 * Adding a kind twice keeps both entries, and Find then returns the earlier one.
 */
#include "app/services/EnvironmentList.h"

void EnvironmentList::Update() {
    for (const auto& entry : m_entries) {
        entry->Update();
    }
}

bool EnvironmentList::Add(int32_t kind, float value) {
    if (kind != kFloatKind) {
        return false;
    }
    m_entries.push_back(std::make_unique<Entry>(kind, value));
    return true;
}

EnvironmentList::Entry* EnvironmentList::Find(int32_t kind) const {
    for (const auto& entry : m_entries) {
        if (entry->GetKind() == kind) {
            return entry.get();
        }
    }
    return nullptr;
}
