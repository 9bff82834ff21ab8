// soundbank <source.xml> -o <bank> [-m <media folder>]: writes a sound bank from its XML source.
// Media files are named relative to the media folder (the source's folder when not given). An
// error stops the program with the file, line and reason, and nothing is written.
#include "tools/soundbank/SoundBankWriter.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    std::string input;
    std::string output;
    std::string media;
    bool haveMedia = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
            output = argv[++i];
        } else if (std::strcmp(argv[i], "-m") == 0 && i + 1 < argc) {
            media = argv[++i];
            haveMedia = true;
        } else if (input.empty()) {
            input = argv[i];
        } else {
            input.clear();
            break;
        }
    }
    if (input.empty() || output.empty()) {
        std::fprintf(stderr, "usage: soundbank <source.xml> -o <bank> [-m <media folder>]\n");
        return 2;
    }
    if (!haveMedia) {
        const size_t slash = input.find_last_of('/');
        media = slash == std::string::npos ? "." : input.substr(0, slash);
    }
    std::vector<uint8_t> bank;
    std::string error;
    if (!amv::tools::soundbank::BuildBankFile(input, media, bank, error)) {
        std::fprintf(stderr, "soundbank: %s\n", error.c_str());
        return 1;
    }
    const std::string temporary = output + ".tmp";
    FILE* file = std::fopen(temporary.c_str(), "wb");
    bool written = file != nullptr && std::fwrite(bank.data(), 1, bank.size(), file) == bank.size();
    written = file != nullptr && std::fclose(file) == 0 && written;
    if (!written || std::rename(temporary.c_str(), output.c_str()) != 0) {
        std::remove(temporary.c_str());
        std::fprintf(stderr, "soundbank: %s: cannot be written\n", output.c_str());
        return 1;
    }
    return 0;
}
