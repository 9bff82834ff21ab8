/*
 * Joins the program's arguments into one command line and runs the bootstrapped game with it.
 */
#include "boot/GameBootstrap.h"
#include "boot/ProgramEntry.h"
#include "core/strings/KRString.h"

int main(int argc, char** argv) {
    const KRString commandLine = JoinArguments(argc, argv);
    return RunProgramEntry(commandLine, &RunBootstrappedGame);
}
