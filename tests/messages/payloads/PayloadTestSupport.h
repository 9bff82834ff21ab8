#pragma once

#include "core/xml/KRUXMLDocument.h"
#include "core/xml/KRUXMLElement.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRUListener.h"
#include "properties/KRPropertyMap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

// Helpers of the payload tests. The message names are registered once for the whole program
// (PayloadTestSupport.cpp), as the start-up registers them, so the MsgType globals hold their
// real ids.
namespace payloadtest {

// The first element of a parsed text; the document lives as long as this object.
class ParsedElement {
public:
    explicit ParsedElement(const char* text) {
        EXPECT_TRUE(m_document.Parse(text)) << text;
        m_element = m_document.FirstElement();
        EXPECT_NE(m_element, nullptr) << text;
    }

    const KRUXMLElement& Get() const { return *m_element; }

private:
    KRUXMLDocument m_document;
    KRUXMLElement* m_element = nullptr;
};

// A property map held by count for the length of a test.
class MapHolder {
public:
    MapHolder() : m_map(new KRPropertyMap()) {}
    KRPropertyMap& operator*() const { return *m_map; }
    KRPropertyMap* Get() const { return m_map.Get(); }

private:
    KRIntrusivePointer<KRPropertyMap> m_map;
};

// A description map naming the message by "type".
inline void SetType(KRPropertyMap& map, const char* typeName) {
    KRPropertyMap::SetStringToken(map, StringToken("type"), StringToken(typeName));
}

// Records what it receives through a handler of the test's choosing; by default it only
// counts. Messages are borrowed, so the handler reads what it needs while it runs.
class RecordingListener final : public KRUListener {
public:
    explicit RecordingListener(KRMessageManager* manager) : KRUListener(manager) {}

    void OnMessage(KRMessage* message) override {
        typeIds.push_back(message->GetTypeId());
        if (handler) {
            handler(message);
        }
    }

    std::vector<int32_t> typeIds;
    std::function<void(KRMessage*)> handler;
};

} // namespace payloadtest
