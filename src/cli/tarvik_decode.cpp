#include "cli/DecodeCommand.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

using namespace tarvik;

namespace {

// What went to standard output counts only once it is written out: a full disk, /dev/full or
// a closed descriptor turns an apparent success into a failure the caller must hear of.
int checkStandardOutput(int status) {
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    if (flushed && !std::ferror(stdout)) return status;
    const int error = errno;
    std::fprintf(stderr, "tarvik-decode: standard output: %s\n",
                 error ? std::strerror(error) : "write error");
    return status == 0 ? 1 : status;
}

} // namespace

int main(int argc, char** argv) {
    DecodeCommand command;
    std::string error;
    if (!parseDecodeCommand(argc, argv, command, error)) {
        if (error.empty()) {
            std::fputs(decodeUsage(), stdout);
            return checkStandardOutput(0);
        }
        std::fprintf(stderr, "tarvik-decode: %s\n%s", error.c_str(), decodeUsage());
        return 1;
    }
    return checkStandardOutput(runDecodeCommand(command, stderr, ::isatty(STDERR_FILENO) != 0));
}
