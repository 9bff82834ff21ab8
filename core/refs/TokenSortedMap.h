#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

// Small map kept as a vector of (key, value) pairs, sorted by key value when asked. Keys are
// StringTokens (ordered by entry address, not by text), 32-bit ids or object pointers;
// values are small integers or pointers the map does not own. The map does not know whether
// it is sorted: after Set without resort, Sort before the next Find.
template <class K, class V>
class TokenSortedMap {
public:
    using Pair = std::pair<K, V>;
    using Vector = std::vector<Pair>;
    using iterator = typename Vector::iterator;
    using const_iterator = typename Vector::const_iterator;

    // Binary search of a sorted map; end() when the key is absent.
    iterator Find(const K& key) { return m_pairs.begin() + Offset(FindIndex(key)); }
    const_iterator Find(const K& key) const { return m_pairs.begin() + Offset(FindIndex(key)); }

    // First pair with the key, sorted or not; end() when absent.
    iterator FindLinear(const K& key) { return m_pairs.begin() + Offset(FindLinearIndex(key)); }
    const_iterator FindLinear(const K& key) const {
        return m_pairs.begin() + Offset(FindLinearIndex(key));
    }

    void Sort() {
        std::sort(m_pairs.begin(), m_pairs.end(),
                  [](const Pair& a, const Pair& b) { return std::less<K>()(a.first, b.first); });
    }

    // Overwrites the value of a present key in place; otherwise appends the pair, sorting
    // afterwards when resort is set.
    void Set(const K& key, V value, bool resort) {
        const size_t index = FindLinearIndex(key);
        if (index != m_pairs.size()) {
            m_pairs[index].second = value;
            return;
        }
        m_pairs.emplace_back(key, value);
        if (resort) {
            Sort();
        }
    }

    // The value slot of key, added as 0 (and the map sorted) when absent. The reference
    // points into the vector and lasts until the next insertion.
    V& operator[](const K& key) {
        size_t index = FindIndex(key);
        if (index == m_pairs.size()) {
            m_pairs.emplace_back(key, V{});
            Sort();
            index = FindIndex(key);
        }
        return m_pairs[index].second;
    }

    // Removal and iteration go through the vector itself.
    Vector& GetVector() { return m_pairs; }
    const Vector& GetVector() const { return m_pairs; }

    iterator begin() { return m_pairs.begin(); }
    iterator end() { return m_pairs.end(); }
    const_iterator begin() const { return m_pairs.begin(); }
    const_iterator end() const { return m_pairs.end(); }
    size_t size() const { return m_pairs.size(); }
    bool empty() const { return m_pairs.empty(); }

private:
    static std::ptrdiff_t Offset(size_t index) { return static_cast<std::ptrdiff_t>(index); }

    // Lower bound, then an exact match of the key found there.
    size_t FindIndex(const K& key) const {
        const std::less<K> less;
        size_t first = 0;
        size_t count = m_pairs.size();
        while (count > 0) {
            const size_t half = count / 2;
            if (less(m_pairs[first + half].first, key)) {
                first += half + 1;
                count -= half + 1;
            } else {
                count = half;
            }
        }
        if (first != m_pairs.size() && m_pairs[first].first == key) {
            return first;
        }
        return m_pairs.size();
    }

    size_t FindLinearIndex(const K& key) const {
        for (size_t i = 0; i < m_pairs.size(); ++i) {
            if (m_pairs[i].first == key) {
                return i;
            }
        }
        return m_pairs.size();
    }

    Vector m_pairs;
};
