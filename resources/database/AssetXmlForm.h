#pragma once

#include "platform/asset/AssetFile.h"

#include <string>

class KRUXMLElement;

// The XML authoring form of asset files. The root element "asset" holds one element per
// object, named by its kind, with an optional "id" by which other objects refer to it. A
// field that is not a record list is an attribute of the field's name: numbers as text, arrays
// as numbers between spaces, bytes as hexadecimal pairs, references as ids (between spaces for
// a list). A record list is a child element of the field's name whose child elements (of any
// name) are its records, laid out the same way; a parent index is a number or the "name" of an
// earlier record of the list. Absent fields keep their empty values. What the binary reader
// would refuse, an unknown attribute or element and a number that does not read whole are
// refused, with `error` saying where.
bool ReadAssetXml(const amv::asset::KindRegistry& registry, const KRUXMLElement& root,
                  amv::asset::AssetFile& out, std::string& error);
