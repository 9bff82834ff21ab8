#pragma once

#include "app/flow/SettingServices.h"
#include "core/strings/StringToken.h"
#include "messages/KRUListener.h"

#include <vector>

class EntityInstancePreparerFactory;
class IKRPropertyContainer;
class IMemoryReportSink;
class ISettingLoadCallback;
class ISettingResources;
class KRMessage;
class KRMessageManager;
class KRPropertyVector;

// Appends the package names of the list that names does not hold yet, in list order; elements
// that name no package are skipped.
void AppendPackageNames(const KRPropertyVector* list, std::vector<UnicodeStringToken>& names);
// "AddResourceBundle" for every name, and after the last "BlockUntilResourceBundleLoaded" asking
// for the notice message; queue, when given, steps the load queue once after each add but the
// last. Nothing is sent without names or messages.
void MountPackages(KRMessageManager* messages, const std::vector<UnicodeStringToken>& names,
                   const StringToken& notice, ISettingResources* queue);

// The packages of the setting being loaded: the setting's own "PackfileList" and those its
// stored entity instances name, each once, in the order first met. They are added through the
// resource messages, the load goes on when the last has loaded ("SettingBundleLoaded"), and
// they are removed when the setting is left.
class SettingBundleList final : public KRUListener, public ISettingBundleSet {
public:
    // None is owned; all outlive the list. familyMaker gives animal families' package groups
    // (null: instances count only their own); resources advances the load queue between two
    // packages; log, when given, tells each package asked for.
    SettingBundleList(KRMessageManager* messages, EntityInstancePreparerFactory* familyMaker,
                      ISettingResources* resources, IMemoryReportSink* log = nullptr);
    ~SettingBundleList() override;
    SettingBundleList(const SettingBundleList&) = delete;
    SettingBundleList& operator=(const SettingBundleList&) = delete;

    void CollectSettingBundles(const IKRPropertyContainer& setting);
    void CollectInstanceBundles(const IKRPropertyContainer& setting,
                                const KRPropertyVector* instances);
    // False, and nothing sent, without names.
    bool MountBundles();
    void UnmountBundles();

    // ISettingBundleSet.
    void SetLoadCallback(ISettingLoadCallback* callback) override { m_continuation = callback; }
    void RemoveAll() override { UnmountBundles(); }
    void Collect(const IKRPropertyContainer& setting, const KRPropertyVector* saved) override;
    bool AddAll() override { return MountBundles(); }

    void OnMessage(KRMessage* message) override;

    const std::vector<UnicodeStringToken>& GetNames() const { return m_names; }

private:
    // The list the instance's packages are read from; family keeps the family map alive.
    const KRPropertyVector* InstancePackageList(const IKRPropertyContainer& instance,
                                                const StringToken& category,
                                                KRIntrusivePointer<IKRPropertyContainer>& family);

    ISettingLoadCallback* m_continuation = nullptr;
    EntityInstancePreparerFactory* m_familyMaker;
    ISettingResources* m_resources;
    IMemoryReportSink* m_log;
    std::vector<UnicodeStringToken> m_names;
};
