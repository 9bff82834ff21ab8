/*
 * Hands out kept answers and spreads their recomputation over updates. The factory gives a new
 * query its source and a flag, and adds the same flag to the scheduler. RefreshScheduler::Update
 * sets one flag stale, and the next Get on an enabled query then calls Compute; before the first
 * mark Get returns false with a default record.
 */
#include "app/services/CachedQuery.h"

CachedQuery::CachedQuery(ICachedQuerySource* source, StaleFlag* flag)
    : m_source(source), m_flag(flag) {}

CachedQuery::~CachedQuery() {
    m_flag->alive = false;
    delete m_source;
}

bool CachedQuery::Get(int32_t argument, CachedQueryResult& out) {
    if (!m_enabled) {
        return false;
    }
    if (m_flag->stale) {
        // Cleared before Compute, so a mark set during the computation survives for the next Get.
        // A failed Compute is kept as well: Get returns false until the flag is set again.
        m_flag->stale = false;
        m_record.Reset();
        m_result = m_source != nullptr && m_source->Compute(argument, m_record);
    }
    out = m_record;
    return m_result;
}

void CachedQuery::Enable(bool enabled) {
    m_enabled = enabled;
    if (m_source != nullptr) {
        m_source->Enable(enabled);
    }
}

void RefreshScheduler::Add(StaleFlag* flag) {
    if (flag != nullptr) {
        m_flags.emplace_back(flag);
    }
}

void RefreshScheduler::Update() {
    const auto count = static_cast<uint32_t>(m_flags.size());
    for (uint32_t step = 0; step < count; ++step) {
        // Starts at the cursor and wraps: with three flags and the cursor at 2, the order tried is
        // 2, 0, 1. An empty list skips the loop, so nothing is divided by zero.
        const uint32_t index = (m_cursor + step) % count;
        StaleFlag& flag = *m_flags[index];
        if (flag.alive && !flag.stale) {
            flag.stale = true;
            m_cursor = (index + 1) % count;
            return;
        }
    }
}

KRIntrusivePointer<CachedQuery> CachedQueryFactory::Create(int32_t a) {
    ICachedQuerySource* source = m_sources != nullptr ? m_sources->CreateSource(a) : nullptr;
    if (source == nullptr) {
        return nullptr;
    }
    KRIntrusivePointer<StaleFlag> flag(new StaleFlag());
    KRIntrusivePointer<CachedQuery> query(new CachedQuery(source, flag.Get()));
    if (m_scheduler != nullptr) {
        m_scheduler->Add(flag.Get());
    }
    return query;
}
