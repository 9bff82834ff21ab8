/*
 * Prints a node into an already open stream, folding both write results into one.
 */
#include "core/xml/XMLStreamWriter.h"

#include "core/util/IKRStream.h"
#include "core/xml/KRUXMLNode.h"

bool XMLStreamWriter::Write(const KRUXMLNode& node, IKRStream& stream) {
    if (!stream.IsOpen()) {
        return false;
    }
    static constexpr unsigned char kByteOrderMark[3] = {0xEF, 0xBB, 0xBF};
    const bool markWritten = stream.Write(kByteOrderMark, 3) == 3;
    // Runs even after a short mark, so a false result can leave partial output.
    const bool nodeWritten = node.PrintTo(stream, 0);
    return markWritten && nodeWritten;
}
