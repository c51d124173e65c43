/*
 * Tests InstanceAtom, a count kept in a file so that every object and process using the same path
 * sees one value. find reads the count, add and remove change it by one, and removeAll clears it.
 * Forked processes check that concurrent changes are all kept, and defaultPath is checked for
 * XDG_RUNTIME_DIR and for a fallback when that folder is missing.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

#include "common/TempFolder.h"
#include "platform/InstanceAtom.h"

using namespace tarvik;

TEST(InstanceAtom, CountsReferencesAndRemovesThemAll) {
    TempFolder folder;
    InstanceAtom first(folder.file("tarvik.atom"));
    // A second object on the same path shares the count, which shows the count lives in the file
    // and not in the object.
    InstanceAtom second(first.path());
    EXPECT_EQ(first.find(), 0);
    first.remove(); // nothing to give back: stays absent, never negative
    EXPECT_EQ(first.find(), 0);
    EXPECT_TRUE(first.add());
    EXPECT_TRUE(second.add());
    EXPECT_EQ(first.find(), 2);
    second.remove();
    EXPECT_EQ(first.find(), 1);
    second.add();
    // Clearing through one object also drops the reference added through the other.
    first.removeAll();
    EXPECT_EQ(second.find(), 0);
}

// Players starting and ending at the same moment: the lock keeps every change.
TEST(InstanceAtom, ProcessesChangingTheCountAtOnceLoseNothing) {
    TempFolder folder;
    const std::string path = folder.file("tarvik.atom");
    constexpr int PROCESSES = 4;
    constexpr int ROUNDS = 200;
    std::vector<pid_t> children;
    // Each child does add, add, remove per round, a net gain of one, so four processes of 200
    // rounds must leave exactly 800.
    for (int p = 0; p < PROCESSES; ++p) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            InstanceAtom atom(path);
            for (int i = 0; i < ROUNDS; ++i) {
                atom.add();
                atom.add();
                atom.remove();
            }
            // _exit keeps the child from running exit handlers and flushing stdio buffers copied
            // from the parent.
            _exit(0);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(InstanceAtom(path).find(), PROCESSES * ROUNDS);
}

TEST(InstanceAtom, LivesInTheRuntimeFolder) {
    TempFolder folder;
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string old = saved ? saved : "";
    setenv("XDG_RUNTIME_DIR", folder.path().c_str(), 1);
    EXPECT_EQ(InstanceAtom::defaultPath(), folder.path() + "/tarvik.atom");
    // With a runtime folder that does not exist, the path falls back to a name containing
    // "/tarvik-".
    setenv("XDG_RUNTIME_DIR", (folder.path() + "/missing").c_str(), 1);
    EXPECT_NE(InstanceAtom::defaultPath().find("/tarvik-"), std::string::npos);
    if (saved)
        setenv("XDG_RUNTIME_DIR", old.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}
