/*
 * Adapters through which the Flash kit works with the game's own services. Each class but the last
 * implements one of the kit's interfaces: the kit calls in, and the adapter answers from the
 * resources, providers, tables, localizer, log or message service it was given. A movie's calls
 * into the game arrive at the external interface, while the listener at the end carries calls the
 * other way, from game messages to a movie's functions. Services are held as plain pointers, so
 * whoever builds the adapters must keep those services alive for longer.
 */
#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "messages/KRUListener.h"
#include "platform/flash/Hooks.h"
#include "platform/flash/Renderer.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class IGuiManager;
class IGuiResources;
class IImageProvider;
class IKRPropertyContainer;
class IMemoryReportSink;
class KRMessageFactory;
class KRURefCounted;
class KRUITextLocalizer;

class GUIImageCreator final : public amv::flash::ImageCreator {
public:
    GUIImageCreator(IGuiResources* resources, KRIntrusivePointer<KRURefCounted> placeholder,
                    std::u16string commonDirectory);
    // The name cut at its last ".".
    void RegisterCommonName(const std::u16string& name);
    amv::flash::ImageInfo* CreateImage(const amv::flash::ImageCreateRequest& request) override;
    // An exact, case-sensitive lookup that does no cutting of its own: the name must be passed in
    // the form the set stores, without its extension.
    bool IsCommonName(const std::u16string& name) const { return m_common.count(name) != 0; }

private:
    IGuiResources* m_resources;
    // Counted, so the placeholder texture stays alive as long as this object. It is null when the
    // host was built without a device.
    KRIntrusivePointer<KRURefCounted> m_placeholder;
    std::u16string m_commonDirectory;
    std::set<std::u16string> m_common;
};

class GUIFileOpener final : public amv::flash::FileOpener {
public:
    GUIFileOpener(IGuiResources* resources, GUIImageCreator* images,
                  std::u16string commonDirectory);
    // The caller owns the returned file.
    std::unique_ptr<amv::flash::File> OpenFile(const char* address) override;

private:
    IGuiResources* m_resources;
    // Borrowed: the host installs this same creator in the loader, so it must outlive the opener.
    GUIImageCreator* m_images;
    std::u16string m_commonDirectory;
};

class GUIImageLoader final : public amv::flash::ImageLoader {
public:
    void RegisterProvider(IImageProvider* provider);
    amv::flash::ImageInfo* LoadImage(const char* address) override;

private:
    std::vector<std::pair<StringToken, IImageProvider*>> m_providers; // sorted by token
};

class GUIURLBuilder final : public amv::flash::UrlBuilder {
public:
    GUIURLBuilder(std::u16string commonDirectory, const IKRPropertyContainer* commonConfig);
    std::string BuildUrl(const amv::flash::UrlLocation& location) override;

private:
    // Narrow, though the constructor takes UTF-16, because the addresses BuildUrl returns are
    // narrow too.
    std::string m_commonDirectory;
    std::vector<std::pair<StringToken, std::string>> m_table; // sorted by token
};

class GUITextTranslator final : public amv::flash::Translator {
public:
    explicit GUITextTranslator(KRUITextLocalizer* localizer) : m_localizer(localizer) {}
    bool Translate(const std::u16string& key, std::u16string& out) override;

private:
    KRUITextLocalizer* m_localizer;
};

// Each of the kit's log lines, cut to 1023 bytes, as a line of the game's log (none: dropped).
class GuiKitLog final : public amv::flash::Log {
public:
    // One more than the 1023 bytes kept of a line, which leaves room for a terminating zero.
    static constexpr size_t kLineBytes = 1024;
    explicit GuiKitLog(IMemoryReportSink* log) : m_log(log) {}
    void LogMessage(const char* line) override;

private:
    IMemoryReportSink* m_log;
};

// The six calls movies make into the game.
class GUIExternalInterfaceHandler final : public amv::flash::ExternalInterface {
public:
    GUIExternalInterfaceHandler(KRMessageManager* messages, IGuiManager* manager,
                                KRMessageFactory* factory)
        : m_messages(messages), m_manager(manager), m_factory(factory) {}
    void Callback(amv::flash::MovieView& view, const char* method, const amv::flash::Value* args,
                  uint32_t count, amv::flash::Value& result) override;

private:
    KRMessageManager* m_messages;
    IGuiManager* m_manager;
    KRMessageFactory* m_factory;
};

// "ForceGUIAction" and "ForceModalGUIAction": the game calls a movie's function by name.
class GUIForceActionListener final : public KRUListener {
public:
    GUIForceActionListener(KRMessageManager* messages, IGuiManager* manager);
    ~GUIForceActionListener() override;
    void OnMessage(KRMessage* message) override;

private:
    IGuiManager* m_manager;
};
