#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "playback/PlayerEngine.h"
#include "playlist/PlaylistFile.h"
#include "settings/PlayerSettings.h"
#include "tags/TrackNames.h"

class QMenu;
class QSystemTrayIcon;
namespace Ui {
class PlayerDialog;
}

namespace tarvik {

class Id3v1Tag;
class InstanceAtom;
class MprisBridge;
class SettingsFiles;
class UserPrompts;
class WaveDevice;

// What a file is called on the song line, in the window title, the tray tip and over MPRIS.
struct SongNames {
    QString artist; // empty when not known
    QString title;
    QString album;
};

// The player's window: the engine, the working options, the playlist, the equalizer levels
// and the tray icon live here, and every command a user gives ends here.
//
// For the dialogs opened from the window (File Information, Playlist Information, Equalizer,
// Settings) the public interface below is the whole contract:
//   - engine(), prompts(): the player and the way to ask the user;
//   - workingSettings(): the options the running program consults; a dialog that changes
//     them calls applyOptions() afterwards (setLivePreamp / setLiveThreadPriority while a
//     slider moves); storedSettings() is the image of the settings file, settingsFiles()
//     the files themselves;
//   - equalizerLevels(): the sixteen slider levels, read by the timer on every tick;
//   - playlistEntries(), currentIndex(), playlistTitle(), playlistPath(): the playlist;
//     playEntry(i) is what the Playlist Information dialog's Play Song asks for;
//   - currentFile(), loadFile(), updateDisplay().
// Everything runs on the thread that owns the window.
class PlayerDialog : public QMainWindow {
    Q_OBJECT
    friend class MprisBridge; // presses the same buttons and moves the same slider

  public:
    static constexpr int MAX_ENTRIES = 1023; // drops append while the list is shorter
    static constexpr int TIMER_PERIOD_MS = 250;
    static constexpr int TRAY_TIP_LENGTH = 63;

    PlayerDialog(std::shared_ptr<WaveDevice> device, UserPrompts& prompts, SettingsFiles& files,
                 InstanceAtom& atom, QWidget* parent = nullptr);
    ~PlayerDialog() override;

    // Loads the options and the default equalizer preset, checks for another instance and
    // opens what the command line names. False when the user chose not to run a second
    // instance: the window is closed then.
    bool start(const std::string& commandLine);

    PlayerEngine& engine() { return playerEngine; }
    UserPrompts& prompts() { return userPrompts; }
    SettingsFiles& settingsFiles() { return files; }
    PlayerSettings& workingSettings() { return working; }
    PlayerSettings& storedSettings() { return stored; }
    std::array<float, 16>& equalizerLevels() { return levels; }
    const std::vector<std::string>& playlistEntries() const { return entries; }
    int playlistCount() const { return static_cast<int>(entries.size()); }
    int currentIndex() const { return index; }
    int repeatMode() const { return repeat; }
    const std::string& playlistTitle() const { return title; }
    const std::string& playlistPath() const { return listPath; }
    const std::string& currentFile() const { return current; }
    // The current file's names, its ID3v1 tag read afresh (it may have been edited).
    SongNames currentSongNames() const;
    int startMode() const { return startModeValue; }
    // The program's path, for the file-type registration of the Settings dialog.
    std::string exePath() const;

    // Stops what plays and loads `path` (a byte string as the file system has it); plays it
    // at once when Auto-Start is on. True when the file could be opened for playing.
    bool loadFile(const std::string& path);
    // Stops what plays, loads entry `i` and plays it; the entry becomes the current one when
    // the load succeeds. Nothing happens for an index outside the list.
    void playEntry(int i);
    // Copies the working options into the engine (output mode, surround, live values) and
    // refreshes the display without moving the slider.
    void applyOptions();
    void setLivePreamp(int value);
    void setLiveThreadPriority(int position);
    // Refreshes buttons, texts, icons, slider, window title and tray from the current state.
    void updateDisplay();

    void openPlaylist(const std::string& path);
    void onDropFiles(const std::vector<std::string>& paths);

    // What a failed sound device leads to after its message: by default the process ends
    // with the given status at once.
    void setExitHandler(std::function<void(int)> handler) { exitHandler = std::move(handler); }
    // The id of the icon the tray shows (kept even where no tray exists).
    int trayIconId() const { return trayIcon; }
    const QString& trayTip() const { return trayTipText; }

  public Q_SLOTS:
    void onPlay();
    void onPause();
    void onStop();
    void onNext();
    void onPrevious();
    void onRepeatMode();
    void onSurround();
    void onOpenFile();
    void onOpenPlaylist();
    void savePlaylist();
    void clearPlaylist();
    void showFileInformation();
    void showPlaylistInformation();
    void showEqualizer();
    void showSettings();
    void showAbout();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void changeEvent(QEvent* event) override;

  private Q_SLOTS:
    void onTimer();
    void onSeekScroll();
    void onDeviceFailure();

  private:
    void buildPopups();
    void wireCommands();
    void applyIcons();
    void checkInstances();
    void endOfFile();
    void rewindEndedPlayback(const QString& status);
    void advanceAfterEnd();
    void seekStep();
    void setStatus(const QString& text);
    // Shows a command's status text and refreshes the display; keepSlider leaves the slider
    // where it is for this refresh.
    void showStatus(const QString& text, bool keepSlider);
    void writeTexts();
    void updateTray(const QString& tip, int iconId);
    void setIndicator(QWidget* label, int iconId);
    void startTimer250();
    void stopTimer();
    bool isPlayableFile(const std::string& path) const;
    int frameMs() const;

    std::unique_ptr<Ui::PlayerDialog> ui;
    PlayerEngine playerEngine;
    UserPrompts& userPrompts;
    SettingsFiles& files;
    InstanceAtom& atom;

    PlayerSettings stored;
    PlayerSettings working;
    std::atomic<std::int32_t> livePreamp{32768};
    std::atomic<bool> liveAdvancedBuffering{false};
    std::atomic<bool> liveInterBufferDelay{false};
    std::array<float, 16> levels{};

    std::string current;
    std::optional<TrackNames> currentTrackNames; // read once per load: never edited here
    std::vector<std::string> entries;
    int index = -1;
    int repeat = 0;
    std::string title;
    std::string listPath;
    int startModeValue = 0;
    std::string startFile;
    bool skipSliderRefresh = false;
    bool closing = false;
    bool seekPending = false;
    std::atomic<bool> deviceFailed{false};

    QTimer timer;
    ShuffleRandom random;
    QString statusText;
    QString songText;
    QString timeText = QStringLiteral("--:--");

    QMenu* popup0 = nullptr;
    QMenu* popup1 = nullptr;
    QSystemTrayIcon* tray = nullptr;
    bool trayTried = false;
    int trayIcon = 128;
    QString trayTipText;
    std::function<void(int)> exitHandler;
    std::unique_ptr<MprisBridge> mpris;
};

// The names of a file: with an ID3v1 title, the ID3v1 artist, title and album (the tag the
// window edits); else the ID3v2 or APEv2 names when the file has such a title; else the file
// name (fileTitle) as the title, with the ID3v1 artist and album when an untitled tag has them.
SongNames songNames(const std::string& path, const Id3v1Tag& tag,
                    const std::optional<TrackNames>& extended);

// A path as the window shows it: paths are the file system's bytes, shown through Qt's file
// name decoding.
QString shownPath(const std::string& bytes);

// The file name without its folder and without its last extension ("" when the name has no
// dot): "/music/Song.mp3" -> "Song".
std::string fileTitle(const std::string& path);
// A tray tip of at most 63 characters: longer titles are cut at a whole character and end
// in "...".
QString trayTipText(const QString& title);

} // namespace tarvik
