// soundsynth <description> -o <file.ogg>: synthesises a sample sound and writes it as Ogg Vorbis.
// An error in the description stops the program with the file, line and reason, and nothing is
// written.
#include "tools/soundsynth/SoundSynth.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    std::string input;
    std::string output;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
            output = argv[++i];
        } else if (input.empty()) {
            input = argv[i];
        } else {
            input.clear();
            break;
        }
    }
    if (input.empty() || output.empty()) {
        std::fprintf(stderr, "usage: soundsynth <description> -o <file.ogg>\n");
        return 2;
    }
    std::vector<uint8_t> ogg;
    std::string error;
    if (!amv::tools::soundsynth::SynthesizeFile(input, ogg, error) ||
        !amv::tools::soundsynth::WriteFileAtomically(output, ogg, error)) {
        std::fprintf(stderr, "soundsynth: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
