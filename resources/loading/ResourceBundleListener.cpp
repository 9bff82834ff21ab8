/*
 * Turns bundle messages into calls on the load queue. OnMessage passes block requests straight on,
 * while add and remove requests count only when the settings say packages are used. An added name
 * is checked, then looked up in the SKU folders, first without and then with the locale suffix,
 * and the first existing file goes to the queue; otherwise one log line lists the places. Names,
 * SKUs and the locale come from outside and become parts of a path, so each must pass IsPlainName
 * before a file is looked for.
 */
#include "resources/loading/ResourceBundleListener.h"

#include "core/memory/IMemoryReportSink.h"
#include "core/platform/FileServiceCodes.h"
#include "core/platform/FileServiceRegistries.h"
#include "core/platform/IFileQuery.h"
#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/PropertyPayloadAccess.h"
#include "resources/loading/IResourceBundleSettings.h"
#include "resources/loading/ResourceLoadQueue.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

KRString Narrow(const char16_t* text) {
    KRString narrow;
    narrow.AssignWide(text);
    return narrow;
}

// The wide name a bundle message carries.
bool BundleName(const KRMessage& message, KRUnicodeString& name) {
    const auto* named = dynamic_cast<const UnicodeStringTokenMessage*>(&message);
    // A message of another class is left alone: OnMessage then neither adds nor removes a bundle.
    if (named == nullptr) {
        return false;
    }
    name = KRUnicodeString(named->GetValue().CStr());
    return true;
}

} // namespace

ResourceBundleListener::ResourceBundleListener(KRMessageManager* manager,
                                               IResourceBundleQueue& queue,
                                               const IResourceBundleSettings& settings,
                                               IMemoryReportSink* log)
    : KRUListener(manager), m_queue(queue), m_settings(settings), m_log(log),
      m_addId(MsgType::AddResourceBundle), m_removeId(MsgType::RemoveResourceBundle),
      m_blockId(MsgType::BlockUntilResourceBundleLoaded) {
    // Ids are 0 until their module is registered.
    if (manager != nullptr && m_addId != 0 && m_removeId != 0 && m_blockId != 0) {
        // It is all three subscriptions or none, and they are made only here, so the message types
        // must be registered before the listener is constructed.
        manager->Subscribe(m_addId, this);
        manager->Subscribe(m_blockId, this);
        manager->Subscribe(m_removeId, this);
    }
}

void ResourceBundleListener::Log(const char* text) const {
    if (m_log != nullptr) {
        m_log->Write(text);
    }
}

// Accepts "a.pak" and "...", refuses "", ".", "..", "a/b", "a\b" and "c:a". Both slashes are
// refused whatever the platform, and the colon because it can name a drive. The dot tests read a
// character only after the one before it proved not to be the end.
bool ResourceBundleListener::IsPlainName(const char16_t* text) {
    if (text == nullptr || text[0] == 0) {
        return false;
    }
    if ((text[0] == u'.' && text[1] == 0) || (text[0] == u'.' && text[1] == u'.' && text[2] == 0)) {
        return false;
    }
    for (const char16_t* c = text; *c != 0; ++c) {
        if (*c == u'/' || *c == u'\\' || *c == u':') {
            return false;
        }
    }
    return true;
}

void ResourceBundleListener::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    // Handled ahead of the precache mode test, so block requests reach the queue even when
    // packages are not used; whoever sent one may be waiting for the message it describes.
    if (type == m_blockId) {
        const auto* request = dynamic_cast<const KRPropertyMapMessage*>(message);
        const KRPropertyMap* payload = request != nullptr ? request->GetPayload() : nullptr;
        if (payload == nullptr) {
            return;
        }
        // The name comes as a token or as a plain wide string, depending on who sent it.
        UnicodeStringToken name;
        const KRPropertyValue* value = payload->Find(StringToken("ResourceName"))->GetValue();
        if (const auto* token = PayloadAs<UnicodeStringTokenPropertyValue>(value)) {
            name = *token;
        } else if (const auto* text = PayloadAs<UnicodeStringValue>(value)) {
            name = UnicodeStringToken(*text);
        }
        const auto* time = PayloadAs<FloatPropertyValue>(
            payload->Find(StringToken("MinimumBlockingTime"))->GetValue());
        // Without a float time in the payload the request asks for no minimum wait.
        const float seconds = time != nullptr ? *time : 0.0f;
        KRIntrusivePointer<IKRPropertyContainer> description;
        payload->GetMapOr(description, StringToken("MessageDescription"),
                          KRIntrusivePointer<IKRPropertyContainer>());
        m_queue.BlockUntilLoaded(name, description, seconds);
        return;
    }
    if (m_settings.GetPrecacheMode() == 0) {
        return;
    }
    KRUnicodeString name;
    // The type is tested first, so the message is cast only for the two types that carry a name.
    if (type == m_addId && BundleName(*message, name)) {
        Add(name);
    } else if (type == m_removeId && BundleName(*message, name)) {
        m_queue.RemoveBundle(name);
    }
}

void ResourceBundleListener::Add(const KRUnicodeString& name) {
    if (!IsPlainName(name.CStr())) {
        // Joined to the packages folder, such a name could open any file as a package.
        KRString text("Resource bundle name refused (not a plain file name): ");
        text.Append(Narrow(name.CStr()));
        text.AppendChars("\n");
        Log(text.CStr());
        return;
    }
    if (!m_skusChecked) {
        // The list is the start-up file's and stays as it is: each refusal is said once.
        m_skusChecked = true;
        // Only reports: refused SKUs stay in the settings' list, so FindBundleFile and LogNotFound
        // each skip them again.
        for (const KRUnicodeString& sku : m_settings.GetSKUs()) {
            if (!IsPlainName(sku.CStr())) {
                // SKU names come from the start-up configuration and become folder names.
                KRString text("Resource bundle SKU folder refused (not a plain folder name): ");
                text.Append(Narrow(sku.CStr()));
                text.AppendChars("\n");
                Log(text.CStr());
            }
        }
    }
    const KRUnicodeString& folder = m_settings.GetPackfilesFolder();
    KRUnicodeString path;
    // Every SKU is tried without the locale before any is tried with it. For folder "packs/", SKUs
    // A and B, locale "en" and name "x" the order is packs/A/x, packs/B/x, packs/A_en/x,
    // packs/B_en/x, and the first that exists wins. The second search does not run when the first
    // succeeds, so path keeps its result.
    if (FindBundleFile(path, folder, name, false) || FindBundleFile(path, folder, name, true)) {
        m_queue.AddBundle(name, path);
        return;
    }
    LogNotFound(folder, name);
}

void ResourceBundleListener::LogNotFound(const KRUnicodeString& folder,
                                         const KRUnicodeString& name) const {
    const KRString narrowFolder = Narrow(folder.CStr());
    const KRString narrowName = Narrow(name.CStr());
    const KRString locale(m_settings.GetLocale().CStr());
    std::vector<KRString> skus;
    for (const KRUnicodeString& sku : m_settings.GetSKUs()) {
        if (IsPlainName(sku.CStr())) {
            skus.push_back(Narrow(sku.CStr()));
        }
    }
    // Strings grow to fit each append exactly, so the whole line is sized before it is built.
    const char* const head = "Resource bundle not found: ";
    uint64_t length = std::strlen(head) + narrowName.GetLength() + std::strlen(" (tried)\n");
    for (const KRString& sku : skus) {
        // The 2 is the space before a place and the slash before the name. Each SKU is written
        // twice, once with "_" and the locale added. Folder "p/", SKU "A", name "x" and locale
        // "en" give 6 for " p/A/x" and 9 for " p/A_en/x", which is the 2 * 6 + 1 + 2 added here.
        const uint64_t each =
            2 + narrowFolder.GetLength() + sku.GetLength() + narrowName.GetLength();
        length += 2 * each + 1 + locale.GetLength();
    }
    KRString text;
    text.Reserve(static_cast<uint32_t>(std::min<uint64_t>(length, UINT32_MAX - 1)), false);
    text.AppendChars(head);
    text.Append(narrowName);
    text.AppendChars(" (tried");
    // Must append the same pieces that were counted above, or the reserved size no longer fits the
    // line.
    for (bool useLocale : {false, true}) {
        for (const KRString& sku : skus) {
            text.AppendChars(" ");
            text.Append(narrowFolder);
            text.Append(sku);
            if (useLocale) {
                text.AppendChars("_");
                text.Append(locale);
            }
            text.AppendChars("/");
            text.Append(narrowName);
        }
    }
    text.AppendChars(")\n");
    Log(text.CStr());
}

// The name is checked here as well as in Add, because this method can be called directly. On
// false, out may hold the last path tried, so it means something only when the result is true.
bool ResourceBundleListener::FindBundleFile(KRUnicodeString& out, const KRUnicodeString& folder,
                                            const KRUnicodeString& name, bool useLocale) const {
    if (!IsPlainName(name.CStr())) {
        return false;
    }
    KRUnicodeString locale;
    if (useLocale) {
        locale.AssignNarrow(m_settings.GetLocale().CStr());
        // An empty locale is refused too, which ends the search before a folder such as "A_" is
        // tried.
        if (!IsPlainName(locale.CStr())) {
            return false;
        }
    }
    IFileQuery* query = GetFileQuery(0);
    if (query == nullptr) {
        return false;
    }
    for (const KRUnicodeString& sku : m_settings.GetSKUs()) {
        if (!IsPlainName(sku.CStr())) {
            continue;
        }
        // Starts again from the folder for each SKU, discarding the path tried before. No
        // separator is put between folder and SKU, so the folder has to bring its own: "packs/"
        // and "A" give "packs/A/x".
        out = folder;
        out.Append(sku);
        if (useLocale) {
            out.AppendChars(u"_");
            out.Append(locale);
        }
        out.AppendChars(u"/");
        out.Append(name);
        bool exists = false;
        // A query that fails counts as a missing file, and the search goes on with the next SKU.
        if (query->Exists(out.CStr(), exists) == kFileStatusSuccess && exists) {
            return true;
        }
    }
    return false;
}
