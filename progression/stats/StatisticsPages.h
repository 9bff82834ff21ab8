#pragma once

#include "app/services/PlayTime.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "properties/IKRPropertyContainer.h"
#include "ui/ScreenFeed.h"

#include <array>
#include <cstdint>
#include <memory>

class IDataSourceRegistry;
class IResourceRequester;
class ITaskCollection;
class KRString;
class UnlockRegistry;

// The value text of a statistics row.
class StatText {
public:
    virtual ~StatText() = default;
    virtual void Write(KRString& out) = 0;
};

// A counter of one data source as "%d"; 0 when the source's map lacks it, nothing written
// when the source has no map.
class IntPropertyText final : public StatText {
public:
    IntPropertyText(IDataSourceRegistry* sources, const StringToken& key, int32_t source)
        : m_sources(sources), m_key(key), m_source(source) {}
    void Write(KRString& out) override;

private:
    IDataSourceRegistry* m_sources;
    StringToken m_key;
    int32_t m_source;
};

// The whole game's play time, or the current setting's.
class PlayTimeText final : public StatText {
public:
    PlayTimeText(const PlayTimeTracker* tracker, bool total) : m_tracker(tracker), m_total(total) {}
    void Write(KRString& out) override;

private:
    const PlayTimeTracker* m_tracker;
    PlayTimeFormat m_format;
    bool m_total;
};

// How many tasks carry the tag, counted at the first write and kept.
class TaskCountText final : public StatText {
public:
    TaskCountText(const ITaskCollection* tasks, const StringToken& tag)
        : m_tasks(tasks), m_tag(tag) {}
    void Write(KRString& out) override;

private:
    const ITaskCollection* m_tasks;
    StringToken m_tag;
    int32_t m_count = -1;
};

class FractionText final : public StatText {
public:
    FractionText(std::unique_ptr<StatText> first, std::unique_ptr<StatText> second)
        : m_first(std::move(first)), m_second(std::move(second)) {}
    void Write(KRString& out) override;

private:
    std::unique_ptr<StatText> m_first;
    std::unique_ptr<StatText> m_second;
};

class FixedIntText final : public StatText {
public:
    explicit FixedIntText(int32_t value) : m_value(value) {}
    void Write(KRString& out) override;

private:
    int32_t m_value;
};

// A label and its value text, owned or borrowed.
class StatRow final : public IStatRow {
public:
    StatRow(const StringToken& label, std::unique_ptr<StatText> owned)
        : m_label(label), m_owned(std::move(owned)), m_text(m_owned.get()) {}
    StatRow(const StringToken& label, StatText* borrowed) : m_label(label), m_text(borrowed) {}

    const StringToken& GetLabel() const override { return m_label; }
    void WriteValue(KRString& out) const override;

private:
    StringToken m_label;
    std::unique_ptr<StatText> m_owned;
    StatText* m_text;
};

// Makes the row texts over the game's play time, data sources, tasks and unlocks.
class StatTextFactory {
public:
    StatTextFactory(const PlayTimeTracker* playTime, IDataSourceRegistry* sources,
                    const ITaskCollection* tasks, const UnlockRegistry* unlocks)
        : m_playTime(playTime), m_sources(sources), m_tasks(tasks), m_unlocks(unlocks) {}

    std::unique_ptr<StatText> PlayTime(bool total) const;
    std::unique_ptr<StatText> Counter(const char* key, int32_t source) const;
    std::unique_ptr<StatText> Counter(const StringToken& key, int32_t source) const;
    std::unique_ptr<StatText> TaskCount(const char* tag) const;
    // The unlock entries still locked now, as a fixed number.
    std::unique_ptr<StatText> LockedUnlocks() const;
    IDataSourceRegistry* GetSources() const { return m_sources; }

private:
    const PlayTimeTracker* m_playTime;
    IDataSourceRegistry* m_sources;
    const ITaskCollection* m_tasks;
    const UnlockRegistry* m_unlocks;
};

// A page of statistics: five fixed rows, then one per entry of its file's "StatList".
class StatPage : public IStatPage {
public:
    static constexpr int32_t kFixedRows = 5;

    explicit StatPage(const StatTextFactory& factory) : m_sources(factory.GetSources()) {}
    ~StatPage() override;

    void ForEachFixedRow(IStatRowVisitor& visitor) const override;
    void ForEachListedRow(IStatRowVisitor& visitor) const override;
    // The map that holds "StatList"; null when there is none.
    virtual KRIntrusivePointer<IKRPropertyContainer> GetStatSource() const = 0;

protected:
    std::array<std::unique_ptr<StatRow>, kFixedRows> m_fixed;

private:
    IDataSourceRegistry* m_sources;
};

// The player's totals over the whole game.
class ZooStatPage final : public StatPage {
public:
    ZooStatPage(const StatTextFactory& factory, IResourceRequester* resources);
    KRIntrusivePointer<IKRPropertyContainer> GetStatSource() const override { return m_file; }

private:
    KRIntrusivePointer<IKRPropertyContainer> m_file;
};

// The resource named under a key of the setting that is loaded.
class ICurrentSettingResource {
public:
    virtual ~ICurrentSettingResource() = default;
    virtual KRIntrusivePointer<IKRPropertyContainer>
    RequestSettingResource(const StringToken& key) = 0;
};

// The totals of the setting that is loaded; its rows file is asked for at every walk.
class ExhibitStatPage final : public StatPage {
public:
    ExhibitStatPage(const StatTextFactory& factory, ICurrentSettingResource* setting);
    KRIntrusivePointer<IKRPropertyContainer> GetStatSource() const override;

private:
    ICurrentSettingResource* m_setting;
};
