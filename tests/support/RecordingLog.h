#pragma once

#include "core/memory/IMemoryReportSink.h"

#include <string>
#include <vector>

// A log that keeps each finished line, so that tests read what a run wrote.
class RecordingLog final : public IMemoryReportSink {
public:
    void Write(const char* text) override { m_line += text; }
    void EndLine() override {
        lines.push_back(m_line);
        m_line.clear();
    }
    // The lines that start with prefix, the prefix taken off.
    std::vector<std::string> With(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& line : lines) {
            if (line.rfind(prefix, 0) == 0) {
                out.push_back(line.substr(prefix.size()));
            }
        }
        return out;
    }
    // The step numbers of the lines that start with prefix, in order.
    std::vector<int> Steps(const std::string& prefix) const {
        std::vector<int> out;
        for (const std::string& rest : With(prefix)) {
            out.push_back(std::stoi(rest));
        }
        return out;
    }
    std::vector<std::string> lines;

private:
    std::string m_line;
};
