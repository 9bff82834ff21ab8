#pragma once

#include <cstdint>
#include <string>

// The performance counters that the platform object publishes (slots 10 to 14). The platform
// object holds the table and forwards here. Publishing writes a registration into the user's
// key store (the names, help texts and scales under the application's name, and where the
// values live) and maps a 4096-byte block of shared memory, private to this user, in which
// counter i owns the 32-bit value at byte 4 * i. Other programs of the user chart the
// values from there.

struct PerfCounterEntry {
    const char* name = nullptr;
    const char* help = nullptr;
    // Receives the address of the counter's value while the counters are installed, and null
    // again when they are removed.
    int32_t** valueSlot = nullptr;
    // Power-of-ten scale the performance monitor applies to the value.
    int32_t scale = 0;
};

// At most 64 definitions, in the order of addition; nothing is copied, so the texts and the
// slots must outlive the table.
struct PerfCounterTable {
    static constexpr uint32_t kCapacity = 64;
    uint32_t count = 0;
    PerfCounterEntry entries[kCapacity];
};

inline constexpr uint32_t kPerfCounterMemorySize = 4096;
inline constexpr char kPerfCounterLibraryName[] = "KRPerfMonDLL.dll";

// False, with the table unchanged, when it already holds 64 entries, and for a null name or
// slot (the slot is written on installation). A null help text is kept as the empty text.
bool AddPerfCounter(PerfCounterTable& table, const char* name, const char* help,
                    int32_t** valueSlot, int32_t scale);
// Adds the debug-variable table's entries that the table does not hold yet, replaces any
// registration of the same name, registers the table under the name and points every
// entry's slot at its value in the shared memory. One registration per process: one under
// another name is removed first. False, with nothing registered and no slot set, for a null or
// empty name, when the key store cannot be read or written, and when the shared memory cannot
// be made (another user holding its name among them).
bool InstallPerfCounters(PerfCounterTable& table, const char* applicationName,
                         const char* libraryFolder);
// Removes what this process installed under the name: the slots go back to null, the shared
// memory goes and the registration leaves the key store. False, changing nothing, for a null
// name and for a name this process did not install; false when the key store cannot be
// written.
bool UninstallPerfCounters(PerfCounterTable& table, const char* applicationName);
// Memory figures of this process in bytes (private: resident anonymous memory; peak: the
// peak of the address space), held at 0xFFFFFFFF when larger. 0 for any other process name
// than this program's file name, and when the figures cannot be read.
uint32_t GetProcessPrivateBytes(const char* processName);
uint32_t GetProcessVirtualBytesPeak(const char* processName);

// Where the counters of that application live: the shared memory's name
// ("/ambervale-<uid>-<name>", the name escaped as one file name) and the registration's key
// in the key store. False for a null or empty name or one too long for a shared-memory name.
bool GetPerfCounterMemoryName(const char* applicationName, std::string& out);
std::string GetPerfCounterServiceKey(const char* applicationName);
// The key of the counter name and help lists, and that of the language's lists below it.
extern const char* const kPerfLibKey;
extern const char* const kPerfLibLanguageKey;
