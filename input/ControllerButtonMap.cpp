/*
 * Answers whether a logical button was pressed, released or is held, from the keys a device
 * reports. Singles and chords sit in two vectors kept sorted by button, which the adding methods
 * fill through FindOrInsert and the queries search by halving. Press and release queries match
 * chords against the device's list for the frame, while the held query asks the device about each
 * key. MatchChord leaves its finds in m_scratch, which WasReleased reads straight afterwards, so
 * two queries on one map must not overlap.
 */
#include "input/ControllerButtonMap.h"

#include "input/IPlayerInputDevice.h"

#include <algorithm>

namespace {

bool InList(const std::vector<uint32_t>& list, uint32_t key) {
    return std::find(list.begin(), list.end(), key) != list.end();
}

// Relies on the entries being sorted. The search stops at the first button not below the wanted
// one, so it still has to be compared: looking for 5 among 2 and 7 lands on 7 and gives null.
template <class Entry>
const Entry* FindEntry(const std::vector<Entry>& entries, int32_t button) {
    const auto found =
        std::lower_bound(entries.begin(), entries.end(), button,
                         [](const Entry& entry, int32_t wanted) { return entry.button < wanted; });
    return found != entries.end() && found->button == button ? &*found : nullptr;
}

template <class Entry>
Entry& FindOrInsert(std::vector<Entry>& entries, int32_t button) {
    const auto found =
        std::lower_bound(entries.begin(), entries.end(), button,
                         [](const Entry& entry, int32_t wanted) { return entry.button < wanted; });
    if (found != entries.end() && found->button == button) {
        return *found;
    }
    Entry entry;
    entry.button = button;
    // Inserting at the place the search found keeps the order. The reference returned lasts only
    // until the next insertion.
    return *entries.insert(found, std::move(entry));
}

} // namespace

void ControllerButtonMap::Clear() {
    m_singles.clear();
    m_chords.clear();
    m_scratch.clear();
}

void ControllerButtonMap::AddKey(int32_t button, uint32_t key) {
    FindOrInsert(m_singles, button).keys.push_back(key);
}

void ControllerButtonMap::AddChord(int32_t button, const std::vector<uint32_t>& keys) {
    FindOrInsert(m_chords, button).chords.push_back(keys);
}

const ControllerButtonMap::SingleEntry* ControllerButtonMap::FindSingles(int32_t button) const {
    return FindEntry(m_singles, button);
}

const ControllerButtonMap::ChordEntry* ControllerButtonMap::FindChords(int32_t button) const {
    return FindEntry(m_chords, button);
}

// Matches when each key is down or in the frame's list and at least one is in the list. With A
// held from before and B pressed now, the chord A+B matches; once both are merely held, it no
// longer does.
bool ControllerButtonMap::MatchChord(const std::vector<uint32_t>& chord,
                                     const IPlayerInputDevice& device,
                                     const std::vector<uint32_t>& frameKeys) const {
    m_scratch.clear();
    for (const uint32_t key : chord) {
        const bool down = device.IsKeyDown(key);
        // One listed key is enough, so later keys that are down skip the lookup. The scratch list
        // may therefore lack some listed keys, but a key that is up is always looked up.
        if (down && !m_scratch.empty()) {
            continue;
        }
        if (InList(frameKeys, key)) {
            m_scratch.push_back(key);
        } else if (!down) {
            m_scratch.clear();
            return false;
        }
    }
    return !m_scratch.empty();
}

bool ControllerButtonMap::WasPressed(int32_t button, const IPlayerInputDevice& device) const {
    const std::vector<uint32_t>& pressed = device.GetPressedKeys();
    if (const SingleEntry* singles = FindSingles(button)) {
        for (const uint32_t key : singles->keys) {
            if (InList(pressed, key)) {
                return true;
            }
        }
    }
    if (const ChordEntry* chords = FindChords(button)) {
        for (const std::vector<uint32_t>& chord : chords->chords) {
            if (MatchChord(chord, device, pressed)) {
                return true;
            }
        }
    }
    return false;
}

bool ControllerButtonMap::WasReleased(int32_t button, const IPlayerInputDevice& device,
                                      float maximumHold) const {
    const std::vector<uint32_t>& released = device.GetReleasedKeys();
    if (const SingleEntry* singles = FindSingles(button)) {
        for (const uint32_t key : singles->keys) {
            // The limit itself is excluded: with a maximum of 0.5, a hold of 0.4 counts and one of
            // 0.5 does not.
            if (InList(released, key) && device.GetHeldTime(key) < maximumHold) {
                return true;
            }
        }
    }
    if (const ChordEntry* chords = FindChords(button)) {
        for (const std::vector<uint32_t>& chord : chords->chords) {
            if (!MatchChord(chord, device, released)) {
                continue;
            }
            // The first released chord decides; a later one is not looked at.
            for (const uint32_t key : m_scratch) {
                // One short hold is enough: for keys released after 0.9 and 0.2 with a maximum of
                // 0.5, the second one decides.
                if (device.GetHeldTime(key) < maximumHold) {
                    return true;
                }
            }
            return false;
        }
    }
    return false;
}

bool ControllerButtonMap::IsHeld(int32_t button, const IPlayerInputDevice& device,
                                 float minimumHold) const {
    const auto held = [&](uint32_t key) {
        // The minimum is included, unlike the maximum in WasReleased, so with one threshold for
        // both a hold time satisfies only one of them.
        return device.IsKeyDown(key) && device.GetHeldTime(key) >= minimumHold;
    };
    if (const SingleEntry* singles = FindSingles(button)) {
        if (std::any_of(singles->keys.begin(), singles->keys.end(), held)) {
            return true;
        }
    }
    if (const ChordEntry* chords = FindChords(button)) {
        for (const std::vector<uint32_t>& chord : chords->chords) {
            // all_of is true for an empty range, so without the first test an empty chord would
            // count as held.
            if (!chord.empty() && std::all_of(chord.begin(), chord.end(), held)) {
                return true;
            }
        }
    }
    return false;
}
