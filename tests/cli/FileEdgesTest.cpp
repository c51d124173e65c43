// The command-line tool and the readers where they meet odd files: outputs that are devices,
// links or FIFOs, an output that is the input, FIFOs as input, and an unwritable standard
// output.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "cli/DecodeCommand.h"
#include "common/TagBytes.h"
#include "common/TempFolder.h"
#include "playback/PlayerEngine.h"
#include "playback/WaveDevices.h"
#include "tags/Id3v1Tag.h"
#include "tags/MpegFileInfo.h"

using namespace tarvik;

namespace {

const std::string STREAM = std::string(TARVIK_TEST_DATA) + "/l2-fl16.bit";
const std::string TOOL = std::string(TARVIK_BINARY_DIR) + "/src/cli/tarvik-decode";

struct Outcome {
    int status = -1;
    std::string err;
};

Outcome runCommand(const DecodeCommand& c, const TempFolder& folder) {
    const std::string log = folder.file("messages.txt");
    std::FILE* err = std::fopen(log.c_str(), "w");
    Outcome o;
    o.status = runDecodeCommand(c, err, false);
    std::fclose(err);
    o.err = readBytes(log);
    return o;
}

// Runs the tool through the shell (for redirections and limits); its standard error is kept.
// `command` is shell text: the quoted program, perhaps after variables for its environment.
Outcome runTool(const std::string& arguments, const TempFolder& folder,
                const std::string& command = "'" + TOOL + "'") {
    const std::string log = folder.file("tool-stderr.txt");
    const int raw = std::system((command + " " + arguments + " 2>'" + log + "'").c_str());
    Outcome o;
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    o.err = readBytes(log);
    return o;
}

// Drains a FIFO in the background, as a consumer of the decoded audio would.
class FifoReader {
  public:
    explicit FifoReader(const std::string& path)
        : reader([path, this] {
              const int fd = ::open(path.c_str(), O_RDONLY);
              char buffer[65536];
              ssize_t got;
              while (fd >= 0 && (got = ::read(fd, buffer, sizeof buffer)) > 0)
                  bytes += static_cast<std::size_t>(got);
              if (fd >= 0) ::close(fd);
          }) {}
    ~FifoReader() { reader.join(); }
    std::atomic<std::size_t> bytes{0};

  private:
    std::thread reader;
};

// Unblocks whoever waits to read the FIFO once `limit` has passed, and remembers having done
// so: a reader that waited that long would hang forever without a writer.
class FifoWatchdog {
  public:
    FifoWatchdog(const std::string& path, std::chrono::milliseconds limit)
        : watcher([this, path, limit] {
              const auto deadline = std::chrono::steady_clock::now() + limit;
              while (!done && std::chrono::steady_clock::now() < deadline)
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              if (done) return;
              // Opening for writing succeeds only while someone is waiting to read.
              const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
              if (fd >= 0) {
                  released = true;
                  ::close(fd);
              }
          }) {}
    ~FifoWatchdog() {
        done = true;
        watcher.join();
    }
    std::atomic<bool> done{false};
    std::atomic<bool> released{false};

  private:
    std::thread watcher;
};

} // namespace

// The output that cannot be written is reported; only a regular file this run created is
// removed. The device node, the link and the FIFO were all deleted before.
TEST(DecodeCommandOutput, OnlyAFileThisRunCreatedIsRemovedAfterAFailure) {
    TempFolder folder;
    const std::string device = folder.file("full");
    const bool haveDevice = ::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0;
    if (!haveDevice) std::printf("no device node case (mknod needs root)\n");

    struct Case {
        const char* name;
        std::function<bool(const std::string&)> make;
    };
    const std::vector<Case> cases = {
        {"device.wav",
         [&](const std::string& p) {
             return haveDevice && ::link(device.c_str(), p.c_str()) == 0;
         }},
        {"link.wav",
         [&](const std::string& p) {
             return haveDevice && ::symlink(device.c_str(), p.c_str()) == 0;
         }},
        {"fifo.wav", [](const std::string& p) { return ::mkfifo(p.c_str(), 0600) == 0; }},
    };
    for (const Case& test : cases) {
        const std::string out = folder.file(test.name);
        if (!test.make(out)) continue;
        struct stat before {};
        ASSERT_EQ(::lstat(out.c_str(), &before), 0);
        DecodeCommand c;
        c.input = STREAM;
        c.output = out;
        Outcome o;
        if (std::string(test.name) == "fifo.wav") {
            FifoReader reader(out);
            o = runCommand(c, folder);
            EXPECT_GT(reader.bytes.load(), 100000u) << "the audio went through the FIFO";
        } else {
            o = runCommand(c, folder);
        }
        // WAV sizes cannot be written back into a device or a FIFO: a failure, but the
        // thing that was there stays.
        EXPECT_EQ(o.status, 1) << test.name;
        EXPECT_NE(o.err.find("could not write"), std::string::npos) << o.err;
        struct stat after {};
        ASSERT_EQ(::lstat(out.c_str(), &after), 0) << test.name << " was removed";
        EXPECT_EQ(after.st_ino, before.st_ino) << test.name;
        EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT) << test.name;
    }

    // A file this run created and could not finish (a size limit stands in for a full disk)
    // goes; with SIGXFSZ ignored the write fails with EFBIG instead of killing the process.
    const std::string partial = folder.file("partial.wav");
    const std::string log = folder.file("limited.txt");
    const int raw = std::system(("sh -c \"trap '' XFSZ; ulimit -f 8; exec '" + TOOL + "' '" +
                                 STREAM + "' '" + partial + "'\" 2>'" + log + "'")
                                    .c_str());
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << raw;
    EXPECT_NE(readBytes(log).find("could not write"), std::string::npos) << readBytes(log);
    EXPECT_NE(::access(partial.c_str(), F_OK), 0) << "the partial output this run made stays";
}

// `tarvik-decode a.mp3 a.mp3` truncated the file while reading it and exited 0.
TEST(DecodeCommandOutput, RefusesToWriteOverTheInput) {
    TempFolder folder;
    const std::string input = folder.file("a.mp3");
    const std::string original = readBytes(STREAM);
    writeBytes(input, original);
    ASSERT_EQ(::link(input.c_str(), folder.file("hard.wav").c_str()), 0);
    ASSERT_EQ(::symlink(input.c_str(), folder.file("soft.pcm").c_str()), 0);

    for (const std::string& output :
         {input, folder.path() + "/./a.mp3", folder.file("hard.wav"), folder.file("soft.pcm")}) {
        DecodeCommand c;
        c.input = input;
        c.output = output;
        const Outcome o = runCommand(c, folder);
        EXPECT_EQ(o.status, 1) << output;
        EXPECT_NE(o.err.find("the output is the input file"), std::string::npos) << o.err;
        EXPECT_TRUE(readBytes(input) == original) << output;
    }
    // Standard output appended to the input.
    const Outcome o = runTool("'" + input + "' - >>'" + input + "'", folder);
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("standard output: the output is the input file"), std::string::npos)
        << o.err;
    EXPECT_TRUE(readBytes(input) == original);
}

// Every reader refuses a FIFO at once; before, each waited for a writer that never came.
TEST(NonRegularInput, AFifoIsRefusedWithoutWaitingForAWriter) {
    TempFolder folder;
    const std::string fifo = folder.file("pipe.mp3");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    const std::vector<std::pair<const char*, std::function<bool()>>> readers = {
        {"decode",
         [&] {
             DecodeCommand c;
             c.input = fifo;
             const Outcome o = runCommand(c, folder);
             return o.status == 1 && o.err.find("not a regular file") != std::string::npos;
         }},
        {"--info",
         [&] {
             DecodeCommand c;
             c.input = fifo;
             c.info = true;
             return runCommand(c, folder).status == 1;
         }},
        {"file info", [&] { return !MpegFileInfo().open(fifo); }},
        {"tag", [&] { return Id3v1Tag(fifo).status == Id3v1Status::CannotOpen; }},
        {"engine",
         [&] {
             PlayerEngine engine(std::make_shared<NullWaveDevice>(50.0));
             return !engine.openFile(fifo) &&
                    engine.lastOpenResult() == StreamDecoder::OpenResult::CannotOpen;
         }},
    };
    for (const auto& [name, refuse] : readers) {
        FifoWatchdog watchdog(fifo, std::chrono::milliseconds(3000));
        EXPECT_TRUE(refuse()) << name;
        watchdog.done = true;
        EXPECT_FALSE(watchdog.released) << name << " waited for a writer";
    }
}

// Output the tool could not write used to end with status 0 and nothing printed.
TEST(StandardOutput, AWriteThatFailsIsReportedWithAnError) {
    TempFolder folder;
    for (const std::string& redirect : {std::string(">/dev/full"), std::string(">&-")}) {
        for (const std::string& command :
             {"--info '" + STREAM + "'", "'" + STREAM + "' -", std::string("--help")}) {
            const Outcome o = runTool(command + " " + redirect, folder);
            EXPECT_EQ(o.status, 1) << command << " " << redirect;
            EXPECT_NE(o.err.find("standard output"), std::string::npos)
                << command << " " << redirect << ": " << o.err;
        }
    }
    EXPECT_EQ(runTool("--info '" + STREAM + "' >/dev/null", folder).status, 0);
}

// Decoding to a file never plays, so the sound library is left for playing to open: loading
// and binding it at start-up was a good part of the time to the first sample of a short file.
TEST(DecodeTool, StartsWithoutTheSoundLibrary) {
    TempFolder folder;
    const Outcome o = runTool("'" + STREAM + "' - >/dev/null", folder);
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string libraries = folder.file("libraries.txt");
    ASSERT_EQ(
        std::system(("LD_TRACE_LOADED_OBJECTS=1 '" + TOOL + "' >'" + libraries + "'").c_str()), 0);
    const std::string loaded = readBytes(libraries);
    EXPECT_NE(loaded.find("libc.so"), std::string::npos) << loaded;
    EXPECT_EQ(loaded.find("libasound"), std::string::npos) << loaded;
}

namespace {

// A copy of STREAM that names itself only in an ID3v2 tag.
std::string taggedStream(const TempFolder& folder) {
    using namespace tagbytes;
    const std::string path = folder.file("tagged.mp3");
    writeBytes(path, id3v2({{"TIT2", textPayload("Tagged Title")}}) + readBytes(STREAM));
    return path;
}

} // namespace

// The tag library is loaded, with the names module, only by a run that shows names: plain
// decoding maps neither (nor the sound library). The loader's own trace shows what is mapped,
// modules opened at run time included.
TEST(DecodeTool, LoadsTheTagLibraryOnlyToShowNames) {
    TempFolder folder;
    const std::string tagged = taggedStream(folder);
    const Outcome plain =
        runTool("'" + tagged + "' - >/dev/null", folder, "LD_DEBUG=files '" + TOOL + "'");
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_NE(plain.err.find("libc.so"), std::string::npos) << plain.err;
    for (const char* library : {"libtag", "tarvik-names", "libasound"})
        EXPECT_EQ(plain.err.find(library), std::string::npos) << library << " in " << plain.err;

    const std::string out = folder.file("info.txt");
    const Outcome info =
        runTool("--info '" + tagged + "' >'" + out + "'", folder, "LD_DEBUG=files '" + TOOL + "'");
    ASSERT_EQ(info.status, 0) << info.err;
    for (const char* library : {"libtag", "tarvik-names"})
        EXPECT_NE(info.err.find(library), std::string::npos) << library << " not in " << info.err;
    EXPECT_NE(readBytes(out).find("Song Title: Tagged Title\n"), std::string::npos)
        << readBytes(out);
}

// The tool finds the names module where the package puts it, relative to the program itself:
// a copy of the tool in some bin/ folder finds it in that folder's sibling, also when started
// through a link from elsewhere. Without the module --info shows everything else and says in
// one line what is missing and why.
TEST(DecodeTool, FindsTheNamesModuleBesideItself) {
    namespace fs = std::filesystem;
    TempFolder folder;
    const std::string tagged = taggedStream(folder);
    const std::string module = TARVIK_NAMES_MODULE_FILE;
    // The build tree keeps the installed layout: from src/cli, the module is under src/.
    const std::string builtPrograms = std::string(TARVIK_BINARY_DIR) + "/src/";
    ASSERT_EQ(module.rfind(builtPrograms, 0), 0u) << module;
    const std::string placed = folder.file(module.substr(builtPrograms.size()));
    const std::string program = folder.file("bin/tarvik-decode");
    const std::string link = folder.file("elsewhere/tarvik-decode");
    fs::create_directories(folder.file("bin"));
    fs::create_directories(folder.file("elsewhere"));
    fs::copy_file(TOOL, program);
    fs::create_symlink(program, link);

    const std::string out = folder.file("info.txt");
    const auto info = [&](const std::string& tool) {
        const Outcome o =
            runTool("--info '" + tagged + "' >'" + out + "'", folder, "'" + tool + "'");
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_NE(readBytes(out).find("\nPlay Time:"), std::string::npos) << readBytes(out);
        return std::make_pair(o.err, readBytes(out).find("Song Title: Tagged Title\n"));
    };
    const auto [missing, namesWithout] = info(program);
    EXPECT_EQ(namesWithout, std::string::npos);
    EXPECT_EQ(missing.rfind("tarvik-decode: ID3v2 and APEv2 names not shown: " + placed + ": ", 0),
              0u)
        << missing;
    EXPECT_EQ(std::count(missing.begin(), missing.end(), '\n'), 1) << missing;

    fs::create_directories(fs::path(placed).parent_path());
    fs::copy_file(module, placed);
    for (const std::string& tool : {program, link}) {
        const auto [err, names] = info(tool);
        EXPECT_EQ(err, "") << tool;
        EXPECT_NE(names, std::string::npos) << tool;
    }
}
