#include "cli/DecodeCommand.h"

#include <cstdio>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    DecodeCommand command;
    std::string error;
    if (!parseDecodeCommand(argc, argv, command, error)) {
        if (error.empty()) {
            std::fputs(decodeUsage(), stdout);
            return 0;
        }
        std::fprintf(stderr, "tarvik-decode: %s\n%s", error.c_str(), decodeUsage());
        return 1;
    }
    return runDecodeCommand(command, stderr, ::isatty(STDERR_FILENO) != 0);
}
