#pragma once

#include <cstdint>
#include <vector>

class IPlayerInputDevice;

// Logical buttons over a player's keys: each button answers to any of its single keys, or to
// any of its chords with all keys together. Singles are asked before chords.
class ControllerButtonMap {
public:
    void Clear();
    void AddKey(int32_t button, uint32_t key);
    void AddChord(int32_t button, const std::vector<uint32_t>& keys);

    bool WasPressed(int32_t button, const IPlayerInputDevice& device) const;
    // Only releases of keys held shorter than maximumHold count; the largest float takes any.
    bool WasReleased(int32_t button, const IPlayerInputDevice& device, float maximumHold) const;
    bool IsHeld(int32_t button, const IPlayerInputDevice& device, float minimumHold) const;

private:
    struct SingleEntry {
        int32_t button = 0;
        std::vector<uint32_t> keys;
    };
    struct ChordEntry {
        int32_t button = 0;
        std::vector<std::vector<uint32_t>> chords;
    };

    const SingleEntry* FindSingles(int32_t button) const;
    const ChordEntry* FindChords(int32_t button) const;
    // Whether the chord matches this frame's list; the chord's keys found in it are left in
    // the scratch list.
    bool MatchChord(const std::vector<uint32_t>& chord, const IPlayerInputDevice& device,
                    const std::vector<uint32_t>& frameKeys) const;

    std::vector<SingleEntry> m_singles;
    std::vector<ChordEntry> m_chords;
    // Reused by the queries, so that asking allocates nothing once it has grown.
    mutable std::vector<uint32_t> m_scratch;
};
