#pragma once

#include "platform/sound/BankReader.h"

#include <cstdint>
#include <string>
#include <vector>

namespace amv::tools::soundbank {

// The bank file for the content: every non-empty table as a section, in a fixed order.
std::vector<uint8_t> WriteBank(const sound::BankData& bank);

// Reads a bank source (XML) and builds its bank; media files are named relative to mediaFolder.
// False with "file:line: reason" in error, and out is then empty.
bool BuildBank(const std::string& xml, const std::string& fileName, const std::string& mediaFolder,
               std::vector<uint8_t>& out, std::string& error);
bool BuildBankFile(const std::string& path, const std::string& mediaFolder,
                   std::vector<uint8_t>& out, std::string& error);

} // namespace amv::tools::soundbank
