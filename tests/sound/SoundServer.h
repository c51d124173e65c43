#pragma once

// A private PulseAudio server with a null sink that plays in real time, and a recorder of what
// the sink hears, for tests of the real sound path: the ALSA backend's "default" device
// reaches the server through ALSA's PulseAudio plugin.

#include <chrono>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace sound {

using Clock = std::chrono::steady_clock;

// The current environment with some variables replaced.
class Environment {
  public:
    explicit Environment(const std::vector<std::pair<std::string, std::string>>& changes) {
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            bool replaced = false;
            for (const auto& [name, value] : changes)
                replaced = replaced || entry.rfind(name + "=", 0) == 0;
            if (!replaced) entries.push_back(entry);
        }
        for (const auto& [name, value] : changes)
            entries.push_back(name + "=" + value);
        for (std::string& entry : entries)
            pointers.push_back(entry.data());
        pointers.push_back(nullptr);
    }
    char* const* get() { return pointers.data(); }

  private:
    std::vector<std::string> entries;
    std::vector<char*> pointers;
};

// Starts `arguments` with the environment, standard input from /dev/null, standard output to
// `outFd` (or /dev/null when -1) and standard error to `errPath`. Returns the process id, or
// -1.
inline pid_t spawn(const std::vector<std::string>& arguments, Environment& environment, int outFd,
                   const std::string& errPath) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (outFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<char*> argv;
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environment.get()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

inline std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One server per test, in a runtime folder of its own, stopped by its process id.
class SoundServer {
  public:
    static constexpr const char* SINK = "tarvik_test";

    SoundServer(unsigned rate, unsigned channels) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tarvik-sound-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            why = "no temporary folder";
            return;
        }
        folder = pattern;
        Environment environment(variables());
        pid = spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                     "--use-pid-file=false", "--log-target=stderr", "-L",
                     "module-null-sink sink_name=" + std::string(SINK) +
                         " rate=" + std::to_string(rate) + " channels=" + std::to_string(channels) +
                         " format=s16le norewinds=1",
                     "-L", "module-native-protocol-unix"},
                    environment, -1, folder + "/server.log");
        if (pid < 0) {
            why = "pulseaudio could not be started (is it installed?)";
            return;
        }
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (!std::filesystem::exists(socket())) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                why = "pulseaudio ended at once: " + fileText(folder + "/server.log");
                return;
            }
            if (Clock::now() > deadline) {
                stop();
                why = "pulseaudio made no socket within 10 s: " + fileText(folder + "/server.log");
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // A client that connects while the server is still setting up can leave the sink in
        // a state where what is recorded no longer matches what was played.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        // ALSA's plugin and the recorder of this process find the server through these.
        for (const auto& [name, value] : variables())
            setenv(name.c_str(), value.c_str(), 1);
    }
    ~SoundServer() {
        stop();
        std::error_code ignored;
        if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    }
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    bool running() const { return pid > 0; }
    // Why the server is not running.
    const std::string& problem() const { return why; }
    const std::string& runtimeFolder() const { return folder; }
    std::vector<std::pair<std::string, std::string>> variables() const {
        return {
            {"XDG_RUNTIME_DIR", folder}, {"HOME", folder}, {"PULSE_SERVER", "unix:" + socket()}};
    }

    // Ends the server at once, as a crash would.
    void kill() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
        why = "the server was stopped";
    }

  private:
    std::string socket() const { return folder + "/pulse/native"; }
    void stop() {
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                ::kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid = -1;
    }

    std::string folder;
    std::string why;
    pid_t pid = -1;
};

// Records the null sink's monitor with parec, noting when each piece arrived, so that a
// sample's index tells when it was heard (plus the recorder's own latency of some 20 ms).
class Recorder {
  public:
    Recorder(const SoundServer& server, unsigned rate, unsigned channels) {
        int fds[2];
        if (pipe(fds) != 0) return;
        Environment environment(server.variables());
        pid = spawn({"parec", "--raw", "--format=s16le", "--rate=" + std::to_string(rate),
                     "--channels=" + std::to_string(channels), "--latency-msec=20", "-d",
                     std::string(SoundServer::SINK) + ".monitor"},
                    environment, fds[1], server.runtimeFolder() + "/parec.log");
        ::close(fds[1]);
        readFd = fds[0];
        reader = std::thread([this] { readAll(); });
    }
    ~Recorder() { stop(); }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    bool recording() const { return pid > 0; }

    // Waits until the recorder hears the sink (silence, while nothing plays): sound played
    // before that would be missed.
    bool waitUntilListening(std::size_t bytesWanted) {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        for (;;) {
            {
                std::lock_guard lock(mutex);
                if (bytes.size() >= bytesWanted) return true;
            }
            if (Clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // Ends the recording; what was heard stays readable.
    void stop() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
        if (reader.joinable()) reader.join();
        if (readFd >= 0) ::close(readFd);
        readFd = -1;
    }

    // Interleaved samples heard so far.
    std::vector<std::int16_t> samples() const {
        std::lock_guard lock(mutex);
        std::vector<std::int16_t> out(bytes.size() / 2);
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        return out;
    }
    // When the piece holding the sample at `index` (interleaved) reached the recorder: parec
    // delivers about every 20 ms, which bounds the resolution of the times measured.
    Clock::time_point arrivalOf(std::size_t index) const {
        std::lock_guard lock(mutex);
        for (const auto& [end, when] : arrivals)
            if (index * 2 < end) return when;
        return Clock::time_point::max();
    }

  private:
    void readAll() {
        unsigned char chunk[4096];
        for (;;) {
            const ssize_t got = ::read(readFd, chunk, sizeof chunk);
            if (got <= 0) return;
            const auto now = Clock::now();
            std::lock_guard lock(mutex);
            bytes.insert(bytes.end(), chunk, chunk + got);
            arrivals.emplace_back(bytes.size(), now);
        }
    }

    pid_t pid = -1;
    int readFd = -1;
    std::thread reader;
    mutable std::mutex mutex;
    std::vector<unsigned char> bytes;
    std::vector<std::pair<std::size_t, Clock::time_point>> arrivals;
};

} // namespace sound
