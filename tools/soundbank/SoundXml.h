#pragma once

// A small XML reader for the bank sources: elements, attributes, comments and the declaration,
// each element knowing its line, so that every error can name where it is.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace amv::tools::soundbank {

struct XmlElement {
    std::string name;
    uint32_t line = 0;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<std::unique_ptr<XmlElement>> children;

    // Null when absent.
    const std::string* Find(const char* attribute) const;
};

// False with "file:line: reason" in error.
bool ParseXml(const std::string& text, const std::string& fileName,
              std::unique_ptr<XmlElement>& root, std::string& error);

} // namespace amv::tools::soundbank
