#pragma once

#include <vector>

// Deletes the owned objects of a vector in order, skipping nulls, and empties it; the
// capacity stays for the next fill.
template <class T>
void DeleteAndClearPointerVector(std::vector<T*>& objects) {
    for (T* object : objects) {
        if (object != nullptr) {
            delete object;
        }
    }
    objects.clear();
}
