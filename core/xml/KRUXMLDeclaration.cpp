/*
 * Builds, copies and prints the "<?xml ... ?>" node, whose three attributes are members rather
 * than entries in a list. The constructor gives them their fixed names, so parsing and cloning
 * only have to deal with values. Reading the text is left to XMLReader::ReadDeclaration.
 */
#include "core/xml/KRUXMLDeclaration.h"

#include "core/strings/KRString.h"
#include "core/xml/XMLNodePools.h"
#include "core/xml/XMLPrintSink.h"
#include "core/xml/XMLReader.h"
#include "core/xml/XMLTextArena.h"

namespace {

const StringToken& VersionName() {
    // Built on the first call and then shared by all declarations, so no token is made during
    // static initialisation.
    static const StringToken name("version");
    return name;
}

const StringToken& EncodingName() {
    static const StringToken name("encoding");
    return name;
}

const StringToken& StandaloneName() {
    static const StringToken name("standalone");
    return name;
}

void PrintPart(XMLPrintSink& sink, const KRUXMLAttribute& attribute) {
    // A part without a value is left out. Each printed part ends in a space, so a version of 1.0
    // alone gives <?xml version="1.0" ?>.
    if (attribute.GetValue().IsEmpty()) {
        return;
    }
    const KRString& name = attribute.GetName().GetString();
    const KRString& value = attribute.GetValue().GetString();
    sink.Write(name.CStr(), name.GetLength());
    sink.Write("=\"", 2);
    sink.Write(value.CStr(), value.GetLength());
    sink.Write("\" ", 2);
}

} // namespace

KRUXMLDeclaration::KRUXMLDeclaration()
    : KRUXMLNode(kDeclaration), m_version(VersionName()), m_encoding(EncodingName()),
      m_standalone(StandaloneName()) {}

KRUXMLDeclaration* KRUXMLDeclaration::Create() {
    XMLNodePools* origin = nullptr;
    void* block =
        XMLTextArena::AllocateNode(XMLPoolKind::Declaration, sizeof(KRUXMLDeclaration), origin);
    if (block == nullptr) {
        return nullptr;
    }
    auto* node = new (block) KRUXMLDeclaration();
    // The inline attributes are not made by their own Create and have no origin, so the node has
    // to report their references itself.
    node->m_origin = origin;
    // Its attributes hold their names as tokens.
    node->NoteHeld();
    return node;
}

KRUXMLNode* KRUXMLDeclaration::Clone() const {
    KRUXMLDeclaration* clone = Create();
    if (clone != nullptr) {
        CopyTo(*clone);
        // GetValue makes a token of a value still held as text, so the clone never points into the
        // text of the source's document.
        clone->m_version.SetValue(m_version.GetValue());
        clone->m_encoding.SetValue(m_encoding.GetValue());
        clone->m_standalone.SetValue(m_standalone.GetValue());
    }
    return clone;
}

const char* KRUXMLDeclaration::Parse(const char* position, uint32_t /*depth*/) {
    return XMLReader::ReadDeclaration(*this, position);
}

void KRUXMLDeclaration::PrintNode(XMLPrintSink& sink, uint32_t /*depth*/) const {
    sink.Write("<?xml ", 6);
    PrintPart(sink, m_version);
    PrintPart(sink, m_encoding);
    PrintPart(sink, m_standalone);
    sink.Write("?>", 2);
}
