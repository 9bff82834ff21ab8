#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// Input records kept for the whole run; each starts zeroed and is owned by the list.
class RecordList {
public:
    struct Record {
        uint32_t words[4] = {};
    };

    Record* AddRecord() {
        m_records.push_back(std::make_unique<Record>());
        return m_records.back().get();
    }
    int32_t Count() const { return static_cast<int32_t>(m_records.size()); }

private:
    std::vector<std::unique_ptr<Record>> m_records;
};
