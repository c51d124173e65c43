/*
 * Runs the window's playlist commands, and every prompt goes through userPrompts, so scripted
 * answers can drive each path. Open takes a path or asks for one, then reads it through
 * readPlaylistFile with a playability check and a message callback. Save writes the entries under
 * the name playlistSaveName returns. Clear asks first, and drops either append to the playlist or
 * load a single file. Save and clear reset startModeValue to 0, and a drop does so only when the
 * playlist ends non-empty.
 */
#include "ui/PlayerDialog.h"

#include "ui_PlayerDialog.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include "platform/UserPrompts.h"

// The playlist commands of the window: open, save, clear, and files dropped on it.
namespace tarvik {

namespace {

// The ;; separators split the string into the entries of the dialog's file type list.
const char* const PLAYLIST_FILTER = "MPEG-III Playlist Files (*.mpl *.MPL);;All Files (*)";
// Open also reads the lists other players write; saving stays .mpl.
const char* const OPEN_PLAYLIST_FILTER =
    "Playlist Files (*.mpl *.m3u *.m3u8 *.pls *.MPL *.M3U *.M3U8 *.PLS);;"
    "MPEG-III Playlist Files (*.mpl *.MPL);;M3U Playlists (*.m3u *.m3u8 *.M3U *.M3U8);;"
    "PLS Playlists (*.pls *.PLS);;All Files (*)";

// A dropped URL's path as bytes: taken from its percent-encoded form, so a name that is not
// UTF-8 keeps its bytes.
std::string localPathBytes(const QUrl& url) {
    // A FullyEncoded path is plain ASCII, so toLatin1 loses nothing; decoding then turns each
    // escape back into its byte, for example %20 into a space.
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
}

} // namespace

void PlayerDialog::onOpenPlaylist() {
    // An empty path makes openPlaylist ask the user for one.
    openPlaylist(std::string());
}

void PlayerDialog::openPlaylist(const std::string& requested) {
    std::string path = requested;
    // Only an empty request opens the file dialog. A cancelled or empty choice leaves the playlist
    // untouched.
    if (path.empty()) {
        const std::optional<std::string> chosen =
            userPrompts.openFile("Open Playlist File", OPEN_PLAYLIST_FILTER);
        if (!chosen || chosen->empty()) return;
        path = *chosen;
    }
    PlaylistFileContents contents;
    // The first callback decides which listed entries are kept, the second shows the reader's
    // notices, and the results land in contents.
    readPlaylistFile(
        path, [this](const std::string& entry) { return isPlayableFile(entry); },
        [this](const std::string& caption, const std::string& text) {
            userPrompts.showMessage(caption, text, PromptIcon::Information);
        },
        contents);
    // The old entries are replaced even when the file yields none. repeat changes only when the
    // file set a mode.
    entries = std::move(contents.entries);
    title = contents.title;
    if (contents.repeatMode) repeat = *contents.repeatMode;
    // The index is used to load a file only when there is at least one entry.
    index = playlistStartIndex(repeat, playlistCount(), random);
    if (playlistCount() > 0) loadFile(entries[static_cast<std::size_t>(index)]);
    listPath = path;
    updateDisplay();
}

void PlayerDialog::savePlaylist() {
    startModeValue = 0;
    if (entries.empty()) {
        userPrompts.showMessage("Save Playlist", "Nothing to save!", PromptIcon::Information);
        return;
    }
    const std::optional<std::string> chosen =
        userPrompts.saveFile("Save Playlist File", PLAYLIST_FILTER);
    if (!chosen || chosen->empty()) return;
    // The adjusted name, not the one the dialog returned, is written and becomes listPath.
    const std::string name = playlistSaveName(*chosen);
    const PlaylistWriteResult result = writePlaylistFile(name, entries);
    userPrompts.showMessage("Save Playlist", playlistWrittenText(result.written),
                            PromptIcon::Information);
    listPath = name;
}

void PlayerDialog::clearPlaylist() {
    startModeValue = 0;
    // An empty list asks nothing and skips the display refresh.
    if (entries.empty()) return;
    if (userPrompts.askOkCancel("Confirmation",
                                "Do you really wish to clear the current playlist?")) {
        entries.clear();
        index = -1;
        title = "---";
        repeat = 0;
        listPath.clear();
        setStatus(QStringLiteral("Cleared Playlist..."));
    }
    // Cancel keeps the playlist but still refreshes the display.
    updateDisplay();
}

void PlayerDialog::dragEnterEvent(QDragEnterEvent* event) {
    // Drags without URLs are not accepted, so the window only takes drags that carry URLs.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void PlayerDialog::dropEvent(QDropEvent* event) {
    std::vector<std::string> paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) paths.push_back(localPathBytes(url));
    if (paths.empty()) return;
    event->acceptProposedAction();
    onDropFiles(paths);
}

void PlayerDialog::onDropFiles(const std::vector<std::string>& paths) {
    // When on, playable files are appended up to MAX_ENTRIES and the others are reported. When
    // off, only the first path is loaded and the rest are ignored.
    if (working.dragDropPlaylists) {
        int added = 0;
        int firstNew = -1;
        for (const std::string& path : paths) {
            // Files past the limit are skipped without the bad-file message.
            if (playlistCount() >= MAX_ENTRIES) continue;
            if (isPlayableFile(path)) {
                entries.push_back(path);
                // firstNew is the position of the first file appended; two files dropped on a list
                // of 5 give firstNew 5.
                if (added++ == 0) firstNew = playlistCount() - 1;
                setStatus(shownPath(path + fileTitle(path)));
                writeTexts();
            } else {
                userPrompts.showMessage("Drag and Drop Notification",
                                        std::string(SKIPPED_BAD_FILE_PREFIX) + path,
                                        PromptIcon::Warning);
            }
        }
        // The first new file is loaded only when canPlay is true or nothing is loaded yet.
        if (added > 0 && (playerEngine.canPlay() || !playerEngine.isLoaded())) {
            index = firstNew;
            loadFile(entries[static_cast<std::size_t>(index)]);
        }
        setStatus(
            QStringLiteral("Dropped %1 into playlist of %2...").arg(added).arg(playlistCount()));
        updateDisplay();
    } else if (!paths.empty()) {
        loadFile(paths.front());
    }
    // A drop that leaves the playlist empty keeps startModeValue as it was.
    if (playlistCount() != 0) startModeValue = 0;
}

} // namespace tarvik
