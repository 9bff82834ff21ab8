#pragma once

#include "core/math/Vector3.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRURefCounted.h"

#include <cstdint>
#include <vector>

// What a cached query keeps of its last answer. A reset clears the vectors and floats and
// puts the distance at the largest float.
struct CachedQueryResult {
    Vector3 first;
    Vector3 second;
    float values[4] = {};
    float distance = 3.4028235e38f;

    void Reset() { *this = CachedQueryResult(); }
};

// The computation behind a query; the dirt-texture service makes one per query.
class ICachedQuerySource {
public:
    virtual ~ICachedQuerySource() = default;
    virtual bool Compute(int32_t argument, CachedQueryResult& out) = 0;
    virtual void Enable(bool enabled) = 0;
};

class ICachedQuerySourceService {
public:
    virtual ~ICachedQuerySourceService() = default;
    // A new source owned by the caller; null when the service cannot make one.
    virtual ICachedQuerySource* CreateSource(int32_t a) = 0;
};

// The flag a query and the scheduler share: set, the next Get recomputes.
class StaleFlag final : public KRURefCounted {
public:
    bool stale = false;
    // Cleared by the query when it goes, so the scheduler skips it.
    bool alive = true;
};

// A result worth keeping across frames: recomputed only after it was marked stale.
class CachedQuery final : public KRURefCounted {
public:
    // Takes the source.
    CachedQuery(ICachedQuerySource* source, StaleFlag* flag);
    ~CachedQuery() override;
    CachedQuery(const CachedQuery&) = delete;
    CachedQuery& operator=(const CachedQuery&) = delete;

    // False while disabled; otherwise the kept result, recomputed first when stale.
    bool Get(int32_t argument, CachedQueryResult& out);
    void MarkStale() { m_flag->stale = true; }
    void Enable(bool enabled);
    bool IsStale() const { return m_flag->stale; }

private:
    ICachedQuerySource* m_source;
    KRIntrusivePointer<StaleFlag> m_flag;
    bool m_enabled = true;
    bool m_result = false;
    CachedQueryResult m_record;
};

// Spreads the refreshes of all cached queries over the frames: each update marks the next
// live query that is not yet stale, so no frame pays for more than one.
class RefreshScheduler {
public:
    void Add(StaleFlag* flag);
    void Update();
    int32_t Count() const { return static_cast<int32_t>(m_flags.size()); }

private:
    std::vector<KRIntrusivePointer<StaleFlag>> m_flags;
    uint32_t m_cursor = 0;
};

class CachedQueryFactory {
public:
    // Neither is owned.
    CachedQueryFactory(RefreshScheduler* scheduler, ICachedQuerySourceService* sources)
        : m_scheduler(scheduler), m_sources(sources) {}
    // Null when no source can be made.
    KRIntrusivePointer<CachedQuery> Create(int32_t a);

private:
    RefreshScheduler* m_scheduler;
    ICachedQuerySourceService* m_sources;
};
