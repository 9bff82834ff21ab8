#pragma once

class IKRStream;
class KRUXMLNode;

// Writes XML files as the game reads them back: the UTF-8 byte-order mark, then the node.
class XMLStreamWriter {
public:
    // False when the stream is not open or took fewer bytes than it was given (a full disk),
    // so that callers never take a cut file for a saved one.
    static bool Write(const KRUXMLNode& node, IKRStream& stream);
};
