// moviegen -o <file.mkv> [--size WxH] [--frames N] [--fps N] [--alpha] [--no-sound] [--codec C]
#include "tools/moviegen/MovieGen.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Options may come in any order, and a repeated one overrides the earlier. Exit codes: 0 for a
// movie written, 1 when WriteMovie fails, 2 for a bad command line.
int main(int argc, char** argv) {
    moviegen::MovieSpec recipe;
    std::string out;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Guards argv[++i]: an option given last without its value falls through to the usage
        // text.
        const bool more = i + 1 < argc;
        if (arg == "-o" && more) {
            out = argv[++i];
        } else if (arg == "--size" && more) {
            unsigned w = 0;
            unsigned h = 0;
            if (std::sscanf(argv[++i], "%ux%u", &w, &h) != 2) {
                std::fprintf(stderr, "moviegen: bad size %s\n", argv[i]);
                return 2;
            }
            recipe.width = w;
            recipe.height = h;
        } else if (arg == "--frames" && more) {
            // Text that is no number becomes 0, which WriteMovie refuses; the same holds for
            // --fps.
            recipe.frames = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else if (arg == "--fps" && more) {
            recipe.fps = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else if (arg == "--alpha") {
            // Alpha needs a codec that keeps it, so this also replaces a --codec given before it;
            // one given after it still wins.
            recipe.alpha = true;
            recipe.codec = "ffv1";
        } else if (arg == "--no-sound") {
            recipe.sound = false;
        } else if (arg == "--codec" && more) {
            recipe.codec = argv[++i];
        } else {
            std::fprintf(stderr, "usage: moviegen -o <file.mkv> [--size WxH] [--frames N] "
                                 "[--fps N] [--alpha] [--no-sound] [--codec mpeg4|ffv1]\n");
            return 2;
        }
    }
    if (out.empty()) {
        std::fprintf(stderr, "moviegen: no output file (-o)\n");
        return 2;
    }
    std::string error;
    if (!moviegen::WriteMovie(out, recipe, &error)) {
        std::fprintf(stderr, "moviegen: %s: %s\n", out.c_str(), error.c_str());
        return 1;
    }
    return 0;
}
