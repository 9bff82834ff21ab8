// stringtable: writes one language's string table from its XML source.
//   stringtable <source.xml> -o <table.stb>
#include "tools/stringtable/StringTableWriter.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

// Returns 2 for a wrong command line and 1 when reading, converting or writing fails.
int main(int argc, char** argv) {
    // The count is tested first, so argv[2] is looked at only when it exists.
    if (argc != 4 || std::string(argv[2]) != "-o") {
        std::fprintf(stderr, "usage: stringtable <source.xml> -o <table.stb>\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "stringtable: cannot read %s\n", argv[1]);
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::vector<stringtable::Entry> entries;
    std::vector<uint8_t> bytes;
    std::string error;
    // Write runs only when ReadXml succeeded. Neither puts the file name in its reason, so the
    // message below adds it.
    if (!stringtable::ReadXml(text.str(), entries, error) ||
        !stringtable::Write(entries, bytes, error)) {
        std::fprintf(stderr, "stringtable: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    // Opening truncates an existing table, so it waits until the new one is complete in memory; a
    // bad source leaves the old table as it was.
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "stringtable: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
