/*
 * Drives the File Information, Playlist Information, Equalizer and Player Settings dialogs through
 * Qt Test as a user would. Controls are found by object name, and the tests check what reaches the
 * audio files, the settings and preset files, and the player engine. Each test builds a Files
 * scratch folder whose copies of the demo stream carry optional ID3v1 tags. Its WatchingPrompts
 * goes to the dialogs, so every question and message is recorded and answered from a script. Tests
 * that need a failing write spoil the file after the dialog has opened it.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeDatabase>
#include <QPushButton>
#include <QSlider>
#include <QtTest>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sys/resource.h>
#include <unistd.h>

#include "common/TempFolder.h"
#include "platform/ThreadPriority.h"
#include "playback/PlayerEngine.h"
#include "playback/WaveDevices.h"
#include "settings/SettingsFiles.h"
#include "tags/GenreTable.h"
#include "tags/Id3v1Tag.h"
#include "tags/MpegFileInfo.h"
#include "ui/ScriptedPrompts.h"
#include "ui/dialogs/EqualizerDialog.h"
#include "ui/dialogs/FileInfoDialog.h"
#include "ui/dialogs/PlaylistInfoDialog.h"
#include "ui/dialogs/SettingsDialog.h"

using namespace tarvik;

namespace {

// TARVIK_SOURCE_DIR must expand to a string literal so it joins "/resources/demo.mp3" at compile
// time.
const std::string DEMO = TARVIK_SOURCE_DIR "/resources/demo.mp3";

// Searches all descendants for the object name. qFatal stops the whole run when the name is
// missing, so a renamed control fails at once instead of handing a null pointer to the checks. T
// defaults to QWidget for checks that only need the enabled state.
template <typename T = QWidget> T* control(const QWidget* dialog, const char* name) {
    T* found = dialog->findChild<T*>(QString::fromLatin1(name));
    if (!found) qFatal("no control %s", name);
    return found;
}

// Both buttons come from the QDialogButtonBox named "buttons"; button() gives null when the box
// lacks that standard button.
QPushButton* okButton(const QWidget* dialog) {
    return control<QDialogButtonBox>(dialog, "buttons")->button(QDialogButtonBox::Ok);
}
QPushButton* cancelButton(const QWidget* dialog) {
    return control<QDialogButtonBox>(dialog, "buttons")->button(QDialogButtonBox::Cancel);
}

void click(QAbstractButton* button) {
    QTest::mouseClick(button, Qt::LeftButton);
}

// Types into an edit as a user does (replacing what it holds).
void type(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    // Key by key with its text, as a keyboard layout delivers characters beyond ASCII.
    for (QChar c : text) {
        // Because these are real key events, each character passes through the edit's input
        // filtering and length limit just as typing does. The Latin-1, year and 30-character
        // checks rely on that.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(edit, &press);
        QApplication::sendEvent(edit, &release);
    }
}

// The 128 bytes of an ID3v1 tag.
std::string tagBytes(const std::string& title, int genre) {
    // The layout is "TAG", then the title padded or cut to 30 bytes, 60 spaces for artist and
    // album, the year "1999", a 30-byte comment and the genre byte: 3 + 30 + 60 + 4 + 30 + 1 =
    // 128. fileInfoYesWritesOnlyTheTagBytes expects the dialog's writer to produce exactly this
    // form.
    std::string tag = "TAG" + title;
    tag.resize(3 + 30, ' ');
    tag.append(30 + 30, ' ');
    tag.append("1999");
    tag.append(30, ' ');
    // Codes above 127 still land as the same byte; 255 becomes 0xFF.
    tag.push_back(static_cast<char>(genre));
    return tag;
}

// Scripted prompts that can look at the dialog at the moment a question is asked.
struct WatchingPrompts : ScriptedPrompts {
    // The hook runs before the scripted answer is given, so a test can read the dialog's state at
    // the moment the question appears.
    bool askYesNo(const std::string& caption, const std::string& text) override {
        if (onQuestion) onQuestion();
        return ScriptedPrompts::askYesNo(caption, text);
    }
    std::function<void()> onQuestion;
};

// Audio files in a scratch folder: copies of the demo stream, with or without a tag.
struct Files {
    // Writes the demo stream followed by the tag bytes. Calling it again with the same name
    // replaces the file, which the loops use to reset a case.
    std::string audio(const std::string& name, const std::string& tag = {}) const {
        const std::string path = folder.file(name);
        writeBytes(path, readBytes(DEMO) + tag);
        return path;
    }
    TempFolder folder;
    WatchingPrompts prompts;
};

// Each recorded prompt becomes "caption: text", so a whole sequence of questions and messages
// compares as one vector.
std::vector<std::string> questionsAsked(const ScriptedPrompts& prompts) {
    std::vector<std::string> texts;
    for (const auto& prompt : prompts.asked)
        texts.push_back(prompt.caption + ": " + prompt.text);
    return texts;
}

} // namespace

// Each private slot is one test, run in declaration order by QTEST_MAIN.
class DialogsTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void fileInfoShowsTheStreamAndTheTag();
    void genreBoxesCarryTheCodeOfTheirOwnName();
    void fileInfoOkWithoutChangesWritesNothing();
    void fileInfoYesWritesOnlyTheTagBytes();
    void fileInfoRefusesWhatLatin1CannotHold();
    void fileInfoTellsEachWriterFailure();
    void playlistInfoListsAndSelects();
    void playlistInfoAsksBeforeShowingAnotherEntry();
    void playlistInfoPlaysEscapesAndKeepsFailedEdits();
    void equalizerSlidersFollowTheBandTable();
    void equalizerResetLoadAndCancel();
    void equalizerSaveGenreReachesThePresetFile();
    void settingsLiveSlidersAndCancel();
    void settingsOkSavesAndTheEngineRefusesAModeChangeWhilePlaying();
    void settingsRegisterAndUnregisterFileTypes();
};

void DialogsTest::fileInfoShowsTheStreamAndTheTag() {
    Files f;
    const std::string path = f.audio("a.mp3", tagBytes("Song", 17));
    FileInfoDialog dialog(path, f.prompts);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Tarvik - File Information"));

    MpegFileInfo info;
    QVERIFY(info.open(path));
    // The expected texts come from MpegFileInfo itself, so the dialog must show exactly what the
    // parser produces for the same file.
    const std::pair<const char*, std::string> texts[] = {
        {"c1027", formatPlayTime(info.playTimeMs())},
        {"c1028", info.fileSizeText()},
        {"c1029", info.framesText()},
        {"c1018", info.typeText()},
        {"c1019", info.modeText()},
        {"c1020", info.frequencyText()},
        {"c1021", info.bitRateText()},
        {"c1023", info.checksumsText()},
        {"c1024", info.originalText()},
        {"c1025", info.copyrightText()}};
    for (const auto& [id, text] : texts) {
        // Refusing empty texts stops the check from passing on two blanks, which is what an
        // unreadable stream would give.
        QVERIFY2(!text.empty(), id);
        QCOMPARE(control<QLabel>(&dialog, id)->text(), QString::fromStdString(text));
    }
    QCOMPARE(control<QLineEdit>(&dialog, "c1078")->text(), QStringLiteral("Song"));
    QCOMPARE(control<QLineEdit>(&dialog, "c1081")->text(), QStringLiteral("1999"));
    // Genre code 17 from the tag appears by its name.
    QCOMPARE(control<QComboBox>(&dialog, "c1085")->currentText(), QStringLiteral("Rock"));

    // A file that is not MPEG audio: empty MPEG texts, the tag half still works.
    const std::string text = f.folder.file("notes.mp3");
    // 4000 'x' bytes hold no frame, yet the ID3v1 tag in the last 128 bytes is still read.
    writeBytes(text, std::string(4000, 'x') + tagBytes("Notes", 0));
    FileInfoDialog other(text, f.prompts);
    QCOMPARE(control<QLabel>(&other, "c1018")->text(), QString());
    QCOMPARE(control<QLineEdit>(&other, "c1078")->text(), QStringLiteral("Notes"));
}

void DialogsTest::genreBoxesCarryTheCodeOfTheirOwnName() {
    Files f;
    FileInfoDialog fileInfo(f.audio("a.mp3"), f.prompts);
    PlaylistInfoDialog playlistInfo({}, "", -1, f.prompts);
    EqualizerDialog::Levels levels{};
    SettingsFiles files(f.folder.file("config"));
    EqualizerDialog equalizer(levels, "", files, f.prompts);
    for (QWidget* dialog : std::initializer_list<QWidget*>{&fileInfo, &playlistInfo, &equalizer}) {
        auto* box = control<QComboBox>(dialog, "c1085");
        // The box holds one item per genreTable entry, and each item's data is a code whose
        // genreName() equals the item's text.
        QCOMPARE(box->count(), int(genreTable.size()));
        for (int i = 0; i < box->count(); ++i)
            QCOMPARE(QString::fromLatin1(genreName(box->itemData(i).toInt())), box->itemText(i));
    }
    // File Information and Equalizer sort their lists; Playlist Information keeps table order.
    for (QWidget* dialog : std::initializer_list<QWidget*>{&fileInfo, &equalizer}) {
        auto* box = control<QComboBox>(dialog, "c1085");
        // Each name is strictly less than the next, ignoring case, so the sorted lists also hold
        // no two names that differ only in case.
        for (int i = 1; i < box->count(); ++i)
            QVERIFY(box->itemText(i - 1).compare(box->itemText(i), Qt::CaseInsensitive) < 0);
    }
    QCOMPARE(control<QComboBox>(&playlistInfo, "c1085")->itemText(21),
             QStringLiteral("Glam Rock*"));

    // Codes without a name select nothing; a file without a tag shows genre 0.
    const struct {
        std::string tag;
        const char* shown;
    } cases[] = {{tagBytes("x", 58), "Gangsta' Rap*"},
                 {tagBytes("x", 28), "Vocal"},
                 {tagBytes("x", 61), ""},
                 {tagBytes("x", 200), ""},
                 {tagBytes("x", 255), ""},
                 {"", "Blues"}};
    // For code 58 the box selects the item carrying that code. For 61, 200 or 255 no item carries
    // the code, so currentText() is empty.
    for (const auto& c : cases) {
        const std::string path = f.audio("g.mp3", c.tag);
        FileInfoDialog dialog(path, f.prompts);
        QCOMPARE(control<QComboBox>(&dialog, "c1085")->currentText(), QString::fromLatin1(c.shown));
        EqualizerDialog eq(levels, path, files, f.prompts);
        // The equalizer preselects only the genre of a file that has a tag.
        QCOMPARE(control<QComboBox>(&eq, "c1085")->currentText(),
                 QString::fromLatin1(c.tag.empty() ? "" : c.shown));
    }
}

void DialogsTest::fileInfoOkWithoutChangesWritesNothing() {
    Files f;
    // Covers an untagged and a tagged file. OK with nothing changed accepts the dialog without a
    // question and leaves every byte as it was.
    for (const std::string& tag : {std::string(), tagBytes("Kept", 12)}) {
        const std::string path = f.audio("a.mp3", tag);
        const std::string before = readBytes(path);
        FileInfoDialog dialog(path, f.prompts);
        click(okButton(&dialog));
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(readBytes(path) == before);
        QVERIFY(f.prompts.asked.empty());
    }
    // A change answered No, and Cancel after a change, write nothing either.
    const std::string path = f.audio("b.mp3");
    const std::string before = readBytes(path);
    FileInfoDialog no(path, f.prompts);
    control<QComboBox>(&no, "c1085")->setFocus();
    // Down moves the genre box to the next item, which counts as a tag change.
    QTest::keyClick(control<QComboBox>(&no, "c1085"), Qt::Key_Down);
    QVERIFY(no.isModified());
    // The single No declines the confirmation, so nothing is written.
    f.prompts.answers = {false};
    click(okButton(&no));
    QCOMPARE(questionsAsked(f.prompts),
             std::vector<std::string>{
                 "Confirmation: Do you wish to update the ID3 tag information for this file?"});
    FileInfoDialog cancel(path, f.prompts);
    type(control<QLineEdit>(&cancel, "c1078"), "Other");
    // Cancel after an edit asks nothing: the count stays at the one question from the No case.
    click(cancelButton(&cancel));
    QCOMPARE(f.prompts.asked.size(), size_t(1));
    QVERIFY(readBytes(path) == before);
}

void DialogsTest::fileInfoYesWritesOnlyTheTagBytes() {
    Files f;
    // The demo stream alone, the prefix every result must keep unchanged.
    const std::string audio = readBytes(DEMO);
    const struct {
        const char* name;
        std::string tag;
        std::string expected; // the last 128 bytes afterwards
    } cases[] = {
        // An existing tag is overwritten in place; the genre it had (61, no name) becomes 255
        // because nothing is chosen in the box.
        {"tagged", tagBytes("Old", 61), tagBytes("New Title", 255)},
        // A file without a tag gets one appended; it showed Blues, and Blues is kept.
        {"untagged", "", tagBytes("New Title", 0)},
    };
    for (const auto& c : cases) {
        const std::string path = f.audio("a.mp3", c.tag);
        FileInfoDialog dialog(path, f.prompts);
        // Only the title and year are typed, and the year matches tagBytes. The expected tag
        // therefore differs from the old one only in the title and, for the tagged file, the
        // genre.
        type(control<QLineEdit>(&dialog, "c1078"), "New Title");
        type(control<QLineEdit>(&dialog, "c1081"), "1999");
        f.prompts.answers = {true};
        click(okButton(&dialog));
        const std::string after = readBytes(path);
        // Both files end 128 bytes longer than the demo. The tagged file's old tag is overwritten
        // in place, and the untagged file gets a new tag appended.
        QCOMPARE(after.size(), audio.size() + 128);
        QVERIFY2(after.compare(0, audio.size(), audio) == 0, c.name);
        // All 128 bytes must match, so the writer pads unused fields with spaces just as tagBytes
        // does.
        QCOMPARE(after.substr(audio.size()), c.expected);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }
}

// Decision: characters a Latin-1 tag cannot hold are refused at the field as they are typed
// or pasted; the rest of the text stays. What is shown is what is written.
void DialogsTest::fileInfoRefusesWhatLatin1CannotHold() {
    Files f;
    const std::string path = f.audio("a.mp3");
    FileInfoDialog dialog(path, f.prompts);
    auto* title = control<QLineEdit>(&dialog, "c1078");
    type(title, QStringLiteral("Björk 日本 – Jóga"));
    // The two CJK characters and the en dash are dropped while the spaces around them stay: "Björk
    // " + " " + " " + "Jóga" leaves three spaces.
    QCOMPARE(title->text(), QStringLiteral("Björk   Jóga"));
    title->setFocus();
    title->selectAll();
    // insert() acts like a paste. The snowman is dropped, and "Sigur Rós " keeps its trailing
    // space.
    title->insert(QStringLiteral("Sigur Rós ☃"));
    QCOMPARE(title->text(), QStringLiteral("Sigur Rós "));
    type(control<QLineEdit>(&dialog, "c1081"), "199999");
    // The year edit takes only four characters, the ID3v1 year width, so "199999" keeps "1999".
    QCOMPARE(control<QLineEdit>(&dialog, "c1081")->text(), QStringLiteral("1999"));
    type(control<QLineEdit>(&dialog, "c1083"), QString(40, QLatin1Char('c')));
    // c1083 stops at 30 characters, the width of an ID3v1 text field.
    QCOMPARE(control<QLineEdit>(&dialog, "c1083")->text().size(), 30);
    f.prompts.answers = {true};
    click(okButton(&dialog));
    Id3v1Tag tag(path);
    QCOMPARE(tag.status, Id3v1Status::Ok);
    // Read back from the file, the title has no trailing space, and ó is the single Latin-1 byte
    // 0xF3.
    QCOMPARE(std::string(tag.title), std::string("Sigur R\xf3s"));
}

void DialogsTest::fileInfoTellsEachWriterFailure() {
    Files f;
    // With SIGXFSZ ignored, a write beyond RLIMIT_FSIZE fails with an error instead of ending the
    // test process, so the "no room to append" case can report its message.
    std::signal(SIGXFSZ, SIG_IGN);
    const struct {
        const char* name;
        std::function<void(const std::string&)> spoil; // done while the dialog is open
        const char* message;
    } cases[] = {
        {"file removed", [](const std::string& path) { std::filesystem::remove(path); },
         "The file could not be updated. It may be read-only, or is in use."},
        {"file cut short", [](const std::string& path) { writeBytes(path, std::string(100, 0)); },
         "Could not find tag information."},
        {"no room to append",
         [](const std::string& path) {
             // Caps file growth at the current size, so the untagged file cannot take its 128
             // appended bytes.
             const rlim_t size = std::filesystem::file_size(path);
             rlimit limit{};
             getrlimit(RLIMIT_FSIZE, &limit);
             limit.rlim_cur = size;
             setrlimit(RLIMIT_FSIZE, &limit);
         },
         "Tag could not be created."},
    };
    for (const auto& c : cases) {
        const std::string path = f.audio("a.mp3");
        f.prompts.asked.clear();
        FileInfoDialog dialog(path, f.prompts);
        // Typing an artist marks the tag modified, so OK asks and then tries to write.
        type(control<QLineEdit>(&dialog, "c1079"), "Artist");
        c.spoil(path);
        f.prompts.answers = {true};
        click(okButton(&dialog));
        // The limit goes back to its maximum before any check. QCOMPARE returns from the test on
        // failure, and a lasting limit would also make later writeBytes calls fail.
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_FSIZE, &limit);
        // The error is recorded as a prompt too, captioned "Error Updating ID3 Tag.", and it is
        // the last entry.
        QCOMPARE(questionsAsked(f.prompts).back(),
                 std::string("Error Updating ID3 Tag.: ") + c.message);
        QVERIFY2(dialog.result() == QDialog::Accepted, c.name); // closes in every case
    }
    if (geteuid() != 0) { // root writes read-only files regardless
        const std::string path = f.audio("ro.mp3");
        // With owner_read only, opening for writing fails with the read-only message.
        std::filesystem::permissions(path, std::filesystem::perms::owner_read);
        FileInfoDialog dialog(path, f.prompts);
        type(control<QLineEdit>(&dialog, "c1079"), "Artist");
        f.prompts.answers = {true};
        click(okButton(&dialog));
        QCOMPARE(f.prompts.asked.back().text,
                 std::string("The file could not be updated. It may be read-only, or is in use."));
    }
}

void DialogsTest::playlistInfoListsAndSelects() {
    Files f;
    // The third entry is never created, so loading it fails.
    const std::vector<std::string> entries = {f.audio("a.mp3", tagBytes("Alpha", 13)),
                                              f.audio("b.mp3"), f.folder.file("gone.mp3")};
    // -1 opens without a selection; an index past the list selects the first entry.
    const struct {
        int current, selected;
    } cases[] = {{-1, -1}, {0, 0}, {1, 1}, {2, 2}, {3, 0}, {7, 0}};
    for (const auto& c : cases) {
        PlaylistInfoDialog dialog(entries, "Road Trip", c.current, f.prompts);
        // For every start index, selectedIndex() and the list's current row must agree.
        QCOMPARE(dialog.selectedIndex(), c.selected);
        QCOMPARE(control<QListWidget>(&dialog, "c1069")->currentRow(), c.selected);
    }
    PlaylistInfoDialog dialog(entries, "Road Trip", -1, f.prompts);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Tarvik - Playlist Information"));
    // The list name is followed by the entry count in brackets.
    QCOMPARE(control<QLabel>(&dialog, "c1067")->text(), QStringLiteral("Road Trip [3]"));
    auto* list = control<QListWidget>(&dialog, "c1069");
    // Rows are numbered from 1, so the second row reads "2: " and then the full path.
    QCOMPARE(list->item(1)->text(), QStringLiteral("2: ") + QString::fromStdString(entries[1]));
    // Nothing selected: nothing shown, nothing to edit or play.
    QVERIFY(!control(&dialog, "c1009")->isEnabled());
    QVERIFY(!control(&dialog, "c1078")->isEnabled());
    QCOMPARE(control<QLabel>(&dialog, "c1018")->text(), QString());

    list->setCurrentRow(0);
    // Genre 13 from the first file's tag is shown as Pop.
    QCOMPARE(control<QLineEdit>(&dialog, "c1078")->text(), QStringLiteral("Alpha"));
    QCOMPARE(control<QComboBox>(&dialog, "c1085")->currentText(), QStringLiteral("Pop"));
    QVERIFY(control(&dialog, "c1077")->isEnabled()); // the tag indicator
    QVERIFY(control(&dialog, "c1009")->isEnabled());
    QVERIFY(!control<QLabel>(&dialog, "c1018")->text().isEmpty());
    list->setCurrentRow(1);
    QCOMPARE(control<QLineEdit>(&dialog, "c1078")->text(), QString());
    // File Information shows Blues for an untagged file, but this dialog leaves the genre box with
    // no current item.
    QCOMPARE(control<QComboBox>(&dialog, "c1085")->currentIndex(), -1);
    QVERIFY(!control(&dialog, "c1077")->isEnabled());
    list->setCurrentRow(2);
    // For the entry that does not exist, the error label names its path.
    QCOMPARE(control<QLabel>(&dialog, "c1086")->text(),
             QStringLiteral("Error occurred loading: ") + QString::fromStdString(entries[2]));
    QVERIFY(!control(&dialog, "c1009")->isEnabled());
    // Moving between rows without edits never asks anything.
    QVERIFY(f.prompts.asked.empty());

    // An empty list gives this fixed label whatever the name and start index.
    PlaylistInfoDialog empty({}, "Unknown", 0, f.prompts);
    QCOMPARE(control<QLabel>(&empty, "c1067")->text(), QStringLiteral("No Collection Loaded"));
}

void DialogsTest::playlistInfoAsksBeforeShowingAnotherEntry() {
    Files f;
    const std::vector<std::string> entries = {f.audio("a.mp3", tagBytes("Alpha", 13)),
                                              f.audio("b.mp3", tagBytes("Beta", 13))};
    const std::string original = readBytes(entries[0]);
    // Each case gives the auto-save box, the answer, whether a question is expected and whether
    // the artist reaches the first file. With auto-save on, the edit is written without asking;
    // with it off, the answer decides.
    const struct {
        bool autoSave, answer;
        bool asked, written;
    } cases[] = {
        {false, false, true, false}, {false, true, true, true}, {true, false, false, true}};
    for (const auto& c : cases) {
        // Restores the first file and clears the prompt record, so cases do not see each other's
        // writes or questions.
        writeBytes(entries[0], original);
        f.prompts.asked.clear();
        f.prompts.answers = {c.answer};
        PlaylistInfoDialog dialog(entries, "List", 0, f.prompts);
        control<QCheckBox>(&dialog, "c1005")->setChecked(c.autoSave);
        type(control<QLineEdit>(&dialog, "c1079"), "Someone");
        QVERIFY(dialog.isTagModified());
        // The question comes while the edited entry is still shown.
        QString shownWhenAsked;
        f.prompts.onQuestion = [&] {
            shownWhenAsked = control<QLineEdit>(&dialog, "c1079")->text();
        };
        // Switching rows is what triggers the question or the automatic save.
        control<QListWidget>(&dialog, "c1069")->setCurrentRow(1);
        f.prompts.onQuestion = nullptr;
        QCOMPARE(f.prompts.asked.size(), size_t(c.asked ? 1 : 0));
        if (c.asked) QCOMPARE(shownWhenAsked, QStringLiteral("Someone"));
        QCOMPARE(Id3v1Tag(entries[0]).artist == std::string("Someone"), c.written);
        // Whatever the answer, the selection moves to row 1, shows Beta and clears the modified
        // flag.
        QCOMPARE(dialog.selectedIndex(), 1);
        QCOMPARE(control<QLineEdit>(&dialog, "c1078")->text(), QStringLiteral("Beta"));
        QVERIFY(!dialog.isTagModified());
        // Back and forth without edits asks nothing more.
        control<QListWidget>(&dialog, "c1069")->setCurrentRow(0);
        QCOMPARE(f.prompts.asked.size(), size_t(c.asked ? 1 : 0));
    }
}

void DialogsTest::playlistInfoPlaysEscapesAndKeepsFailedEdits() {
    Files f;
    std::vector<std::string> entries = {f.audio("a.mp3"), f.audio("b.mp3"), f.audio("c.mp3")};
    {
        PlaylistInfoDialog dialog(entries, "List", 0, f.prompts);
        // The play button accepts the dialog and requests playback of the selected entry.
        click(control<QPushButton>(&dialog, "c1009"));
        QVERIFY(dialog.playRequested());
        QCOMPARE(dialog.selectedIndex(), 0);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }
    {
        PlaylistInfoDialog dialog(entries, "List", 0, f.prompts);
        auto* list = control<QListWidget>(&dialog, "c1069");
        dialog.show();
        // Item rectangles only mean something once the dialog is shown and laid out, so the test
        // waits for exposure before clicking at the third row's centre.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QRect third = list->visualItemRect(list->item(2));
        // The single click selects row 2 first, so the double click plays that row.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, third.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, third.center());
        QVERIFY(dialog.playRequested());
        QCOMPARE(dialog.selectedIndex(), 2);
    }
    {
        // Escape closes without saving and without playing.
        const std::string before = readBytes(entries[1]);
        PlaylistInfoDialog dialog(entries, "List", 1, f.prompts);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        type(control<QLineEdit>(&dialog, "c1078"), "Edited");
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(!dialog.playRequested());
        QVERIFY(readBytes(entries[1]) == before);
        // asked is never cleared in this test, so this also shows that the two earlier blocks
        // asked nothing.
        QVERIFY(f.prompts.asked.empty());
    }
    {
        // A write that fails keeps the entry and its edits; the dialog stays open.
        PlaylistInfoDialog dialog(entries, "List", 1, f.prompts);
        dialog.show();
        type(control<QLineEdit>(&dialog, "c1078"), "Edited");
        // With the file removed, every write to this entry fails.
        std::filesystem::remove(entries[1]);
        // Two Yes answers: one for the question on switching rows, one for the question on OK.
        f.prompts.answers = {true, true};
        control<QListWidget>(&dialog, "c1069")->setCurrentRow(2);
        // After the failed save, row 1 stays selected in both the dialog and the list, and the
        // edited title stays too.
        QCOMPARE(dialog.selectedIndex(), 1);
        QCOMPARE(control<QListWidget>(&dialog, "c1069")->currentRow(), 1);
        QCOMPARE(control<QLineEdit>(&dialog, "c1078")->text(), QStringLiteral("Edited"));
        click(okButton(&dialog));
        // A failed write on OK leaves this dialog open, whereas File Information closes in every
        // case.
        QVERIFY(dialog.isVisible());
        const std::vector<std::string> expected = {
            "Confirmation: Do you wish to update the ID3 tag information for this file?",
            "Error Updating ID3 Tag.: The file could not be updated. It may be read-only, or is "
            "in use.",
            "Confirmation: Do you wish to update the ID3 tag information for this file?",
            "Error Updating ID3 Tag.: The file could not be updated. It may be read-only, or is "
            "in use."};
        QCOMPARE(questionsAsked(f.prompts), expected);
    }
}

void DialogsTest::equalizerSlidersFollowTheBandTable() {
    Files f;
    SettingsFiles files(f.folder.file("config"));
    EqualizerDialog::Levels levels{};
    // With integer division, band b starts at (262144 >> b) / 3: 87,381 for band 0 and 2 for band
    // 15.
    for (int band = 0; band < 16; ++band)
        levels[size_t(band)] = float((262144 >> band) / 3);
    EqualizerDialog dialog(levels, "", files, f.prompts);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Tarvik - Graphical Equalizer"));
    const struct {
        const char* id;
        int maximum, tick;
    } bands[] = {{"c1006", 262144, 8192}, {"c1007", 131072, 4096}, {"c1010", 65536, 2048},
                 {"c1011", 32768, 1024},  {"c1012", 16384, 1024},  {"c1013", 8192, 512},
                 {"c1015", 4096, 256},    {"c1016", 2048, 128},    {"c1018", 1024, 128},
                 {"c1022", 512, 64},      {"c1023", 256, 32},      {"c1024", 128, 16},
                 {"c1025", 64, 16},       {"c1026", 32, 8},        {"c1027", 16, 4},
                 {"c1029", 8, 2}};
    for (int band = 0; band < 16; ++band) {
        auto* slider = control<QSlider>(&dialog, bands[band].id);
        QCOMPARE(slider, dialog.slider(band));
        QCOMPARE(slider->orientation(), Qt::Vertical);
        QVERIFY(slider->invertedAppearance()); // position 0 at the top
        QCOMPARE(slider->minimum(), 0);
        // Maxima halve from 262,144 for band 0 to 8 for band 15, so each start value is a third of
        // its slider's range.
        QCOMPARE(slider->maximum(), bands[band].maximum);
        QCOMPARE(slider->tickInterval(), bands[band].tick);
        QCOMPARE(slider->value(), (262144 >> band) / 3);
    }
    // Moving one slider writes all sixteen levels at once.
    dialog.slider(15)->setValue(7);
    // Slider 15 at 7 gives level 15 exactly 7.0. Level 14 holds 5, the truncated third of 16.
    QCOMPARE(levels[15], 7.0f);
    QCOMPARE(levels[14], float(16 / 3));
}

void DialogsTest::equalizerResetLoadAndCancel() {
    Files f;
    SettingsFiles files(f.folder.file("config"));
    QVERIFY(files.ensureFiles());
    // Genre 17's preset is a quarter of each band's maximum. The files are fresh, so savePreset
    // reports Added.
    EqualizerLevels rock{};
    for (int band = 0; band < 16; ++band)
        rock[size_t(band)] = (262144 >> band) / 4;
    QVERIFY(files.savePreset(17, rock) == PresetSaveResult::Added);
    EqualizerLevels flat = neutralEqualizerLevels();
    EqualizerDialog::Levels opened{};
    // Every opened level is 1.0, unlike both the neutral and the genre values, so any write to
    // levels shows.
    opened.fill(1.0f);
    auto asFloats = [](const EqualizerLevels& v) {
        EqualizerDialog::Levels out{};
        for (size_t i = 0; i < v.size(); ++i)
            out[i] = float(v[i]);
        return out;
    };

    {
        // Reset (Yes), then Cancel answered No: Reset moved only the sliders.
        EqualizerDialog::Levels levels = opened;
        EqualizerDialog dialog(levels, "", files, f.prompts);
        // Yes confirms the reset, and No answers the cancel warning.
        f.prompts.answers = {true, false};
        click(control<QPushButton>(&dialog, "c1030"));
        // The reset puts slider 0 at the neutral level.
        QCOMPARE(dialog.slider(0)->value(), flat[0]);
        QVERIFY(levels == opened);
        click(cancelButton(&dialog));
        QVERIFY(levels == opened);
        const std::vector<std::string> expected = {
            "Reset EQ: Are you sure you wish to reset the EQ?",
            "Equalizer Warning: Ignore EQ setting changes?"};
        QCOMPARE(questionsAsked(f.prompts), expected);
    }
    {
        // Load Genre of the chosen genre, then OK: the preset becomes the levels.
        EqualizerDialog::Levels levels = opened;
        EqualizerDialog dialog(levels, "", files, f.prompts);
        auto* genres = control<QComboBox>(&dialog, "c1085");
        // The genre box is sorted, so Rock is looked up by its text rather than by a row.
        genres->setCurrentIndex(genres->findText(QStringLiteral("Rock")));
        click(control<QPushButton>(&dialog, "c1032"));
        // Load Genre only moves the sliders; levels stay as opened until OK.
        QVERIFY(levels == opened);
        click(okButton(&dialog));
        // OK copies the slider positions, now Rock's preset, into levels as floats.
        QVERIFY(levels == asFloats(rock));
    }
    {
        // Load Genre without a genre loads the default preset; a slider moved afterwards
        // makes it live, and Cancel answered Yes brings back the levels of the opening.
        EqualizerDialog::Levels levels = opened;
        EqualizerDialog dialog(levels, "", files, f.prompts);
        // Opened without a file path, the genre box has no current genre here.
        click(control<QPushButton>(&dialog, "c1032"));
        QCOMPARE(dialog.slider(3)->value(), flat[3]);
        dialog.slider(0)->setValue(1000);
        // Moving slider 0 writes every band from its slider, so band 3 takes the loaded neutral
        // value.
        QCOMPARE(levels[3], float(flat[3]));
        f.prompts.answers = {true};
        click(cancelButton(&dialog));
        QVERIFY(levels == opened);
    }
}

void DialogsTest::equalizerSaveGenreReachesThePresetFile() {
    Files f;
    SettingsFiles files(f.folder.file("config")); // no files yet: the buttons make them
    EqualizerDialog::Levels levels{};
    for (int band = 0; band < 16; ++band)
        levels[size_t(band)] = float((262144 >> band) / 8);
    // Each band starts at an eighth of its maximum, the values expected back in the preset file.
    EqualizerDialog dialog(levels, "", files, f.prompts);
    auto* genres = control<QComboBox>(&dialog, "c1085");
    genres->setCurrentIndex(genres->findText(QStringLiteral("Gangsta' Rap*")));
    // Save Genre stores all sixteen slider values under code 58, the genre chosen by name; the
    // preset file is created on the way.
    click(control<QPushButton>(&dialog, "c1033"));
    PresetOrigin origin{};
    EqualizerLevels stored = files.loadPreset(58, &origin);
    // The Genre origin shows the levels were found stored under that code.
    QVERIFY(origin == PresetOrigin::Genre);
    for (int band = 0; band < 16; ++band)
        QCOMPARE(stored[size_t(band)], (262144 >> band) / 8);
    // Save stores the default preset.
    dialog.slider(0)->setValue(5);
    click(control<QPushButton>(&dialog, "c1031"));
    // loadPreset(-1) reads the default preset, which now starts with 5. Genre 58 still holds
    // 262144 / 8 = 32,768 in band 0.
    QCOMPARE(files.loadPreset(-1)[0], 5);
    QCOMPARE(files.loadPreset(58)[0], 262144 / 8);
}

void DialogsTest::settingsLiveSlidersAndCancel() {
    Files f;
    SettingsFiles files(f.folder.file("config"));
    files.ensureFiles();
    PlayerSettings onFile;
    onFile.preamp = 20000;
    onFile.threadPriority = 0;
    // The file holds preamp 20,000 and priority 0, unlike the fresh record, so the check below
    // shows the dialog reloads from the file.
    files.saveSettings(onFile);
    PlayerSettings record, live;
    std::vector<int> preamps;
    PlayerEngine engine(std::make_shared<NullWaveDevice>(1.0));
    // The lambda collects every preamp value the dialog reports as the slider moves; the last
    // argument is the program path the dialog is given.
    SettingsDialog dialog(
        record, live, files, engine, f.prompts, [&](int value) { preamps.push_back(value); },
        "/usr/bin/tarvik");
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Tarvik - Player Settings"));
    QVERIFY(record == onFile); // reloaded from the file
    auto* preamp = control<QSlider>(&dialog, "c1042");
    auto* priority = control<QSlider>(&dialog, "c1040");
    QCOMPARE(preamp->value(), 20000);
    QCOMPARE(preamp->maximum(), 65536);
    QCOMPARE(preamp->tickInterval(), 4096);
    QCOMPARE(priority->minimum(), -15);
    QCOMPARE(priority->maximum(), 15);
    QCOMPARE(priority->tickInterval(), 2);

    preamp->setValue(40000);
    // One setValue gives exactly one callback, and live follows at once.
    QCOMPARE(preamps, std::vector<int>{40000});
    QCOMPARE(live.preamp, 40000);
    // Without a decode thread the priority is only stored.
    priority->setValue(-2);
    QCOMPARE(live.threadPriority, -2);

    QVERIFY(engine.openFile(DEMO));
    engine.play();
    // The decode thread's id is only known once playback has started, so the test waits for it
    // before moving the priority.
    QVERIFY(QTest::qWaitFor([&] { return engine.threadId() > 0; }));
    priority->setValue(-15);
    // The lowest slider position, -15, is expected to give the decode thread a nice value of 19.
    QCOMPARE(threadNice(engine.threadId()), std::optional<int>(19));
    engine.stop();

    click(cancelButton(&dialog));
    QCOMPARE(live.preamp, 40000); // stays live for this run
    PlayerSettings reread;
    files.loadSettings(reread);
    // Cancel leaves the file at 20,000.
    QCOMPARE(reread.preamp, 20000);
}

void DialogsTest::settingsOkSavesAndTheEngineRefusesAModeChangeWhilePlaying() {
    Files f;
    SettingsFiles files(f.folder.file("config"));
    files.ensureFiles();
    PlayerSettings record, live;
    PlayerEngine engine(std::make_shared<NullWaveDevice>(1.0));
    QVERIFY(engine.openFile(DEMO));
    // The engine is already playing when the dialog opens, so the later mode change meets a
    // running stream.
    engine.play();
    SettingsDialog dialog(record, live, files, engine, f.prompts, {}, "/usr/bin/tarvik");
    // With fresh default settings c1065 opens checked. The three clicks then give output mode 0
    // and set autoLoadEqualizer and interBufferDelay to 1, as read back below.
    QVERIFY(control<QCheckBox>(&dialog, "c1065")->isChecked());
    click(control<QCheckBox>(&dialog, "c1065"));
    click(control<QCheckBox>(&dialog, "c1090"));
    click(control<QCheckBox>(&dialog, "c1041"));
    click(okButton(&dialog));
    PlayerSettings reread;
    files.loadSettings(reread);
    QCOMPARE(reread.outputModeCode, 0);
    QCOMPARE(reread.autoLoadEqualizer, uint8_t(1));
    QCOMPARE(reread.interBufferDelay, uint8_t(1));
    // OK writes the file and copies the same values into live.
    QVERIFY(live == reread);
    // What the window does next: the engine keeps stereo until it is stopped.
    QCOMPARE(std::string(engine.setOutputMode(live.outputModeCode)),
             std::string("Stream must be stopped to change mode."));
    // The engine refuses even though the requested code 0 matches the mode it already has, and the
    // mode stays 0.
    QCOMPARE(engine.outputMode(), 0);
    engine.stop();

    // A downmix chosen in the settings file is not turned into mono by an untouched box.
    PlayerSettings downmix;
    downmix.outputModeCode = 3;
    files.saveSettings(downmix);
    SettingsDialog again(record, live, files, engine, f.prompts, {}, "/usr/bin/tarvik");
    // With code 3 in the file, the box opens unchecked.
    QVERIFY(!control<QCheckBox>(&again, "c1065")->isChecked());
    click(okButton(&again));
    files.loadSettings(reread);
    QCOMPARE(reread.outputModeCode, 3);
}

void DialogsTest::settingsRegisterAndUnregisterFileTypes() {
    Files f;
    const std::string data = f.folder.file("data"), config = f.folder.file("xdg-config");
    // Both XDG folders point into the scratch folder, so registration writes there instead of the
    // user's home.
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    SettingsFiles files(f.folder.file("config"));
    PlayerSettings record, live;
    PlayerEngine engine(std::make_shared<NullWaveDevice>(1.0));
    SettingsDialog dialog(record, live, files, engine, f.prompts, {}, "/usr/bin/tarvik");
    QCOMPARE(control<QGroupBox>(&dialog, "g4")->title(), QStringLiteral("File Types (This User)"));
    // Registering writes the desktop entry under the data folder's applications directory.
    click(control<QPushButton>(&dialog, "c1031"));
    QVERIFY(std::filesystem::exists(data + "/applications/org.tarvik.Tarvik.desktop"));
    // Qt's own file dialogs now know a playlist by its name, even where Debian's types for
    // *.mpl claim it too.
    const std::string playlist = f.folder.file("list.mpl");
    writeBytes(playlist, "/music/a.mp3\n");
    // A newly made QMimeDatabase must already resolve a .mpl file to the player's playlist type.
    QCOMPARE(QMimeDatabase().mimeTypeForFile(QString::fromStdString(playlist)).name(),
             QStringLiteral("audio/x-tarvik-playlist"));
    click(control<QPushButton>(&dialog, "c1032"));
    QVERIFY(!std::filesystem::exists(data + "/applications/org.tarvik.Tarvik.desktop"));
    // A data folder that cannot be made fails with the failure text.
    writeBytes(data + "-file", "");
    // A regular file stands where the data folder should be, so the folders cannot be made and the
    // next registration fails.
    setenv("XDG_DATA_HOME", (data + "-file").c_str(), 1);
    click(control<QPushButton>(&dialog, "c1031"));
    const std::vector<std::string> expected = {
        "Registration: Addition/Update of file types into the system registry succeeded!",
        "Registration: Removal of file types from the system registry succeeded!",
        "Registration Error: Addition/Update of file types into the system registry failed!"};
    // Success and failure both reach the user through the prompts as messages, recorded in order.
    QCOMPARE(questionsAsked(f.prompts), expected);
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CONFIG_HOME");
}

// QTEST_MAIN supplies main() and the application object the widgets need. The moc include supplies
// the Q_OBJECT code for a class defined in this .cpp file.
QTEST_MAIN(DialogsTest)
#include "DialogsTest.moc"
