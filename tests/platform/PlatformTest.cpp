/*
 * Tests the mapping from priority positions to nice values and setting a thread's priority through
 * it. It also tests TerminalPrompts, which reads answers line by line from an input stream and
 * writes messages to an output stream.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "platform/ThreadPriority.h"
#include "platform/UserPrompts.h"

using namespace tarvik;

// Positions -2 to 2 step by 5 nice values (10, 5, 0, -5, -10), -15 and 15 map to the ends 19 and
// -20, and every other position gives no value.
TEST(ThreadPriority, PositionsMapToNiceValues) {
    const struct {
        int position;
        std::optional<int> nice;
    } cases[] = {{-15, 19},
                 {-2, 10},
                 {-1, 5},
                 {0, 0},
                 {1, -5},
                 {2, -10},
                 {15, -20},
                 {-3, std::nullopt},
                 {3, std::nullopt},
                 {7, std::nullopt},
                 {-16, std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(niceForPriority(c.position), c.nice) << "position " << c.position;
}

// Runs in a thread of its own so the test runner keeps its priority.
TEST(ThreadPriority, LoweringWorksAndARefusalLeavesThePriorityAlone) {
    std::thread worker([] {
        const int self = currentThreadId();
        ASSERT_GT(self, 0);
        // THREAD_PRIORITY_LOWEST must give nice 10, the value of position -2.
        ASSERT_TRUE(setThreadPriority(self, THREAD_PRIORITY_LOWEST));
        EXPECT_EQ(threadNice(self), 10);

        // Unmapped positions change nothing.
        EXPECT_FALSE(setThreadPriority(self, 3));
        EXPECT_EQ(threadNice(self), 10);

        // Raising needs privilege: either it happens exactly or nothing changes.
        if (setThreadPriority(self, THREAD_PRIORITY_TIME_CRITICAL))
            EXPECT_EQ(threadNice(self), -20);
        else
            EXPECT_EQ(threadNice(self), 10);
    });
    worker.join();
}

TEST(ThreadPriority, UnknownThreadIsRefused) {
    // Thread id 0 and negative ids are refused rather than applied to the calling thread.
    EXPECT_FALSE(setThreadPriority(0, THREAD_PRIORITY_NORMAL));
    EXPECT_FALSE(threadNice(-4).has_value());
}

TEST(TerminalPrompts, MessageCarriesCaptionAndText) {
    std::istringstream in;
    std::ostringstream out;
    TerminalPrompts prompts(in, out);
    prompts.showMessage("Audio playback error", "Could not open wave device.", PromptIcon::Error);
    // An Error icon prefixes "error: " and joins caption and text with ": ".
    EXPECT_EQ(out.str(), "error: Audio playback error: Could not open wave device.\n");
}

TEST(TerminalPrompts, AnswersAndEndOfInput) {
    const struct {
        const char* input;
        bool yes;
        bool ok;
    } cases[] = {{"y\no\n", true, true}, {"Yes\nOK\n", true, true},  {"n\nc\n", false, false},
                 {"\n\n", false, false}, {"  y  \r\n", true, false}, {"", false, false}};
    // Each prompt consumes one input line in order. "y"/"Yes" and "o"/"OK" accept, and an empty
    // line or no input declines. In "  y  \r\n" the spaces and CR are trimmed, so yes is accepted,
    // but no second line is left, so askOkCancel gets false.
    for (const auto& c : cases) {
        std::istringstream in(c.input);
        std::ostringstream out;
        TerminalPrompts prompts(in, out);
        EXPECT_EQ(prompts.askYesNo("Tarvik", "Overwrite?"), c.yes) << '"' << c.input << '"';
        EXPECT_EQ(prompts.askOkCancel("Tarvik", "Go on?"), c.ok) << '"' << c.input << '"';
    }
}

TEST(TerminalPrompts, FileDialogs) {
    // The first line loses its outer spaces but keeps the inner one. The empty second line cancels
    // saveFile, and the exhausted stream makes the last openFile return nothing.
    std::istringstream in("  /tmp/a b.mp3 \n\n");
    std::ostringstream out;
    TerminalPrompts prompts(in, out);
    EXPECT_EQ(prompts.openFile("Open", "MPEG audio (*.mp3)"),
              std::optional<std::string>("/tmp/a b.mp3"));
    EXPECT_EQ(prompts.saveFile("Save", "Playlist (*.mpl)"), std::nullopt);
    EXPECT_EQ(prompts.openFile("Open", "MPEG audio (*.mp3)"), std::nullopt);
}
