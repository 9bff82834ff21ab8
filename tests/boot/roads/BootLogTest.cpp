// Every object the game runs on is the real one: from program entry to the loaded park, the
// debug log names no step, service or part as standing in for one.
#include "SampleGameTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class BootLogRoad : public SampleGameSuite {};

TEST_F(BootLogRoad, NoLineOfTheBootAndTheParkLoadIsAStandIn) {
    const std::string mark = "(stand-in)";
    std::vector<std::string> standIns;
    for (const std::string& line : GameLog().lines) {
        if (line.size() >= mark.size() &&
            line.compare(line.size() - mark.size(), mark.size(), mark) == 0) {
            standIns.push_back(line);
        }
    }
    std::string listed;
    for (const std::string& line : standIns) {
        listed += "\n  " + line;
    }
    EXPECT_TRUE(standIns.empty()) << standIns.size() << " stand-ins:" << listed;
}

} // namespace
