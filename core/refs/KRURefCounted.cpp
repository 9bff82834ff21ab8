/*
 * Counts references down and destroys the object with the last one.
 */
#include "core/refs/KRURefCounted.h"

KRURefCounted::~KRURefCounted() = default;

int32_t KRURefCounted::Release() {
    // Kept in a local because the member is gone after the delete.
    const int32_t remaining = --m_refCount;
    if (remaining == 0) {
        delete this;
    }
    return remaining;
}
