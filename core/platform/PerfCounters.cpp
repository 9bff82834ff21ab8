/*
 * Publishes named counters so that other programs of the same user can find and chart them.
 * Definitions gather in a table, and installing writes their names, indexes and scales into the
 * key store, maps a shared block and points every entry's slot into it. Removal undoes this in
 * reverse: slots first, then the block, then the registration. Both paths share the process-wide
 * mapping and installed name, and hold the store's lock from load to save. The process memory
 * figures, read from /proc/self, stand apart from this.
 */
#include "core/platform/PerfCounters.h"

#include "core/util/DebugVariableTable.h"
#include "platform/os/KeyStore.h"
#include "platform/os/SharedMemory.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <limits.h>
#include <unistd.h>

const char* const kPerfLibKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\PerfLib";
// Our own readers look at the English lists, whatever the desktop's language.
const char* const kPerfLibLanguageKey =
    "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\PerfLib\\009";

namespace {

constexpr char kServicesKey[] = "SYSTEM\\CurrentControlSet\\Services\\";

// One block of counters per process, as the readers find one mapping per application.
amv::os::SharedMemory g_memory;
// Empty while nothing is installed. It is set only after both the block and the store are in
// place, so removal never starts from a half-made installation.
std::string g_installedName;

// The prefix already ends in a backslash, so the name follows directly. It goes in as given,
// without the escaping that the shared memory's name gets.
std::string ServiceRootKey(const std::string& application) {
    return kServicesKey + application;
}

std::string PerformanceKey(const std::string& application) {
    return ServiceRootKey(application) + "\\Performance";
}

// Writes null through each slot, into the variables of whoever defined the counters, so that none
// of them still points into the mapping once it closes.
void ClearSlots(PerfCounterTable& table) {
    for (uint32_t i = 0; i < table.count; ++i) {
        if (table.entries[i].valueSlot != nullptr) {
            *table.entries[i].valueSlot = nullptr;
        }
    }
}

// Index texts are the even items of a list; each is followed by its text.
size_t FindPair(const std::vector<std::string>& list, uint32_t index) {
    // The lists hold indexes as decimal text, so the number is turned into text once and compared
    // as such.
    const std::string wanted = std::to_string(index);
    // Steps over the texts, so a counter that happens to be named "4" is not taken for index 4.
    for (size_t i = 0; i < list.size(); i += 2) {
        if (list[i] == wanted) {
            return i;
        }
    }
    // The list's size means not found, which callers must test before using the position.
    return list.size();
}

// Cuts the block from the pair of first up to, not including, the pair that follows the block.
void RemoveBlock(std::vector<std::string>& list, uint32_t first, uint32_t next) {
    const size_t from = FindPair(list, first);
    if (from == list.size()) {
        return;
    }
    const size_t to = FindPair(list, next);
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(from),
               to > from ? list.begin() + static_cast<std::ptrdiff_t>(to) : list.end());
}

// Takes the application's block out of the lists and its keys out of the store; the last
// indexes go down only when its block was the last one.
void RemoveRegistration(amv::os::KeyStore& store, const std::string& application) {
    const std::string performance = PerformanceKey(application);
    if (store.HasKey(performance)) {
        uint32_t firstCounter = 0;
        uint32_t firstHelp = 0;
        uint32_t count = 0;
        store.GetNumber(performance, "First Counter", firstCounter);
        store.GetNumber(performance, "First Help", firstHelp);
        store.GetNumber(performance, "Num Counters", count);
        // Indexes go up by 2, and the application's own pair comes before its counters. With a
        // first counter of 2 and 3 counters, the last index is 2 + 2 * 3 = 8, and a block
        // registered next would start at 10.
        const uint32_t counterEnd = firstCounter + 2 * count;
        const uint32_t helpEnd = firstHelp + 2 * count;

        std::vector<std::string> counters;
        std::vector<std::string> helps;
        store.GetTextList(kPerfLibLanguageKey, "Counter", counters);
        store.GetTextList(kPerfLibLanguageKey, "Help", helps);
        RemoveBlock(counters, firstCounter, counterEnd + 2);
        RemoveBlock(helps, firstHelp, helpEnd + 2);
        store.SetTextList(kPerfLibLanguageKey, "Counter", counters);
        store.SetTextList(kPerfLibLanguageKey, "Help", helps);

        uint32_t lastCounter = 0;
        uint32_t lastHelp = 0;
        // Following the same example, a last index of 8 goes back to 0, so the next installation
        // starts at 2 again. The test for at least 2 keeps the unsigned subtraction from wrapping.
        if (store.GetNumber(kPerfLibKey, "Last Counter", lastCounter) &&
            lastCounter == counterEnd && firstCounter >= 2) {
            store.SetNumber(kPerfLibKey, "Last Counter", firstCounter - 2);
        }
        if (store.GetNumber(kPerfLibKey, "Last Help", lastHelp) && lastHelp == helpEnd &&
            firstHelp >= 2) {
            store.SetNumber(kPerfLibKey, "Last Help", firstHelp - 2);
        }
    }
    // Runs even without a Performance key, so a bare service key goes too.
    store.DeleteKeyTree(ServiceRootKey(application));
}

// Gives up this process's block: the slots, the memory and the registration.
bool RemoveInstalled(PerfCounterTable& table) {
    // The slots must be cleared before the mapping closes, since they point into it.
    ClearSlots(table);
    g_memory.Close(true);
    // Copied because the global is cleared before the store is touched. If the store then fails,
    // the process still counts as having nothing installed, and a second uninstall answers false.
    const std::string application = g_installedName;
    g_installedName.clear();

    amv::os::KeyStore store;
    std::string path;
    if (!amv::os::GetKeyStorePath(path)) {
        return false;
    }
    // Taken before the load and held past the save, so the whole change is made under one lock.
    const amv::os::KeyStoreLock lock(path);
    if (!lock.IsHeld() || !store.Load(path)) {
        return false;
    }
    RemoveRegistration(store, application);
    return store.Save();
}

// Entries are told apart by the address of their slot, not by name, so two counters may share a
// name.
bool HoldsSlot(const PerfCounterTable& table, int32_t** slot) {
    for (uint32_t i = 0; i < table.count; ++i) {
        if (table.entries[i].valueSlot == slot) {
            return true;
        }
    }
    return false;
}

// Reads one "<field>:   <n> kB" line of /proc/self/status, in bytes.
bool ReadStatusBytes(const char* field, uint64_t& bytes) {
    FILE* file = std::fopen("/proc/self/status", "re");
    if (file == nullptr) {
        return false;
    }
    const size_t fieldLength = std::strlen(field);
    char line[256];
    bool found = false;
    while (!found && std::fgets(line, sizeof(line), file) != nullptr) {
        // The colon must follow directly, or a field whose name merely begins with this one would
        // match. Reading that position is fine because the characters before it have just matched.
        if (std::strncmp(line, field, fieldLength) != 0 || line[fieldLength] != ':') {
            continue;
        }
        const char* c = line + fieldLength + 1;
        while (*c == ' ' || *c == '\t') {
            ++c;
        }
        uint64_t kilobytes = 0;
        bool digits = false;
        // The bound keeps kilobytes * 10 + 9 within UINT64_MAX / 1024, so neither this step nor
        // the multiplication by 1024 can overflow. A figure of 1234 kB becomes 1263616 bytes.
        for (; *c >= '0' && *c <= '9' && kilobytes < (UINT64_MAX / 1024 - 9) / 10; ++c) {
            kilobytes = kilobytes * 10 + static_cast<uint64_t>(*c - '0');
            digits = true;
        }
        found = digits;
        bytes = kilobytes * 1024;
    }
    std::fclose(file);
    return found;
}

// Compares only the part after the last slash, with case: a program at /opt/game/bin/app answers
// to "app" and not to "App".
bool IsThisProgram(const char* processName) {
    if (processName == nullptr || processName[0] == 0) {
        return false;
    }
    char path[PATH_MAX];
    // readlink writes no terminating null, so one byte is kept back for the one added below.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0) {
        return false;
    }
    path[length] = 0;
    const char* slash = std::strrchr(path, '/');
    return std::strcmp(slash != nullptr ? slash + 1 : path, processName) == 0;
}

uint32_t StatusFigure(const char* processName, const char* field) {
    uint64_t bytes = 0;
    if (!IsThisProgram(processName) || !ReadStatusBytes(field, bytes)) {
        return 0;
    }
    // Held at the maximum because a plain cast would wrap: 5 GiB would read as 1 GiB.
    return bytes > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bytes);
}

} // namespace

bool AddPerfCounter(PerfCounterTable& table, const char* name, const char* help,
                    int32_t** valueSlot, int32_t scale) {
    if (table.count >= PerfCounterTable::kCapacity || name == nullptr || valueSlot == nullptr) {
        return false;
    }
    // The entry's position also fixes where its value lies in the shared block, so entries are
    // only ever appended.
    PerfCounterEntry& entry = table.entries[table.count];
    entry.name = name;
    entry.help = help != nullptr ? help : "";
    entry.valueSlot = valueSlot;
    entry.scale = scale;
    ++table.count;
    return true;
}

bool InstallPerfCounters(PerfCounterTable& table, const char* applicationName,
                         const char* libraryFolder) {
    std::string memoryName;
    // Checked before anything else, so a bad name leaves the table and the current installation as
    // they were.
    if (!GetPerfCounterMemoryName(applicationName, memoryName)) {
        return false;
    }
    // Installing again must not list the debug variables twice.
    const DebugVariableTable& variables = GetDebugVariableTable();
    // Once the table holds 64 entries, AddPerfCounter refuses and the remaining variables are left
    // out.
    for (uint32_t i = 0; i < variables.GetCount(); ++i) {
        const DebugVariable* variable = variables.Get(i);
        if (!HoldsSlot(table, variable->valueSlot)) {
            AddPerfCounter(table, variable->name, variable->description, variable->valueSlot,
                           variable->scale);
        }
    }
    // Must come before the lock below, since RemoveInstalled takes the store's lock itself. The
    // load that follows then sees the store after that removal.
    if (!g_installedName.empty()) {
        RemoveInstalled(table);
    }

    std::string path;
    if (!amv::os::GetKeyStorePath(path)) {
        return false;
    }
    const amv::os::KeyStoreLock lock(path);
    amv::os::KeyStore store;
    if (!lock.IsHeld() || !store.Load(path)) {
        return false;
    }
    const std::string application = applicationName;
    // Reached when the store still holds a registration of this name that the step above did not
    // remove, such as one from a process that ended without uninstalling.
    if (store.HasKey(PerformanceKey(application))) {
        RemoveRegistration(store, application);
    }

    uint32_t lastCounter = 0;
    uint32_t lastHelp = 1;
    store.GetNumber(kPerfLibKey, "Last Counter", lastCounter);
    store.GetNumber(kPerfLibKey, "Last Help", lastHelp);
    std::vector<std::string> counters;
    std::vector<std::string> helps;
    store.GetTextList(kPerfLibLanguageKey, "Counter", counters);
    store.GetTextList(kPerfLibLanguageKey, "Help", helps);
    // A list left with half a pair would shift every later index text onto a name.
    if (counters.size() % 2 != 0) {
        counters.pop_back();
    }
    if (helps.size() % 2 != 0) {
        helps.pop_back();
    }

    // Counters and helps run in step, on even and odd indexes when the last ones are 0 and 1. The
    // application's pairs then take 2 and 3, and the first entry's take 4 and 5.
    const uint32_t firstCounter = lastCounter + 2;
    const uint32_t firstHelp = lastHelp + 2;
    counters.push_back(std::to_string(firstCounter));
    counters.push_back(application);
    helps.push_back(std::to_string(firstHelp));
    helps.push_back("Performance counters for " + application);
    std::vector<std::string> scales;
    for (uint32_t i = 0; i < table.count; ++i) {
        const PerfCounterEntry& entry = table.entries[i];
        // The i + 1 skips the application's own pair. RemoveRegistration relies on this layout
        // when it works out the block's end from the count.
        counters.push_back(std::to_string(firstCounter + 2 * (i + 1)));
        counters.push_back(entry.name != nullptr ? entry.name : "");
        helps.push_back(std::to_string(firstHelp + 2 * (i + 1)));
        helps.push_back(entry.help != nullptr ? entry.help : "");
        scales.push_back(std::to_string(entry.scale));
    }
    store.SetTextList(kPerfLibLanguageKey, "Counter", counters);
    store.SetTextList(kPerfLibLanguageKey, "Help", helps);
    store.SetNumber(kPerfLibKey, "Last Counter", firstCounter + 2 * table.count);
    store.SetNumber(kPerfLibKey, "Last Help", firstHelp + 2 * table.count);

    const std::string performance = PerformanceKey(application);
    std::string library = libraryFolder != nullptr ? libraryFolder : "";
    // A folder of "/opt/game" gives "/opt/game/KRPerfMonDLL.dll"; a null or empty one leaves the
    // bare library name.
    if (!library.empty() && library.back() != '/') {
        library += '/';
    }
    library += kPerfCounterLibraryName;
    store.SetText(performance, "Library", library);
    store.SetText(performance, "Open", "KRPerfDataOpen");
    store.SetText(performance, "Close", "KRPerfDataClose");
    store.SetText(performance, "Collect", "KRPerfDataCollect");
    store.SetNumber(performance, "First Counter", firstCounter);
    store.SetNumber(performance, "First Help", firstHelp);
    store.SetNumber(performance, "Num Counters", table.count);
    store.SetTextList(performance, "Scale Factors", scales);
    // Readers find the values here rather than by a name they would have to build.
    store.SetText(performance, "Shared Memory", memoryName);
    // The block first: a name that another user took first must never be handed to readers
    // as ours, and without the block there is nothing to register.
    if (!g_memory.Create(memoryName.c_str(), kPerfCounterMemorySize)) {
        return false;
    }
    // Without a saved registration readers could not look the block up, so it is given up again.
    if (!store.Save()) {
        g_memory.Close(true);
        return false;
    }

    g_installedName = application;
    // The table's 64 entries take at most 256 of the 4096 bytes. Entry 3, for instance, has its
    // value at byte 12.
    auto* values = static_cast<int32_t*>(g_memory.GetData());
    for (uint32_t i = 0; i < table.count; ++i) {
        if (table.entries[i].valueSlot != nullptr) {
            *table.entries[i].valueSlot = values + i;
        }
    }
    return true;
}

bool UninstallPerfCounters(PerfCounterTable& table, const char* applicationName) {
    // The null test has to come first, as a std::string must not be compared with a null pointer.
    if (applicationName == nullptr || g_installedName.empty() ||
        g_installedName != applicationName) {
        return false;
    }
    return RemoveInstalled(table);
}

uint32_t GetProcessPrivateBytes(const char* processName) {
    return StatusFigure(processName, "RssAnon");
}

uint32_t GetProcessVirtualBytesPeak(const char* processName) {
    return StatusFigure(processName, "VmPeak");
}

// Bytes outside letters, digits, dot and hyphen become an underscore and two hex digits. For user
// 1000, "My Game" gives "/ambervale-1000-My_20Game". The underscore is itself escaped, as _5F, so
// two different names cannot end up the same.
bool GetPerfCounterMemoryName(const char* applicationName, std::string& out) {
    out.clear();
    if (applicationName == nullptr || applicationName[0] == 0) {
        return false;
    }
    out = "/ambervale-" + std::to_string(static_cast<unsigned>(getuid())) + "-";
    for (const char* c = applicationName; *c != 0; ++c) {
        const auto ch = static_cast<unsigned char>(*c);
        const bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                           (ch >= '0' && ch <= '9') || ch == '.' || ch == '-';
        if (plain) {
            out += static_cast<char>(ch);
        } else {
            // Room for the underscore, two digits and the terminating null. The unsigned byte
            // keeps values above 127 to two digits.
            char escaped[4];
            std::snprintf(escaped, sizeof(escaped), "_%02X", ch);
            out += escaped;
        }
    }
    if (!amv::os::SharedMemory::IsValidName(out.c_str())) {
        out.clear();
        return false;
    }
    return true;
}

std::string GetPerfCounterServiceKey(const char* applicationName) {
    return applicationName != nullptr ? PerformanceKey(applicationName) : std::string();
}
