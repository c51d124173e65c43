#include "FuzzEntries.h"
#include "common/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> inputsIn(const fs::path& folder) {
    std::vector<fs::path> files;
    if (!fs::is_directory(folder)) return files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

class FuzzReplay : public testing::TestWithParam<FuzzTarget> {};

// A sanitizer report or a broken invariant aborts the whole program, so the name of each input
// goes out before it runs: the test log then names the culprit.
void replay(const FuzzTarget& target, const std::vector<fs::path>& files) {
    for (const fs::path& file : files) {
        std::fprintf(stderr, "%s: %s\n", target.name, file.filename().c_str());
        const std::vector<std::uint8_t> bytes = readBytes<std::vector<std::uint8_t>>(file);
        EXPECT_EQ(target.run(bytes.data(), bytes.size()), 0) << file;
    }
}

TEST_P(FuzzReplay, EveryCorpusInputRunsClean) {
    const FuzzTarget& target = GetParam();
    const std::vector<fs::path> corpus =
        inputsIn(fs::path(TARVIK_FUZZ_DIR) / "corpus" / target.name);
    // An empty or missing folder would let this test pass without replaying anything.
    ASSERT_FALSE(corpus.empty()) << "no corpus for " << target.name;
    replay(target, corpus);
}

TEST_P(FuzzReplay, EveryKeptReproducerRunsClean) {
    const FuzzTarget& target = GetParam();
    replay(target, inputsIn(fs::path(TARVIK_FUZZ_DIR) / "crashes" / target.name));
}

TEST_P(FuzzReplay, EmptyAndTinyInputs) {
    const FuzzTarget& target = GetParam();
    const std::uint8_t bytes[4] = {0xFF, 0xFB, 0x90, 0x44};
    for (std::size_t n = 0; n <= sizeof bytes; ++n)
        EXPECT_EQ(target.run(bytes, n), 0) << n << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, testing::ValuesIn(FUZZ_TARGETS),
                         [](const testing::TestParamInfo<FuzzTarget>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
