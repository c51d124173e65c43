/*
 * Hands the command line to runTarvik and exits with its status.
 */
#include "ui/Application.h"

using namespace tarvik;

int main(int argc, char** argv) {
    return runTarvik(argc, argv);
}
