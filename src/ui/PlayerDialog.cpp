/*
 * Runs the player window. The constructor wires the generated widgets to slots and hands the
 * engine pointers to the window's live values. start() loads the settings, settles the instance
 * check and opens what the command line named. Commands load through loadFile, which always stops
 * and closes the engine first, and report through showStatus, which ends in updateDisplay. While
 * playing, a 250 ms timer reads the engine's frame and state, pushes equalizer gains and moves the
 * slider; an ended stream is rewound and the playlist advanced by repeat mode. A device failure on
 * the decode thread is queued to the window's thread before exiting.
 */
#include "ui/PlayerDialog.h"

#include "ui_PlayerDialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QShortcut>
#include <QSystemTrayIcon>

#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/InstanceAtom.h"
#include "platform/UserPrompts.h"
#include "settings/SettingsFiles.h"
#include "tags/Id3v1Tag.h"
#include "tags/MpegFileInfo.h"
#include "ui/CommandLine.h"
#include "ui/Icons.h"
#include "ui/MprisBridge.h"

namespace tarvik {

namespace {

const char* const AUDIO_FILTER = "MPEG-III Files (*.mp* *.MP*);;All Files (*)";

// Tray animation frames while playing.
constexpr int TRAY_FRAMES[3] = {153, 154, 156};
int trayFrame = 0; // lives for the whole run, as the animation does

} // namespace

// Used only for display; the byte string itself stays what is opened and compared.
QString shownPath(const std::string& bytes) {
    return QFile::decodeName(QByteArray::fromStdString(bytes));
}

SongNames songNames(const std::string& path, const Id3v1Tag& tag,
                    const std::optional<TrackNames>& extended) {
    const bool hasTag = tag.status == Id3v1Status::Ok;
    // An ID3v1 tag with an empty title does not win here; its artist and album are still kept for
    // the file-name fallback below.
    if (hasTag && tag.title[0])
        return {QString::fromLatin1(tag.artist), QString::fromLatin1(tag.title),
                QString::fromLatin1(tag.album)};
    // Reached only when the ID3v1 title is missing; the extended names are taken whole, empty
    // fields included.
    if (extended)
        return {QString::fromStdString(extended->artist), QString::fromStdString(extended->title),
                QString::fromStdString(extended->album)};
    SongNames names;
    if (hasTag) {
        names.artist = QString::fromLatin1(tag.artist);
        names.album = QString::fromLatin1(tag.album);
    }
    // With no dot in the name the title is empty: "/music/README" gives "".
    names.title = shownPath(fileTitle(path));
    return names;
}

// A fresh Id3v1Tag is built on each call, so a tag edit shows without reloading, while
// currentTrackNames stays as read at load time.
SongNames PlayerDialog::currentSongNames() const {
    return songNames(current, Id3v1Tag(current), currentTrackNames);
}

std::string fileTitle(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = path.rfind('.');
    // A dot inside a folder name is not an extension: in "/a.b/Song" the dot lies before the
    // name's start, so the result is "".
    if (dot == std::string::npos || dot < start) return "";
    return path.substr(start, dot - start);
}

QString trayTipText(const QString& title) {
    constexpr int limit = PlayerDialog::TRAY_TIP_LENGTH;
    if (title.size() <= limit) return title;
    // Leaves room for the three dots: 63 - 3 = 60 UTF-16 units are kept, or 59 when unit 59 is a
    // high surrogate, so the pair is dropped whole.
    int cut = limit - 3;
    // Never split a character that takes two UTF-16 units.
    if (title.at(cut - 1).isHighSurrogate()) --cut;
    return title.left(cut) + QStringLiteral("...");
}

PlayerDialog::PlayerDialog(std::shared_ptr<WaveDevice> device, UserPrompts& prompts,
                           SettingsFiles& files, InstanceAtom& atom, QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::PlayerDialog>()),
      playerEngine(std::move(device)), userPrompts(prompts), files(files), atom(atom),
      exitHandler([](int code) { std::exit(code); }) {
    // Must come first: every later step reaches widgets through ui.
    ui->setupUi(this);
    setWindowIcon(themedIcon(128, palette()));
    // Only configured here; startTimer250 starts it when playback begins.
    timer.setInterval(TIMER_PERIOD_MS);
    connect(&timer, &QTimer::timeout, this, &PlayerDialog::onTimer);
    buildPopups();
    wireCommands();
    // Drawn from the current palette; changeEvent draws them again when the palette changes.
    applyIcons();
    // Keep the song line's height stable whatever it shows, and give the status line room
    // for the longest of the player's own texts in the current font.
    ui->c1036->setMinimumHeight(ui->c1036->fontMetrics().height() + 6);
    // Widest of the three texts plus 12 pixels of margin: 230 pixels of text gives a minimum of
    // 242.
    int statusWidth = 0;
    for (const char* text :
         {"MPEG Format Error or Unsupported.", "Stream must be stopped to change mode.",
          "Digital Enhancement disabled."})
        statusWidth = std::max(
            statusWidth, ui->c1008->fontMetrics().horizontalAdvance(QString::fromLatin1(text)));
    ui->c1008->setMinimumWidth(statusWidth + 12);

    // Settings-file warnings reach the user as warning boxes through the same prompts the window
    // uses.
    files.setWarningHandler([this](const std::string& caption, const std::string& text) {
        userPrompts.showMessage(caption, text, PromptIcon::Warning);
    });
    // The engine is given pointers to the window's atomics, not values, so later stores into them
    // reach it without another call.
    playerEngine.setPreampSource(&livePreamp);
    playerEngine.setBufferingSources(&liveAdvancedBuffering, &liveInterBufferDelay);
    playerEngine.setUserPrompts(&userPrompts);
    // Called on the decode thread, before it marks itself finished: the flag keeps the
    // timer from taking the ended thread for the end of the file, and the message is shown
    // by the window's thread.
    QPointer<PlayerDialog> self(this);
    playerEngine.setDeviceFailureHandler([this, self] {
        deviceFailed = true;
        // Posted to the application object and run only while the QPointer still sees the window,
        // so a window destroyed before the queue runs is skipped.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self] {
                if (self) self->onDeviceFailure();
            },
            Qt::QueuedConnection);
    });
}

// The timer stops first, so no tick reaches the engine while it is stopped and closed.
PlayerDialog::~PlayerDialog() {
    timer.stop();
    playerEngine.stop();
    playerEngine.close();
}

// encodeName gives the path in the file system's byte form, the same form the window keeps its
// other paths in.
std::string PlayerDialog::exePath() const {
    return QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString();
}

void PlayerDialog::wireCommands() {
    connect(ui->c32774, &QAction::triggered, this, &PlayerDialog::onOpenFile);
    connect(ui->c32780, &QAction::triggered, this, &PlayerDialog::showFileInformation);
    connect(ui->c32776, &QAction::triggered, this, &QWidget::close);
    connect(ui->c32779, &QAction::triggered, this, &PlayerDialog::onOpenPlaylist);
    connect(ui->c32782, &QAction::triggered, this, &PlayerDialog::savePlaylist);
    connect(ui->c32781, &QAction::triggered, this, &PlayerDialog::clearPlaylist);
    connect(ui->c32771, &QAction::triggered, this, &PlayerDialog::showPlaylistInformation);
    connect(ui->c32787, &QAction::triggered, this, &PlayerDialog::showSettings);
    connect(ui->c16, &QAction::triggered, this, &PlayerDialog::showAbout);
    connect(ui->c1000, &QPushButton::clicked, this, &PlayerDialog::showFileInformation);
    connect(ui->c1068, &QPushButton::clicked, this, &PlayerDialog::showPlaylistInformation);
    connect(ui->c1018, &QPushButton::clicked, this, &PlayerDialog::showEqualizer);
    connect(ui->c1009, &QToolButton::clicked, this, &PlayerDialog::onPlay);
    connect(ui->c1014, &QToolButton::clicked, this, &PlayerDialog::onPause);
    connect(ui->c1017, &QToolButton::clicked, this, &PlayerDialog::onStop);
    connect(ui->c1038, &QToolButton::clicked, this, &PlayerDialog::onPrevious);
    connect(ui->c1039, &QToolButton::clicked, this, &PlayerDialog::onNext);
    connect(ui->c1090, &QPushButton::clicked, this, &PlayerDialog::onRepeatMode);
    connect(ui->c1001, &QPushButton::clicked, this, &PlayerDialog::onSurround);
    connect(ui->c1028, &QSlider::actionTriggered, this, &PlayerDialog::onSeekScroll);
    connect(ui->c1028, &QSlider::sliderReleased, this, &PlayerDialog::onSeekScroll);

    // Enter presses the default button, Play; Escape closes the window.
    for (int key : {int(Qt::Key_Return), int(Qt::Key_Enter)})
        connect(new QShortcut(QKeySequence(key), this), &QShortcut::activated, this, [this] {
            // A disabled Play button swallows the key, so Enter does nothing when nothing can be
            // played.
            if (ui->c1009->isEnabled()) ui->c1009->click();
        });
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this,
            &QWidget::close);
}

void PlayerDialog::applyIcons() {
    const QPalette& colours = palette();
    ui->c1009->setIcon(themedIcon(136, colours));
    ui->c1014->setIcon(themedIcon(141, colours));
    ui->c1039->setIcon(themedIcon(137, colours));
    ui->c1038->setIcon(themedIcon(138, colours));
    ui->c1017->setIcon(themedIcon(142, colours));
    // The indicators keep their ids; redraw them in the new colours.
    for (QWidget* label : {static_cast<QWidget*>(ui->c1019), static_cast<QWidget*>(ui->c1020)}) {
        // Labels never given an icon by setIndicator carry no property and stay blank.
        const QVariant id = label->property("iconId");
        if (id.isValid()) setIndicator(label, id.toInt());
    }
}

void PlayerDialog::changeEvent(QEvent* event) {
    // Only palette changes need new icons; every event still goes on to QMainWindow.
    if (event->type() == QEvent::PaletteChange) applyIcons();
    QMainWindow::changeEvent(event);
}

void PlayerDialog::setIndicator(QWidget* widget, int iconId) {
    auto* label = static_cast<QLabel*>(widget);
    // Stored on the label so applyIcons can redraw the same icon after a palette change.
    label->setProperty("iconId", iconId);
    const int side = 20;
    // 20 logical pixels scaled by the device pixel ratio: 40 by 40 pixels at ratio 2.
    label->setPixmap(themedIcon(iconId, palette()).pixmap(QSize(side, side), devicePixelRatio()));
}

bool PlayerDialog::start(const std::string& commandLine) {
    const StartRequest request = parseStartRequest(commandLine);
    startModeValue = request.startMode;
    startFile = request.startFile;

    // Title and tray get a placeholder before the settings load; this first updateTray call is
    // also what creates the tray.
    setWindowTitle(QStringLiteral("Tarvik - %1").arg(QStringLiteral("[None]")));
    updateTray(windowTitle(), 128);

    files.ensureFiles();
    files.loadSettings(stored);
    // The running program changes only the working copy; stored stays the image of the settings
    // file.
    working = stored;
    // The atomics the engine reads are seeded from the loaded settings; any nonzero value counts
    // as on.
    livePreamp = working.preamp;
    liveAdvancedBuffering = working.advancedBuffering != 0;
    liveInterBufferDelay = working.interBufferDelay != 0;
    playerEngine.setOutputMode(working.outputModeCode);
    playerEngine.setSurround(working.surroundEnabled != 0);
    updateDisplay();

    // Preset -1, the same one loadFile asks for when a file has no usable genre.
    const EqualizerLevels preset = files.loadPreset(-1);
    for (std::size_t i = 0; i < levels.size(); ++i)
        levels[i] = static_cast<float>(preset[i]);

    // Runs before MPRIS is set up, so a declined second instance never appears on the bus.
    checkInstances();
    if (closing) return false;
    mpris = std::make_unique<MprisBridge>(*this);

    // Mode 1 plays a single file, but only if it loaded; mode 2 opens a playlist.
    if (startModeValue == 1) {
        if (loadFile(startFile)) onPlay();
    } else if (startModeValue == 2) {
        openPlaylist(startFile);
    }
    return true;
}

void PlayerDialog::checkInstances() {
    // No registration found: this is the only instance, so it registers and goes on.
    if (atom.find() == 0) {
        atom.add();
        return;
    }
    // With the check off in the settings no question is asked, and this instance takes over as
    // below.
    if (working.checkInstances &&
        !userPrompts.askYesNo(
            "Tarvik Instantiation Warning",
            "A copy of Tarvik is already registered as running. Override and continue anyhow?")) {
        // This instance gives its reference back at exit, leaving the count as it was.
        atom.add();
        closing = true;
        close();
        return;
    }
    // Overriding clears every registration and then adds this one, so the count starts again at
    // one.
    atom.removeAll();
    atom.add();
}

void PlayerDialog::closeEvent(QCloseEvent* event) {
    // start() reads this flag to learn that checkInstances closed the window.
    closing = true;
    timer.stop();
    playerEngine.stop();
    playerEngine.close();
    // The wave device is reset as well as the stream.
    playerEngine.waveDevice().reset();
    // The tray may not exist when the platform offers none.
    if (tray) tray->hide();
    event->accept();
}

// Zero when nothing is loaded; seekStep checks for that before dividing.
int PlayerDialog::frameMs() const {
    return playerEngine.isLoaded() ? static_cast<int>(playerEngine.frameDurationMs()) : 0;
}

namespace {
// Only regular files are opened: opening a FIFO for reading would wait for a writer.
bool isRegularFile(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}
} // namespace

// Probes with its own MpegFileInfo, so the engine and what plays are left untouched.
bool PlayerDialog::isPlayableFile(const std::string& path) const {
    MpegFileInfo probe;
    return isRegularFile(path) && probe.open(path);
}

// Only stores the text; it reaches the label at the next writeTexts.
void PlayerDialog::setStatus(const QString& text) {
    statusText = text;
}

// Pushes the cached status, song and time texts into their labels; the other methods change only
// the cached fields.
void PlayerDialog::writeTexts() {
    ui->c1008->setText(statusText);
    ui->c1008->setToolTip(statusText); // dropped paths can be longer than the line
    ui->c1036->setText(songText);
    ui->c1055->setText(timeText);
}

void PlayerDialog::startTimer250() {
    timer.start();
}
void PlayerDialog::stopTimer() {
    timer.stop();
}

bool PlayerDialog::loadFile(const std::string& path) {
    // Whatever played is stopped, closed and its device reset before the new file is tried, so a
    // failed load leaves nothing playing.
    playerEngine.stop();
    playerEngine.close();
    playerEngine.waveDevice().reset();
    // The engine's own open decides, so what it says about a failure is about this file.
    const bool regular = isRegularFile(path);
    const bool ok = regular && playerEngine.openFile(path);
    if (ok) {
        if (working.autoLoadEqualizer) {
            Id3v1Tag tag(path);
            // Genre 255 is treated like a missing tag and gives preset -1; other bytes are read as
            // signed, so 17 stays 17 and 200 becomes -56.
            const int genre = tag.status == Id3v1Status::Ok && tag.genre != 255
                                  ? static_cast<int>(static_cast<std::int8_t>(tag.genre))
                                  : -1;
            const EqualizerLevels preset = files.loadPreset(genre);
            for (std::size_t i = 0; i < levels.size(); ++i)
                levels[i] = static_cast<float>(preset[i]);
        }
        setStatus(QStringLiteral("Ready."));
        // current and its names change only on success; the failure branch clears both.
        current = path;
        currentTrackNames = readTrackNames(path);
        // No tick reads the new file until onPlay starts the timer again.
        stopTimer();
        if (working.autoStart) onPlay();
    } else {
        // The engine words what the decoder found (a reserved sampling frequency); the box is
        // the window's to show.
        if (const StreamMessage* message = regular ? playerEngine.openFailureMessage() : nullptr)
            userPrompts.showMessage(message->caption, message->text, PromptIcon::Error);
        playerEngine.close();
        setStatus(QStringLiteral("MPEG Format Error or Unsupported."));
        current.clear();
        currentTrackNames.reset();
    }
    updateDisplay();
    return ok;
}

void PlayerDialog::playEntry(int i) {
    // Empty entries are rejected as well as indexes outside the list.
    if (i < 0 || i >= playlistCount() || entries[static_cast<std::size_t>(i)].empty()) return;
    // Goes through onStop rather than the engine alone, so the timer stops and the start mode is
    // cleared.
    if (playerEngine.canStop()) onStop();
    if (loadFile(entries[static_cast<std::size_t>(i)])) {
        onPlay();
        // The index moves only when the entry loaded; a failing entry leaves it where it was.
        index = i;
    }
    skipSliderRefresh = true;
    updateDisplay();
}

void PlayerDialog::showStatus(const QString& text, bool keepSlider) {
    setStatus(text);
    // The status label is written at once, ahead of the full refresh.
    writeTexts();
    if (keepSlider) skipSliderRefresh = true;
    updateDisplay();
}

void PlayerDialog::onPlay() {
    // The engine's return value is the status text shown; the timer starts whatever it says.
    const char* result = playerEngine.play();
    startTimer250();
    showStatus(QString::fromLatin1(result), true);
}

void PlayerDialog::onStop() {
    // With the start mode cleared, a file named on the command line no longer closes the window
    // when it ends.
    startModeValue = 0;
    const char* result = playerEngine.stop();
    stopTimer();
    showStatus(QString::fromLatin1(result), false);
}

void PlayerDialog::onPause() {
    startModeValue = 0;
    const char* result = playerEngine.pause();
    stopTimer();
    showStatus(QString::fromLatin1(result), true);
}

void PlayerDialog::onNext() {
    startModeValue = 0;
    const int count = playlistCount();
    // Nothing past the last entry: count 3 and index 2 returns, while index -1 moves to entry 0.
    if (count == 0 || index >= count - 1) return;
    ++index;
    // The index has already advanced even if this load fails.
    if (loadFile(entries[static_cast<std::size_t>(index)])) onPlay();
}

void PlayerDialog::onPrevious() {
    startModeValue = 0;
    // Index 0 or -1 has no previous entry.
    if (playlistCount() == 0 || index < 1) return;
    --index;
    // Keeps the index inside the list if it had gone past the end; count 3 and index 5 becomes 2.
    if (index >= playlistCount()) index = playlistCount() - 1;
    if (loadFile(entries[static_cast<std::size_t>(index)])) onPlay();
}

void PlayerDialog::onRepeatMode() {
    static const char* const texts[4] = {"Repeat mode off.", "Repeat current song.",
                                         "Repeat current playlist.", "Repeat shuffled playlist."};
    startModeValue = 0;
    // Cycles 0, 1, 2, 3 and back to 0; the value picks the status text here and the case in
    // advanceAfterEnd.
    repeat = (repeat + 1) % 4;
    showStatus(QString::fromLatin1(texts[repeat]), true);
}

void PlayerDialog::onSurround() {
    working.surroundEnabled = working.surroundEnabled ? 0 : 1;
    playerEngine.setSurround(working.surroundEnabled != 0);
    showStatus(working.surroundEnabled ? QStringLiteral("Digital Enhancement enabled.")
                                       : QStringLiteral("Digital Enhancement disabled."),
               true);
}

void PlayerDialog::onOpenFile() {
    const std::optional<std::string> path =
        userPrompts.openFile("Open MPEG Audio File", AUDIO_FILTER);
    // A cancelled dialog or an empty choice loads nothing and leaves what plays.
    if (path && !path->empty()) loadFile(*path);
}

void PlayerDialog::onTimer() {
    if (deviceFailed) return; // the program ends after the device's message
    // Set for the whole tick so refreshes run from it leave the slider alone; cleared at the end.
    skipSliderRefresh = true;
    // The true query gives the frame number used for the position; the false query gives the state
    // switched on below.
    const std::int32_t frame = playerEngine.status(true);
    const std::int32_t state = playerEngine.status(false);

    // An empty tip keeps the tray text; only the animation frame changes, one of three per tick.
    updateTray(QString(), TRAY_FRAMES[trayFrame]);
    trayFrame = (trayFrame + 1) % 3;

    // Each band's level becomes the gain the engine reads: k = 2^(17-i) and gain = (2k - level) /
    // k, so level 0 gives 2.0 and level k gives 1.0; band 0 has k = 131072.
    for (int i = 0; i < PlayerEngine::EQUALIZER_BANDS; ++i) {
        const float k = static_cast<float>(1 << (17 - i));
        playerEngine.equalizerGains[i].store((2.0f * k - levels[static_cast<std::size_t>(i)]) / k,
                                             std::memory_order_relaxed);
    }

    // Seconds from frames times frame length, with integer division: 1000 frames of 26 ms give 26
    // s.
    int seconds = 0;
    if (playerEngine.isLoaded() && frame > 0)
        seconds = static_cast<int>(static_cast<std::int64_t>(frameMs()) * frame / 1000);

    switch (state) {
    // State 0 only moves the slider and time, 2 rewinds as a stop, 1 is the end of the file, and
    // any other value changes nothing this tick.
    case 0:
        ui->c1028->setValue(seconds);
        timeText =
            QString::fromStdString(formatPlayTime(static_cast<std::uint32_t>(seconds) * 1000));
        writeTexts();
        break;
    case 2:
        rewindEndedPlayback(QStringLiteral("Stopped."));
        break;
    case 1:
        endOfFile();
        break;
    default:
        break;
    }
    skipSliderRefresh = false;
}

void PlayerDialog::endOfFile() {
    const int count = playlistCount();
    // A file from the command line (mode 1), or a start playlist that has run out (mode 2 with
    // index at count), closes the window; stop, pause, next, previous, repeat and seeking set the
    // mode back to 0.
    if (startModeValue == 1 || (startModeValue == 2 && index == count)) {
        close();
        return;
    }
    rewindEndedPlayback(QStringLiteral("Done."));
    advanceAfterEnd();
}

void PlayerDialog::rewindEndedPlayback(const QString& status) {
    // The thread has ended: the file is opened afresh, ready to play from its start.
    playerEngine.close();
    playerEngine.prepare();
    // Slider and time go back to zero, since the reopened file plays from its start.
    ui->c1028->setValue(0);
    timeText = QString::fromStdString(formatPlayTime(0));
    stopTimer();
    showStatus(status, false);
}

void PlayerDialog::advanceAfterEnd() {
    const int count = playlistCount();
    switch (repeat) {
    // Off: the next entry; running past the end is caught below.
    case 0:
        ++index;
        break;
    // Repeat song: the rewound file plays again and the index stays.
    case 1:
        onPlay();
        return;
    // Repeat list: the last entry wraps to 0.
    case 2:
        index = index + 1 >= count ? 0 : index + 1;
        break;
    // Shuffle draws an index inside the list; an empty list leaves the index alone.
    default:
        if (count > 0) index = drawShuffleIndex(count, random);
        break;
    }
    const auto exhausted = [&] {
        // An empty list ends without the exhausted text.
        if (count != 0) setStatus(QStringLiteral("Exhausted the playlist..."));
        updateDisplay();
    };
    // The list has ended: the index is pinned at count, the value endOfFile compares against.
    if (index >= count) {
        index = count;
        exhausted();
        return;
    }
    // Entries that fail to load are passed over, but at most once each: a list whose files
    // have all gone ends instead of trying them for ever.
    for (int tries = 0; tries < count && !playerEngine.isPlaying(); ++tries) {
        if (loadFile(entries[static_cast<std::size_t>(index)])) {
            onPlay();
            return;
        }
        // With repeat off, the end stops the search at count; otherwise it wraps, so with count 3
        // and repeat 2 a failing entry 2 is followed by entry 0.
        index = index + 1 >= count ? (repeat == 0 ? count : 0) : index + 1;
        if (index == count) break;
    }
    // Every try failed, or the end was reached: the list is marked exhausted.
    if (!playerEngine.isPlaying()) {
        index = count;
        exhausted();
    }
}

void PlayerDialog::onSeekScroll() {
    startModeValue = 0;
    // Slider moves made during a timer tick, or with nothing loaded, are not seeks.
    if (skipSliderRefresh || !playerEngine.isLoaded()) return;
    // The timer stops while seeking so its ticks don't pull the slider back to the playing frame.
    if (playerEngine.isPlaying()) stopTimer();
    // A step is already under way: it sees the new position when its pause ends.
    if (!seekPending) seekStep();
}

void PlayerDialog::seekStep() {
    const int d = frameMs();
    // Without a frame length there is no frame to seek to.
    if (d <= 0) return;
    const int target = ui->c1028->sliderPosition();
    // Slider seconds become a frame number: 60 s with 26 ms frames is 60000 / 26 = 2307.
    playerEngine.seekTo(target * 1000 / d);
    seekPending = true;
    // The pause between seeks lets the thread take the request; it runs on a timer so the
    // window keeps painting meanwhile.
    QTimer::singleShot(100, this, [this, target] {
        seekPending = false;
        const int now = ui->c1028->sliderPosition();
        timeText = QString::fromStdString(formatPlayTime(static_cast<std::uint32_t>(now) * 1000));
        writeTexts();
        // The thumb moved during the pause, so the seek is repeated for the new place.
        if (now != target) {
            seekStep();
            return;
        }
        // While the thumb is still held, its release seeks once more and restarts the timer.
        if (playerEngine.isPlaying() && !ui->c1028->isSliderDown()) startTimer250();
        // MPRIS clients hear of the jump only once the position has settled.
        if (mpris) mpris->seeked();
    });
}

void PlayerDialog::onDeviceFailure() {
    stopTimer();
    userPrompts.showMessage("Audio playback error", "Could not open wave device.",
                            PromptIcon::Error);
    // The exit comes after the message; setExitHandler decides what it does.
    exitHandler(-1);
}

} // namespace tarvik
