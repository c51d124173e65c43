#include "ui/Application.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QPalette>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include "cli/TerminalPlayer.h"
#include "platform/FileTypeRegistration.h"
#include "platform/InstanceAtom.h"
#include "playback/WaveDevices.h"
#include "settings/SettingsFiles.h"
#include "ui/CommandLine.h"
#include "ui/PlayerDialog.h"
#include "ui/QtPrompts.h"

namespace tarvik {

namespace {

constexpr const char* USAGE =
    "Usage: tarvik [FILE.mp3 | PLAYLIST.mpl | PLAYLIST.m3u | PLAYLIST.m3u8 | PLAYLIST.pls]\n"
    "       tarvik --register-file-types | --unregister-file-types\n"
    "Opens the player window; a file named on the command line plays at once and the window\n"
    "closes at its end. TARVIK_AUDIO chooses the sound device (alsa[:DEVICE], wav:PATH,\n"
    "null[:SPEED]).\n"
    "--register-file-types makes Tarvik open MPEG audio files and .mpl playlists for this user\n"
    "(desktop entry, MIME type, defaults); --unregister-file-types removes exactly that.\n";

bool displayAvailable() {
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    return set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY");
}

// Without a display an audio file still plays, in the terminal.
int playWithoutWindow(const std::string& commandLine) {
    const StartRequest request = parseStartRequest(commandLine);
    if (request.startMode != 1) {
        std::fprintf(stderr, "tarvik: no display to open the window on.\n");
        return 1;
    }
    std::fprintf(stderr, "tarvik: no display to open the window on; playing in the terminal.\n");
    PlayOptions options;
    options.fallbackWav = "/tmp/tarvik-played.wav";
    return runTerminalPlayer(request.startFile, options);
}

// The Settings dialog's two registration buttons, for packagers and scripts: the same
// message on standard output, the reason of a failure on standard error.
int changeFileTypes(bool registering) {
    const FileTypeFolders folders = FileTypeFolders::fromEnvironment();
    std::string error;
    const bool ok = registering ? registerFileTypes(folders, runningProgramPath(), &error)
                                : unregisterFileTypes(folders, &error);
    std::puts(fileTypeMessage(registering, ok).text);
    if (!ok && !error.empty()) std::fprintf(stderr, "tarvik: %s\n", error.c_str());
    return ok ? 0 : 1;
}

// A dark palette on request (TARVIK_PALETTE=dark), for desktops whose theme does not reach Qt
// and for looking at the window in dark colours without one.
void applyRequestedPalette() {
    const char* wanted = std::getenv("TARVIK_PALETTE");
    if (!wanted || std::string(wanted) != "dark") return;
    QApplication::setStyle(QStringLiteral("Fusion"));
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2b, 0x2d, 0x30));
    dark.setColor(QPalette::WindowText, QColor(0xe6, 0xe6, 0xe6));
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1f, 0x22));
    dark.setColor(QPalette::AlternateBase, QColor(0x2b, 0x2d, 0x30));
    dark.setColor(QPalette::Text, QColor(0xe6, 0xe6, 0xe6));
    dark.setColor(QPalette::Button, QColor(0x3a, 0x3c, 0x40));
    dark.setColor(QPalette::ButtonText, QColor(0xe6, 0xe6, 0xe6));
    dark.setColor(QPalette::Highlight, QColor(0x2f, 0x74, 0xd0));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    dark.setColor(QPalette::ToolTipBase, QColor(0x3a, 0x3c, 0x40));
    dark.setColor(QPalette::ToolTipText, QColor(0xe6, 0xe6, 0xe6));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        dark.setColor(QPalette::Disabled, role, QColor(0x80, 0x80, 0x80));
    QApplication::setPalette(dark);
}

// SIGTERM and SIGINT (logout, Ctrl+C in a terminal) close the window like its close box, so the
// player stops cleanly and gives its instance reference back. The handler only writes a byte;
// the window's thread does the rest.
int terminationPipe[2] = {-1, -1};

void onTerminationSignal(int) {
    const char byte = 1;
    (void)!::write(terminationPipe[1], &byte, 1);
}

void closeOnTermination(QWidget& window) {
    if (::pipe2(terminationPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(terminationPipe[0], QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
        char byte;
        while (::read(terminationPipe[0], &byte, 1) > 0) {
        }
        // An open dialog runs its own event loop and would keep the program alive: it is
        // dismissed first, without the questions its Cancel may ask.
        while (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            dialog->done(QDialog::Rejected);
        window.close();
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

} // namespace

ProgramRequest readProgramRequest(const std::vector<std::string>& arguments) {
    ProgramRequest request;
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h"))
        request.action = ProgramRequest::Action::ShowHelp;
    else if (arguments.size() == 1 && arguments[0] == "--version")
        request.action = ProgramRequest::Action::ShowVersion;
    else if (arguments.size() == 1 && arguments[0] == "--register-file-types")
        request.action = ProgramRequest::Action::RegisterFileTypes;
    else if (arguments.size() == 1 && arguments[0] == "--unregister-file-types")
        request.action = ProgramRequest::Action::UnregisterFileTypes;
    else
        request.commandLine = joinArguments(arguments);
    return request;
}

int runTarvik(int argc, char** argv) {
    const ProgramRequest request =
        readProgramRequest(std::vector<std::string>(argv + 1, argv + argc));
    switch (request.action) {
    case ProgramRequest::Action::ShowHelp:
        std::fputs(USAGE, stdout);
        return 0;
    case ProgramRequest::Action::ShowVersion:
        std::printf("tarvik %s\n", TARVIK_VERSION);
        return 0;
    case ProgramRequest::Action::RegisterFileTypes:
    case ProgramRequest::Action::UnregisterFileTypes:
        return changeFileTypes(request.action == ProgramRequest::Action::RegisterFileTypes);
    case ProgramRequest::Action::OpenWindow:
        break;
    }
    if (!displayAvailable()) return playWithoutWindow(request.commandLine);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarvik"));
    QApplication::setApplicationVersion(QStringLiteral(TARVIK_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("org.tarvik.Tarvik"));
    applyRequestedPalette();

    std::string error;
    std::shared_ptr<WaveDevice> device = createWaveDevice(waveDeviceSpecFromEnvironment(), error);
    if (!device) {
        std::fprintf(stderr, "tarvik: %s\n", error.c_str());
        return 2;
    }
    QtPrompts prompts;
    SettingsFiles files;
    InstanceAtom atom;
    int status = 0;
    {
        PlayerDialog window(device, prompts, files, atom);
        prompts.setParent(&window);
        closeOnTermination(window);
        // A sound device that cannot be opened ends the program with status -1 after its
        // message; leaving through the event loop lets the window shut down in order.
        window.setExitHandler([](int code) { QCoreApplication::exit(code); });
        window.show();
        if (window.start(request.commandLine) && window.isVisible()) status = app.exec();
    }
    atom.remove();
    return status;
}

} // namespace tarvik
