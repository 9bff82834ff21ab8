/*
 * Turns a command line into one package file. RunPackageWriter first parses the arguments into
 * Argument records, then reads each file, expanding folders, and adds it to a PackageWriter, and
 * last writes the package. Names given to the writer are relative to the root folder, while
 * reading goes through root joined with that name. Messages go to the streams the caller passes
 * in, and the result is the exit code: 0 for success, 1 for a failed read, add or write, 2 for a
 * bad command line.
 */
#include "tools/pkgwrite/PackageWriterCommand.h"

#include "core/strings/KRString.h"
#include "tools/pkgwrite/PackageWriter.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char kUsage[] =
    "usage: pkgwrite [-z] [-C folder] -o package.pkg entry...\n"
    "  -o package.pkg  the package to write\n"
    "  -C folder       the folder entry paths are relative to (default: the working folder)\n"
    "  -z              store every entry as a zlib stream\n"
    "  entry           path[=type[,type]]: a file, stored under its path in lower case and\n"
    "                  loaded as up to two resource types (\"xml\", \"PMap\", \"texture\", ...);\n"
    "                  without types the entry is only opened by name. A folder adds every\n"
    "                  file below it, with the same types.\n";

struct Argument {
    std::string path;
    std::vector<KRString> types;
};

int Usage(std::FILE* err, const char* problem) {
    std::fprintf(err, "pkgwrite: %s\n%s", problem, kUsage);
    return 2;
}

bool ReadFile(const fs::path& path, std::vector<uint8_t>& out) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return false;
    }
    out.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad();
}

// The first '=' ends the path: "ui/a.xml=xml,PMap" gives the path "ui/a.xml" and two types.
// Without '=' the types stay empty, which is valid, but "ui/a.xml=" is refused, as is an empty
// type or a third one.
bool ParseEntry(const char* text, Argument& out) {
    const char* equals = std::strchr(text, '=');
    out.path.assign(text,
                    equals != nullptr ? static_cast<size_t>(equals - text) : std::strlen(text));
    if (out.path.empty()) {
        return false;
    }
    if (equals == nullptr) {
        return true;
    }
    KRString scratch;
    std::vector<KRString> types;
    scratch.Split(equals + 1, ',', types, false);
    for (const KRString& type : types) {
        if (type.IsEmpty()) {
            return false;
        }
    }
    out.types = std::move(types);
    return !out.types.empty() && out.types.size() <= 2;
}

// Adds one file under the name relative to the root; answers false after reporting why.
bool AddFile(PackageWriter& writer, const fs::path& root, const std::string& relative,
             const std::vector<KRString>& types, bool compress, std::FILE* err) {
    std::vector<uint8_t> bytes;
    if (!ReadFile(root / relative, bytes)) {
        std::fprintf(err, "pkgwrite: cannot read \"%s\"\n", (root / relative).string().c_str());
        return false;
    }
    if (!writer.AddEntry(relative.c_str(), bytes, types, compress)) {
        std::fprintf(err, "pkgwrite: %s\n", writer.GetLastError().CStr());
        return false;
    }
    return true;
}

} // namespace

int RunPackageWriter(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
    const char* output = nullptr;
    fs::path root = ".";
    bool compress = false;
    std::vector<Argument> entries;
    // Arguments are gathered before any file is read, so -z and -C also hold for entries named
    // before them, and the last -C or -o wins.
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "-z") == 0) {
            compress = true;
        } else if (std::strcmp(arg, "-o") == 0 || std::strcmp(arg, "-C") == 0) {
            if (i + 1 >= argc) {
                return Usage(err, "an option lacks its value");
            }
            if (arg[1] == 'o') {
                output = argv[++i];
            } else {
                root = argv[++i];
            }
        } else if (arg[0] == '-' && arg[1] != '\0') {
            return Usage(err, "unknown option");
        } else {
            // A lone "-" also gets here and is taken as a path.
            Argument entry;
            if (!ParseEntry(arg, entry)) {
                return Usage(err, "an entry is malformed (path[=type[,type]])");
            }
            entries.push_back(std::move(entry));
        }
    }
    if (output == nullptr || entries.empty()) {
        return Usage(err, output == nullptr ? "no package given (-o)" : "no entries given");
    }

    PackageWriter writer;
    for (const Argument& entry : entries) {
        std::error_code error;
        const fs::path full = root / entry.path;
        // With an error_code the test does not throw. A path that does not exist counts as no
        // folder, and AddFile then reports it as unreadable.
        if (!fs::is_directory(full, error)) {
            if (!AddFile(writer, root, entry.path, entry.types, compress, err)) {
                return 1;
            }
            continue;
        }
        // Sorted, so that the same folder always gives the same package.
        std::vector<std::string> files;
        // A failed step ends the loop through error instead of throwing, and the check below then
        // gives up rather than pack part of a folder.
        for (fs::recursive_directory_iterator it(full, error), end; !error && it != end;
             it.increment(error)) {
            if (it->is_regular_file(error)) {
                // Relative to root, not to the folder argument, so the folder stays in the name:
                // with -C data, the entry ui gives "ui/a.xml". generic_string uses "/" on each
                // platform.
                files.push_back(it->path().lexically_relative(root).generic_string());
            }
        }
        if (error) {
            std::fprintf(err, "pkgwrite: cannot list \"%s\"\n", full.string().c_str());
            return 1;
        }
        std::sort(files.begin(), files.end());
        for (const std::string& file : files) {
            if (!AddFile(writer, root, file, entry.types, compress, err)) {
                return 1;
            }
        }
    }
    // Nothing is written until each entry has been added, so a failed read leaves an existing
    // package as it was.
    if (!writer.WriteFile(output)) {
        std::fprintf(err, "pkgwrite: %s\n", writer.GetLastError().CStr());
        return 1;
    }
    std::fprintf(out, "pkgwrite: %s: %zu entries\n", output, writer.GetEntries().size());
    return 0;
}
