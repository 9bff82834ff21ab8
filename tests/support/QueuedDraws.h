#pragma once

#include "core/util/RandomSequence.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>

// Scripts the next draws of the random sequence for the code under test: while it lives,
// queued values answer the draws in order, and the sequence resumes once they are used up.
class QueuedDraws final : public RandomSequence::IDrawSource {
public:
    QueuedDraws() : m_previous(RandomSequence::GetDrawSource()) {
        RandomSequence::SetDrawSource(this);
    }
    explicit QueuedDraws(std::initializer_list<int32_t> values) : QueuedDraws() { Queue(values); }
    ~QueuedDraws() override { RandomSequence::SetDrawSource(m_previous); }
    QueuedDraws(const QueuedDraws&) = delete;
    QueuedDraws& operator=(const QueuedDraws&) = delete;

    void Queue(std::initializer_list<int32_t> values) { m_values.insert(m_values.end(), values); }
    // The queued values not drawn.
    size_t Left() const { return m_values.size(); }
    void Clear() { m_values.clear(); }

    bool NextDraw(int32_t& value) override {
        if (m_values.empty()) {
            return false;
        }
        value = m_values.front();
        m_values.pop_front();
        return true;
    }

private:
    std::deque<int32_t> m_values;
    RandomSequence::IDrawSource* m_previous;
};
