/*
 * Hands the arguments and standard streams to RunPackageWriter, returning its code.
 */
#include "tools/pkgwrite/PackageWriterCommand.h"

#include <cstdio>

int main(int argc, char** argv) {
    return RunPackageWriter(argc, argv, stdout, stderr);
}
