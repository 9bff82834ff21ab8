// launcherart <description.xml> -o <folder>: draws the launcher's bitmaps into the folder.
#include "tools/launcherart/LauncherArt.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4 || std::strcmp(argv[2], "-o") != 0) {
        std::fprintf(stderr, "usage: launcherart <description.xml> -o <folder>\n");
        return 2;
    }
    std::string error;
    if (!DrawLauncherArt(argv[1], argv[3], error)) {
        std::fprintf(stderr, "launcherart: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
