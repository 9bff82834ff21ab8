/*
 * Joins the flash kit's callbacks to the game's resources, texts, log and messages. URLs of
 * configured common files are led to the common directory; opening a "common:" file also registers
 * its name with the image creator, which from then on looks for that library's images in the
 * common directory, so a library has to be opened before its images are created. Script calls find
 * their movie through its view and then post messages, read the movie's data or close it. In the
 * other direction, a listener turns two game messages into function calls on a movie.
 */
#include "ui/gfx/GuiHooks.h"

#include "core/memory/IMemoryReportSink.h"
#include "core/refs/KRURefCounted.h"
#include "core/xml/KRUXMLDocument.h"
#include "core/xml/KRUXMLElement.h"
#include "messages/KRGUIMessage.h"
#include "messages/KRMessageFactory.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "platform/flash/MovieView.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "resources/system/RawDataResource.h"
#include "ui/GUILayout.h"
#include "ui/GuiProperties.h"
#include "ui/GuiTypes.h"
#include "ui/IGuiManager.h"
#include "ui/KRUITextLocalizer.h"
#include "ui/gfx/GFxProgramFile.h"
#include "ui/gfx/GFxRALImageInfo.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

using amv::flash::Value;

namespace {

// Longest message a movie may send as XML.
constexpr size_t kMaxMessageXml = 64 * 1024;

// Only the last occurrence counts: "a_b_c" cut at '_' gives "a_b". A text without the character
// comes back whole.
std::u16string CutAtLast(const std::u16string& text, char16_t c) {
    const size_t at = text.rfind(c);
    return at == std::u16string::npos ? text : text.substr(0, at);
}

// A message from a movie's XML; null when the text is no element or names no message.
KRMessage* MessageFromXml(KRMessageFactory* factory, const std::string& xml) {
    // Parse takes a C string and would stop at an embedded zero, so a text that holds one is
    // refused instead of being read in part. A text of exactly 64 KiB still passes.
    if (factory == nullptr || xml.empty() || xml.size() > kMaxMessageXml ||
        xml.find('\0') != std::string::npos) {
        return nullptr;
    }
    KRUXMLDocument document;
    if (!document.Parse(xml.c_str())) {
        return nullptr;
    }
    const KRUXMLElement* element = document.FirstElement();
    return element != nullptr ? factory->CreateFromXML(*element) : nullptr;
}

// Takes both string kinds, narrowing wide text first. An empty string counts as no token, so
// callers can rely on a non-empty token after true; after false the output may already have been
// overwritten.
bool TokenFromValue(const Value& value, StringToken& out) {
    if (value.GetType() == Value::Type::String) {
        out = StringToken(value.GetString().c_str());
    } else if (value.GetType() == Value::Type::WideString) {
        out = StringToken(gui_props::Narrow(value.GetWide()).c_str());
    } else {
        return false;
    }
    return !out.IsEmpty();
}

// The type's text chooses which C++ type is looked up under the key. An unknown type name, or a
// lookup that finds nothing, falls through to the default Value at the end, the same one Callback
// starts its result with.
Value GameDataValue(const KRPropertyMap& data, const StringToken& key, const StringToken& type) {
    const std::string kind = type.CStr();
    if (kind == "bool") {
        if (const bool* v = KRPropertyMap::FindValue<bool>(data, key)) {
            return Value::Boolean(*v);
        }
    } else if (kind == "int") {
        if (const int32_t* v = KRPropertyMap::FindValue<int32_t>(data, key)) {
            return Value::Number(*v);
        }
    } else if (kind == "unsigned int") {
        if (const uint32_t* v = KRPropertyMap::FindValue<uint32_t>(data, key)) {
            return Value::Number(*v);
        }
    } else if (kind == "float") {
        if (const float* v = KRPropertyMap::FindValue<float>(data, key)) {
            return Value::Number(*v);
        }
    } else if (kind == "string") {
        std::u16string text;
        if (gui_props::WideOf(data.Find(key), text)) {
            return Value::WideString(text);
        }
    }
    return Value();
}

} // namespace

GUIImageCreator::GUIImageCreator(IGuiResources* resources,
                                 KRIntrusivePointer<KRURefCounted> placeholder,
                                 std::u16string commonDirectory)
    : m_resources(resources), m_placeholder(std::move(placeholder)),
      m_commonDirectory(std::move(commonDirectory)) {}

// Kept without the extension, because CreateImage asks with the part of an image's name before its
// last '_': "icons.swf" is kept as "icons", which is what "icons_I4.dds" is cut down to.
void GUIImageCreator::RegisterCommonName(const std::u16string& name) {
    m_common.insert(CutAtLast(name, u'.'));
}

amv::flash::ImageInfo* GUIImageCreator::CreateImage(const amv::flash::ImageCreateRequest& request) {
    // For "ui/icons_I4.dds" the address becomes "ui/icons_I4", the file name "icons_I4" and the
    // library "icons". If "icons" is a common name, the request goes to the common directory plus
    // "icons_I4" and the "ui/" is dropped; otherwise it goes to "ui/icons_I4".
    const std::u16string address = CutAtLast(gui_props::Widen(request.address.c_str()), u'.');
    const size_t slash = address.rfind(u'/');
    const std::u16string fileName =
        slash == std::u16string::npos ? address : address.substr(slash + 1);
    const std::u16string library = CutAtLast(fileName, u'_');
    // The two are joined without a separator, so the common directory must end with its own.
    const std::u16string path = IsCommonName(library) ? m_commonDirectory + fileName : address;
    KRIntrusivePointer<KRURefCounted> texture;
    if (m_resources != nullptr) {
        texture = m_resources->RequestTexture(path);
    }
    // With no resources, or when the request gives nothing, the placeholder stands in, so the kit
    // still gets an image info with the target size it asked for.
    if (texture == nullptr) {
        texture = m_placeholder;
    }
    // Only the low 16 bits of the target sizes pass: 0x10200 arrives as 0x200.
    return new GFxRALImageInfo(texture, request.targetWidth & 0xffffu,
                               request.targetHeight & 0xffffu);
}

GUIFileOpener::GUIFileOpener(IGuiResources* resources, GUIImageCreator* images,
                             std::u16string commonDirectory)
    : m_resources(resources), m_images(images), m_commonDirectory(std::move(commonDirectory)) {}

std::unique_ptr<amv::flash::File> GUIFileOpener::OpenFile(const char* address) {
    if (address == nullptr || m_resources == nullptr) {
        return nullptr;
    }
    std::u16string path = gui_props::Widen(address);
    static const std::u16string kCommon = u"common:";
    // The mark may stand anywhere in the address, for instance after a parent path, and all before
    // it is dropped: "ui/common:icons.swf" becomes the common directory plus "icons.swf".
    const size_t at = path.find(kCommon);
    if (at != std::u16string::npos) {
        const std::u16string rest = path.substr(at + kCommon.size());
        // Done before the file is requested, so the name stays registered even when the opening
        // fails.
        if (m_images != nullptr) {
            m_images->RegisterCommonName(rest);
        }
        path = m_commonDirectory + rest;
    }
    // The held reference keeps the resource alive while the file object is built around it. The
    // cast gives null both for a missing resource and for one of another type, and both cases go
    // on to the copy below. Either kind of file carries the address the kit asked for, not the
    // mapped path.
    KRIntrusivePointer<KRURefCounted> held = m_resources->RequestRawFile(path);
    if (auto* file = dynamic_cast<RawDataResource*>(held.Get())) {
        return std::make_unique<GFxProgramFile>(file, address);
    }
    // Sources without resources hand out a copy.
    std::vector<uint8_t> bytes;
    if (!m_resources->RequestRaw(path, bytes)) {
        return nullptr;
    }
    return std::make_unique<amv::flash::MemoryFile>(address, std::move(bytes));
}

// Keeps the list sorted by name, which the binary search in LoadImage depends on. A second
// provider of the same name takes the place of the first.
void GUIImageLoader::RegisterProvider(IImageProvider* provider) {
    if (provider == nullptr) {
        return;
    }
    const StringToken& name = provider->GetName();
    auto it =
        std::lower_bound(m_providers.begin(), m_providers.end(), name,
                         [](const auto& entry, const StringToken& n) { return entry.first < n; });
    if (it != m_providers.end() && it->first == name) {
        it->second = provider;
    } else {
        m_providers.insert(it, {name, provider});
    }
}

amv::flash::ImageInfo* GUIImageLoader::LoadImage(const char* address) {
    if (address == nullptr || address[0] == 0) {
        return nullptr;
    }
    std::vector<std::string> parts;
    std::string part;
    for (const char* c = address;; ++c) {
        if (*c == '/' || *c == 0) {
            if (!part.empty()) {
                parts.push_back(part);
            }
            part.clear();
            if (*c == 0) {
                break;
            }
        } else {
            part.push_back(*c);
        }
    }
    if (parts.size() < 2 || parts[0] != "img:") {
        return nullptr;
    }
    const StringToken name(parts[1].c_str());
    const auto it =
        std::lower_bound(m_providers.begin(), m_providers.end(), name,
                         [](const auto& entry, const StringToken& n) { return entry.first < n; });
    if (it == m_providers.end() || it->first != name) {
        return nullptr;
    }
    // The provider gets the whole list, with "img:" and its own name still at the front, so what
    // it has to look up starts at index 2.
    KRIntrusivePointer<KRURefCounted> texture = it->second->GetTexture(parts);
    // There is no placeholder on this path, unlike in CreateImage: the caller gets null when the
    // provider has no texture.
    if (texture == nullptr) {
        return nullptr;
    }
    return new GFxRALImageInfo(texture, 0, 0);
}

GUIURLBuilder::GUIURLBuilder(std::u16string commonDirectory,
                             const IKRPropertyContainer* commonConfig)
    : m_commonDirectory(gui_props::Narrow(commonDirectory)) {
    if (commonConfig == nullptr) {
        return;
    }
    KRIntrusivePointer<KRPropertyVector> list =
        gui_props::GetVector(*commonConfig, "GUICommonResourceMapList");
    if (list == nullptr) {
        return;
    }
    // Entries that are no map or have no name are skipped, and the rest of the list is still read.
    for (int32_t i = 0; i < list->Count(); ++i) {
        const IKRPropertyContainer* entry = gui_props::MapOf(list->HolderAt(i));
        if (entry == nullptr) {
            continue;
        }
        const StringToken name = gui_props::GetToken(*entry, "GUICommonResourceName");
        if (name.IsEmpty()) {
            continue;
        }
        std::string url;
        gui_props::GetNarrow(*entry, "GUICommonResourceRelativeURL", url);
        // The table stays sorted by name for the search in BuildUrl. When a name comes twice in
        // the list, the later URL wins.
        auto it = std::lower_bound(m_table.begin(), m_table.end(), name,
                                   [](const auto& e, const StringToken& n) { return e.first < n; });
        if (it != m_table.end() && it->first == name) {
            it->second = url;
        } else {
            m_table.insert(it, {name, url});
        }
    }
}

// The table is searched with the file name without its extension, but the URL keeps it. With an
// entry "icons" whose URL is "shared/", the file "icons.swf" becomes the common directory,
// "shared/" and "icons.swf". The pieces are joined as they are, so directory, URL and parent path
// must bring their own separators.
std::string GUIURLBuilder::BuildUrl(const amv::flash::UrlLocation& location) {
    const size_t dot = location.fileName.rfind('.');
    const StringToken name(
        (dot == std::string::npos ? location.fileName : location.fileName.substr(0, dot)).c_str());
    const auto it =
        std::lower_bound(m_table.begin(), m_table.end(), name,
                         [](const auto& e, const StringToken& n) { return e.first < n; });
    if (it != m_table.end() && it->first == name) {
        return m_commonDirectory + it->second + location.fileName;
    }
    if (!location.parentPath.empty()) {
        return location.parentPath + location.fileName;
    }
    return location.fileName;
}

bool GUITextTranslator::Translate(const std::u16string& key, std::u16string& out) {
    if (m_localizer == nullptr) {
        return false;
    }
    // The kit's texts are at most 1024 characters long as they reach the translator.
    const std::u16string text = key.substr(0, 1024);
    // A longer key is thus looked up by its first 1024 characters alone.
    return m_localizer->Translate(text, out);
}

void GuiKitLog::LogMessage(const char* line) {
    if (m_log == nullptr) {
        return;
    }
    // A longer line is cut to kLineBytes - 1 characters plus the terminating zero. The text goes
    // through "%s" so that percent signs in it are not read as formats; a null line is logged as
    // an empty one.
    char buffer[kLineBytes];
    std::snprintf(buffer, sizeof(buffer), "%s", line != nullptr ? line : "");
    m_log->Write(buffer);
    m_log->EndLine();
}

void GUIExternalInterfaceHandler::Callback(amv::flash::MovieView& view, const char* method,
                                           const Value* args, uint32_t count, Value& result) {
    // Cleared first, so that the early returns below leave the script an empty value; only
    // getGameData sets another.
    result = Value();
    if (method == nullptr || m_manager == nullptr) {
        return;
    }
    GUILayout* movie = m_manager->FindMovieByView(&view);
    if (movie == nullptr) {
        return;
    }
    const std::string name = method;
    // A script's text that is not plain ASCII (a name the player typed) crosses as a wide
    // string: the message is the same XML, in UTF-8.
    const bool firstIsString = count >= 1 && (args[0].GetType() == Value::Type::String ||
                                              args[0].GetType() == Value::Type::WideString);
    std::string first;
    if (firstIsString) {
        first = args[0].GetType() == Value::Type::WideString
                    ? amv::flash::WideToUtf8(args[0].GetWide())
                    : args[0].GetString();
    }
    // A movie posts a bounded number of messages a frame, however its script loops.
    const bool posts = name == "sendGameMessage" || name == "SendGameMessageWithPropertyData" ||
                       name == "sendDirectedGameMessage" || name == "sendCloseMeRequest";
    // Asked before the XML is parsed, so text that then yields no message is counted as well. The
    // size is in UTF-8 bytes, and 0 when the first argument is no text. closeMe and getGameData
    // post nothing and do not ask.
    if (posts && !view.TakeMessageAllowance(first.size())) {
        return;
    }
    if (name == "sendGameMessage") {
        if (!firstIsString || m_messages == nullptr) {
            return;
        }
        KRIntrusivePointer<KRMessage> message(MessageFromXml(m_factory, first));
        if (message) {
            m_messages->Post(message.Get());
        }
    } else if (name == "SendGameMessageWithPropertyData") {
        // The second argument must be present but is not read; the properties come from the
        // movie's own data.
        if (count < 2 || !firstIsString || m_messages == nullptr) {
            return;
        }
        KRIntrusivePointer<KRMessage> message(MessageFromXml(m_factory, first));
        if (!message) {
            return;
        }
        // The type check makes the static_cast below valid. Other kinds of message, and messages
        // of a movie without data, are posted as the XML gave them.
        if (message->IsPropertyMapMessage() && movie->GetData() != nullptr) {
            KRPropertyMap* payload =
                static_cast<KRPropertyMapMessage*>(message.Get())->GetPayload();
            const KRPropertyMap& data = *movie->GetData();
            for (int32_t i = 0; payload != nullptr && i < data.Count(); ++i) {
                // The payload gets a clone and not the movie's own holder, which stays with the
                // movie's data. An entry that cannot be cloned is left out and the message still
                // goes.
                if (KRPropertyValueRef* copy =
                        KRPropertyValueRef::Clone(data.Entries()[i].holder)) {
                    payload->Set(data.Entries()[i].key, copy);
                }
            }
        }
        m_messages->Post(message.Get());
    } else if (name == "sendDirectedGameMessage") {
        if (count < 2 || !firstIsString || args[1].GetType() != Value::Type::Number ||
            m_messages == nullptr) {
            return;
        }
        // A target that is no 32-bit number sends nothing.
        const double target = std::trunc(args[1].GetNumber());
        // Checked before the cast, since converting an out-of-range double to int32_t is
        // undefined. Truncation comes first, so 2147483647.9 still passes as 2147483647 while
        // 2147483648 is refused; NaN and infinity fail isfinite.
        if (!std::isfinite(target) || target < -2147483648.0 || target > 2147483647.0) {
            return;
        }
        KRIntrusivePointer<KRMessage> message(MessageFromXml(m_factory, first));
        if (message) {
            m_messages->SendToTarget(static_cast<int32_t>(target), message.Get());
        }
    } else if (name == "getGameData") {
        StringToken key, type;
        if (count < 2 || movie->GetData() == nullptr || !TokenFromValue(args[0], key) ||
            !TokenFromValue(args[1], type)) {
            return;
        }
        result = GameDataValue(*movie->GetData(), key, type);
    } else if (name == "closeMe") {
        // Acts on the layout directly, within the script's call, whereas sendCloseMeRequest only
        // posts a message that carries the movie's name.
        movie->ConfirmClose();
    } else if (name == "sendCloseMeRequest") {
        if (m_factory == nullptr || m_messages == nullptr) {
            return;
        }
        KRIntrusivePointer<KRMessage> message(m_factory->Create(MsgType::CloseGUI));
        // The cast covers both a factory that made nothing and a message of another class; nothing
        // is posted then. The intrusive pointer holds the message while the bare one is used.
        if (auto* gui = dynamic_cast<KRGUIMessage*>(message.Get())) {
            gui->SetGUIName(movie->GetName());
            m_messages->Post(gui);
        }
    }
}

GUIForceActionListener::GUIForceActionListener(KRMessageManager* messages, IGuiManager* manager)
    : KRUListener(messages), m_manager(manager) {
    if (messages != nullptr) {
        messages->Subscribe(MsgType::ForceGUIAction, this);
        messages->Subscribe(MsgType::ForceModalGUIAction, this);
    }
}

GUIForceActionListener::~GUIForceActionListener() {
    // Mirrors the constructor: a message type subscribed there must be unsubscribed here too, or
    // the manager could be left with a pointer to a destroyed listener.
    if (KRMessageManager* messages = GetManager()) {
        messages->Unsubscribe(MsgType::ForceGUIAction, this);
        messages->Unsubscribe(MsgType::ForceModalGUIAction, this);
    }
}

// The message type decides how the movie is found: ForceGUIAction by the "GUIName" in the payload,
// ForceModalGUIAction by taking the top modal one. Another type leaves the movie null, and nothing
// is called.
void GUIForceActionListener::OnMessage(KRMessage* message) {
    if (message == nullptr || !message->IsPropertyMapMessage() || m_manager == nullptr) {
        return;
    }
    const KRPropertyMap* payload = static_cast<KRPropertyMapMessage*>(message)->GetPayload();
    if (payload == nullptr) {
        return;
    }
    GUILayout* movie = nullptr;
    if (message->GetTypeId() == MsgType::ForceGUIAction) {
        movie = m_manager->FindMovie(gui_props::GetToken(*payload, "GUIName"));
    } else if (message->GetTypeId() == MsgType::ForceModalGUIAction) {
        movie = m_manager->GetTopModal();
    }
    static const StringToken kAction("GUIActionToForce");
    if (movie == nullptr || !gui_props::HasKey(*payload, kAction)) {
        return;
    }
    // Files give the function's name as text; the game's senders write a token.
    std::string name;
    gui_props::GetNarrow(*payload, "GUIActionToForce", name);
    const StringToken action(name.c_str());
    // The parameters are optional: without such a vector the function is invoked with null. The
    // local pointer keeps the vector alive during the call.
    KRIntrusivePointer<KRPropertyVector> params =
        gui_props::GetVector(*payload, "GUIActionToForceParameters");
    movie->InvokeToken(action, params.Get());
}
