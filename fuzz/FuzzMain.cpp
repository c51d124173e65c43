// One libFuzzer program per entry point; TARVIK_FUZZ_TARGET names the entry this one runs.
#include "FuzzEntries.h"

#include <cstring>

namespace {

int (*entryNamed(const char* name))(const std::uint8_t*, std::size_t) {
    for (const FuzzTarget& target : FUZZ_TARGETS)
        if (std::strcmp(target.name, name) == 0) return target.run;
    return nullptr;
}

const auto entry = entryNamed(TARVIK_FUZZ_TARGET);

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return entry(data, size);
}
