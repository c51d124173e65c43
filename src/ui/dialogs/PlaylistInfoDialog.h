#pragma once

#include <QDialog>

#include <memory>
#include <string>
#include <vector>

#include "ui/dialogs/TagFields.h"

class QIcon;
namespace Ui {
class PlaylistInfoDialog;
}

namespace tarvik {

class UserPrompts;

// The playlist with the MPEG properties and the ID3v1 tag of the selected entry. Tag edits
// are saved (after a question, unless Auto-Save is ticked) before another entry is shown and
// on OK; Play Song or a double-click closes the dialog asking the window to play the entry.
class PlaylistInfoDialog : public QDialog {
    Q_OBJECT

  public:
    // `selected` is the window's current entry; -1 (no current entry) opens without a
    // selection, any other index outside the list selects the first entry.
    PlaylistInfoDialog(const std::vector<std::string>& entries, const std::string& playlistTitle,
                       int selected, UserPrompts& prompts, QWidget* parent = nullptr);
    ~PlaylistInfoDialog() override;

    void setPlayIcon(const QIcon& icon);

    // After the dialog: the entry selected when it closed, and whether to play it.
    int selectedIndex() const { return selected; }
    bool playRequested() const { return play; }
    bool isTagModified() const { return tagModified; }

  public Q_SLOTS:
    // OK: saves pending tag edits; a failed write keeps the dialog open with the edits.
    void accept() override;
    void playSelected();

  private:
    void showSelected();
    void selectionChanged();
    // True when there was nothing to save, the user declined, or the tag was written.
    bool savePendingEdits();

    std::unique_ptr<Ui::PlaylistInfoDialog> ui;
    std::vector<std::string> entries;
    UserPrompts& prompts;
    TagFields fields;
    int selected = -1;
    bool play = false;
    bool tagModified = false;
};

} // namespace tarvik
