/*
 * Tests the MPRIS service against a scripted FakePlayer, calling it over the session bus with
 * gdbus and playerctl from the same process. The fixture registers the service and points the fake
 * back at it, so every handler call ends in refresh() as the window's does. Properties are read as
 * gdbus prints them. The cases cover which transport calls reach the player and the metadata and
 * track ids. They also cover signals, seek bounds, the mapping of LoopStatus and Shuffle onto a
 * four-step repeat mode, OpenUri, the root interface, and registration without a bus or as a
 * second instance.
 */
#include "mpris/MprisService.h"
#include "MprisBusClient.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QStringList>
#include <gtest/gtest.h>

using namespace tarvik;

// Declared in Qt's namespace so gtest finds it by argument-dependent lookup and prints QStrings as
// quoted text in failures.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

// A player with a three-entry playlist, following the window's transport rules closely enough
// to show which handler each MPRIS call reached. Every change ends in a refresh, as the
// window's display refresh does.
class FakePlayer : public MediaPlayerControl {
  public:
    // Every handler call in order. The tests compare its growth and last entry to see whether a
    // call reached the player.
    QStringList calls;
    Status state = Status::Stopped;
    qint64 position = 0;
    int entry = 0;
    // Repeat mode 0 to 3, changed only by cycleRepeatMode.
    int mode = 0;
    // When false, track() returns an empty Track, which the tests expect the service to treat as
    // nothing loaded.
    bool loaded = true;
    QStringList files{"/music/One.mp3", "/music/Two Words.mp3", "/music/Three.mp3"};
    // Set by the fixture. While null, record and seekTo skip the service callbacks.
    MprisService* service = nullptr;

    void raise() override { record("raise"); }
    void quit() override { record("quit"); }
    // The state changes before record, because record triggers refresh and the refresh must
    // already see the new status.
    void play() override { state = Status::Playing, record("play"); }
    void pause() override { state = Status::Paused, record("pause"); }
    void stop() override { state = Status::Stopped, position = 0, record("stop"); }
    // load accepts any index. The tests expect the service to check canGoNext and canGoPrevious
    // first, so a Next at the last entry must never arrive here.
    void next() override { load(entry + 1), record("next"); }
    void previous() override { load(entry - 1), record("previous"); }
    void seekTo(qint64 us) override {
        position = us;
        record(QStringLiteral("seekTo %1").arg(us));
        // Sent after record's refresh, so the recorded Seeked follows the new position.
        if (service) service->notifySeeked();
    }
    bool openFile(const QString& path) override {
        record("open " + path);
        // A path without .mp3 leaves the playlist untouched and returns false. The OpenUri test
        // expects that to become an error reply.
        if (!path.endsWith(".mp3")) return false;
        files[entry] = path;
        load(entry);
        return true;
    }
    void cycleRepeatMode() override {
        // Steps 0, 1, 2, 3, then back to 0.
        mode = (mode + 1) % 4;
        record(QStringLiteral("repeat %1").arg(mode));
    }

    Status status() const override { return state; }
    qint64 positionUs() const override { return position; }
    Track track() const override {
        if (!loaded) return {};
        // A 245 s length in microseconds. Artist and album exist only for the first entry, so the
        // second entry tests how empty fields are omitted.
        return {files[entry], 245'000'000, "Title " + QString::number(entry + 1),
                entry == 0 ? QString("Artist") : QString(),
                entry == 0 ? QString("Album") : QString()};
    }
    int repeatMode() const override { return mode; }
    // With three files, Next is allowed from entries 0 and 1 only.
    bool canGoNext() const override { return entry < files.size() - 1; }
    bool canGoPrevious() const override { return entry > 0; }

  private:
    // Loading resets to Stopped at position 0. This is why each Next step expects "Stopped" and a
    // Seek past the end expects position 0.
    void load(int index) {
        entry = index;
        state = Status::Stopped;
        position = 0;
    }
    void record(const QString& call) {
        calls << call;
        if (service) service->refresh();
    }
};

class MprisServiceTest : public testing::Test {
  protected:
    void SetUp() override {
        // Registered before the player gets the back pointer, so no refresh reaches an
        // unregistered service.
        service.registerOn(QDBusConnection::sessionBus());
        player.service = &service;
        busName = service.busName();
        // The bus name is the MPRIS prefix followed by the instance name given to the constructor.
        ASSERT_EQ(busName, "org.mpris.MediaPlayer2.tarvik");
    }

    ClientRun call(const QString& method, const QStringList& args = {}) {
        return gdbusCall(busName, "org.mpris.MediaPlayer2.Player." + method, args);
    }
    // Returns gdbus's printout of the reply, for example "(<'Playing'>,)". A failed call is
    // reported but still returns its output.
    QString property(const QString& interface, const QString& name) {
        ClientRun run =
            gdbusCall(busName, "org.freedesktop.DBus.Properties.Get", {interface, name});
        EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
        return run.output;
    }
    QString playerProperty(const QString& name) {
        return property("org.mpris.MediaPlayer2.Player", name);
    }
    ClientRun setPlayerProperty(const QString& name, const QString& value) {
        return gdbusCall(busName, "org.freedesktop.DBus.Properties.Set",
                         {"org.mpris.MediaPlayer2.Player", name, value});
    }

    FakePlayer player;
    MprisService service{player, "tarvik"};
    QString busName;
};

// The track id in gdbus's printout of the metadata.
QString trackIdIn(const QString& metadata) {
    // Takes the text from after the first "<objectpath '" up to the next quote, which is the
    // object path of the track id.
    return metadata.section("<objectpath '", 1).section("'", 0, 0);
}

TEST_F(MprisServiceTest, TransportMethodsReachTheHandlersOnlyWhenTheyApply) {
    struct Step {
        const char* method;
        const char* expectedCall; // nullptr: nothing may reach the player
        const char* status;
    };
    // Traced from entry 0, stopped. Pause has nothing to pause. The second Play is already
    // playing. Previous has no earlier entry. Two Nexts reach entry 2, where a third is refused.
    // Previous then returns to entry 1.
    const Step steps[] = {
        {"Pause", nullptr, "Stopped"},    {"Play", "play", "Playing"},
        {"Play", nullptr, "Playing"},     {"PlayPause", "pause", "Paused"},
        {"PlayPause", "play", "Playing"}, {"Stop", "stop", "Stopped"},
        {"Stop", nullptr, "Stopped"},     {"Previous", nullptr, "Stopped"},
        {"Next", "next", "Stopped"},      {"Next", "next", "Stopped"},
        {"Next", nullptr, "Stopped"},     {"Previous", "previous", "Stopped"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.method);
        const qsizetype before = player.calls.size();
        const ClientRun run = call(step.method);
        ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
        if (step.expectedCall) {
            ASSERT_EQ(player.calls.size(), before + 1);
            EXPECT_EQ(player.calls.last(), step.expectedCall);
        } else {
            EXPECT_EQ(player.calls.size(), before);
        }
        EXPECT_EQ(playerProperty("PlaybackStatus"), QString("(<'%1'>,)").arg(step.status));
    }
}

// With nothing loaded, the three calls must all be dropped before reaching the player, and
// Metadata shrinks to the NoTrack id alone.
TEST_F(MprisServiceTest, NothingLoadedMeansNothingToPlay) {
    player.loaded = false;
    call("Play");
    call("PlayPause");
    call("Seek", {"1000000"});
    EXPECT_TRUE(player.calls.isEmpty()) << player.calls.join(", ").toStdString();
    EXPECT_EQ(playerProperty("CanPlay"), "(<false>,)");
    EXPECT_EQ(playerProperty("CanSeek"), "(<false>,)");
    EXPECT_EQ(playerProperty("Metadata"),
              "(<{'mpris:trackid': <objectpath '/org/mpris/MediaPlayer2/TrackList/NoTrack'>}>,)");
}

TEST_F(MprisServiceTest, MetadataDescribesTheLoadedFile) {
    const QString metadata = playerProperty("Metadata");
    for (const char* part : {"'mpris:trackid': <objectpath '/org/tarvik/Tarvik/Track/",
                             "'mpris:length': <int64 245000000>", "'xesam:title': <'Title 1'>",
                             "'xesam:artist': <['Artist']>", "'xesam:album': <'Album'>",
                             "'xesam:url': <'file:///music/One.mp3'>"})
        EXPECT_TRUE(metadata.contains(part)) << part << " in " << metadata.toStdString();

    call("Next");
    const QString second = playerProperty("Metadata");
    // The space in the file name is percent-encoded in the URL.
    EXPECT_TRUE(second.contains("'xesam:url': <'file:///music/Two%20Words.mp3'>"))
        << second.toStdString();
    EXPECT_FALSE(second.contains("xesam:artist")) << "an empty artist is left out";
    EXPECT_NE(trackIdIn(second), trackIdIn(metadata)) << "another file has another track id";
}

TEST_F(MprisServiceTest, PropertiesChangedCarriesWhatChanged) {
    SignalRecorder recorder(busName);
    call("Play");
    ASSERT_TRUE(recorder.waitFor("PropertiesChanged"));
    QVariantMap changed = changedProperties(recorder.messages);
    // Only PlaybackStatus changed, so it must be the only key announced.
    EXPECT_EQ(changed.keys(), QStringList{"PlaybackStatus"});
    EXPECT_EQ(changed.value("PlaybackStatus").toString(), "Playing");

    recorder.messages.clear();
    call("Next"); // to the middle entry: the track and both directions change
    ASSERT_TRUE(recorder.waitFor("PropertiesChanged"));
    changed = changedProperties(recorder.messages);
    EXPECT_EQ(changed.value("PlaybackStatus").toString(), "Stopped");
    EXPECT_TRUE(changed.value("CanGoPrevious").toBool());
    // CanGoNext is true at entries 0 and 1, so moving between them changes nothing to announce.
    EXPECT_FALSE(changed.contains("CanGoNext")) << "still true, so not announced";
    const QVariantMap metadata = qdbus_cast<QVariantMap>(changed.value("Metadata"));
    EXPECT_EQ(metadata.value("xesam:title").toString(), "Title 2");
    EXPECT_EQ(metadata.value("mpris:length").toLongLong(), 245'000'000);

    recorder.messages.clear();
    service.refresh();
    // A refresh with nothing changed must stay silent. A 300 ms wait is enough to show no signal
    // is queued.
    EXPECT_FALSE(recorder.waitFor("PropertiesChanged", 300)) << "nothing changed, nothing sent";
}

TEST_F(MprisServiceTest, SeekAndSetPositionMoveThePositionAndEmitSeeked) {
    const QString trackId = trackIdIn(playerProperty("Metadata"));
    SignalRecorder recorder(busName);
    struct Case {
        const char* method;
        QStringList args;
        const char* expectedCall; // nullptr: ignored
        qint64 position;          // the player's position afterwards
    };
    // Seek is relative: 0+30 s gives 30 s, then -10 s gives 20 s, and -60 s clamps to 0.
    // SetPosition is absolute. It is ignored past the 245 s length, below 0, or for a track id
    // that is not current. "--" keeps gdbus from reading a negative number as an option. The last
    // Seek goes from 120 s to 320 s, which is past 245 s and becomes Next, whose load resets the
    // position to 0.
    const Case cases[] = {
        {"Seek", {"30000000"}, "seekTo 30000000", 30'000'000},
        {"Seek", {"--", "-10000000"}, "seekTo 20000000", 20'000'000},
        {"Seek", {"--", "-60000000"}, "seekTo 0", 0},
        {"SetPosition", {trackId, "120000000"}, "seekTo 120000000", 120'000'000},
        {"SetPosition", {trackId, "245000001"}, nullptr, 120'000'000},
        {"SetPosition", {trackId, "--", "-1"}, nullptr, 120'000'000},
        {"SetPosition", {"/org/tarvik/Tarvik/Track/999", "1000000"}, nullptr, 120'000'000},
        {"Seek", {"200000000"}, "next", 0}, // past the end acts as Next
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + (" " + c.args.join(' ')).toStdString());
        const qsizetype before = player.calls.size();
        recorder.messages.clear();
        const ClientRun run = call(c.method, c.args);
        ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
        EXPECT_EQ(player.position, c.position);
        if (!c.expectedCall) {
            EXPECT_EQ(player.calls.size(), before);
            continue;
        }
        ASSERT_EQ(player.calls.size(), before + 1);
        EXPECT_EQ(player.calls.last(), c.expectedCall);
        if (QString(c.expectedCall).startsWith("seekTo")) {
            ASSERT_TRUE(recorder.waitFor("Seeked"));
            // Seeked carries the new position in microseconds as its only argument.
            EXPECT_EQ(recorder.messages.last().arguments().value(0).toLongLong(), c.position);
            EXPECT_EQ(playerProperty("Position"), QString("(<int64 %1>,)").arg(c.position));
        }
    }
}

TEST_F(MprisServiceTest, LoopStatusAndShuffleStepTheRepeatMode) {
    struct Case {
        const char* property;
        const char* value;
        int mode; // afterwards
        const char* loopStatus;
        const char* shuffle;
    };
    // Modes: 0 is None, 1 is Track, 2 is Playlist, and 3 is Playlist with shuffle. Shuffle true
    // always lands on 3. Shuffle false from 3 lands on 2 and otherwise keeps the mode. LoopStatus
    // Playlist keeps mode 3. An unknown LoopStatus such as 'Sideways' changes nothing.
    const Case cases[] = {
        {"LoopStatus", "<'Track'>", 1, "Track", "false"},
        {"LoopStatus", "<'Playlist'>", 2, "Playlist", "false"},
        {"Shuffle", "<true>", 3, "Playlist", "true"},
        {"LoopStatus", "<'Playlist'>", 3, "Playlist", "true"},
        {"LoopStatus", "<'Track'>", 1, "Track", "false"},
        {"Shuffle", "<false>", 1, "Track", "false"},
        {"LoopStatus", "<'None'>", 0, "None", "false"},
        {"LoopStatus", "<'Sideways'>", 0, "None", "false"},
        {"Shuffle", "<true>", 3, "Playlist", "true"},
        {"Shuffle", "<false>", 2, "Playlist", "false"},
    };
    SignalRecorder recorder(busName);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.property) + " " + c.value);
        const int before = player.mode;
        const qsizetype callsBefore = player.calls.size();
        const ClientRun run = setPlayerProperty(c.property, c.value);
        ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
        EXPECT_EQ(player.mode, c.mode);
        // Only the window's own repeat-mode step is used: one call per step forward.
        EXPECT_EQ(player.calls.size() - callsBefore, (c.mode - before + 4) % 4);
        EXPECT_EQ(playerProperty("LoopStatus"), QString("(<'%1'>,)").arg(c.loopStatus));
        EXPECT_EQ(playerProperty("Shuffle"), QString("(<%1>,)").arg(c.shuffle));
    }
    EXPECT_TRUE(recorder.waitFor("PropertiesChanged"));
    EXPECT_TRUE(changedProperties(recorder.messages).contains("Shuffle"));
}

TEST_F(MprisServiceTest, OpenUriLoadsLocalFilesAndPlaysThem) {
    ClientRun run = call("OpenUri", {"file:///other/New%20Song.mp3"});
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    // The URI is percent-decoded to a local path, then opened and played, in that order.
    EXPECT_EQ(player.calls, (QStringList{"open /other/New Song.mp3", "play"}));
    EXPECT_EQ(playerProperty("PlaybackStatus"), "(<'Playing'>,)");

    for (const char* uri : {"http://example.org/stream.mp3", "file:///other/notes.txt"}) {
        SCOPED_TRACE(uri);
        player.calls.clear();
        run = call("OpenUri", {uri});
        // An http URI and a non-mp3 file both fail, and neither may start playback.
        EXPECT_NE(run.exitCode, 0) << "the client is told that it failed";
        EXPECT_FALSE(player.calls.contains("play"));
    }
    // The error text is checked on the last failed call, the .txt file.
    EXPECT_TRUE(run.errors.contains("cannot be played")) << run.errors.toStdString();
}

TEST_F(MprisServiceTest, RootInterfaceDescribesTheApplication) {
    const QString root = "org.mpris.MediaPlayer2";
    EXPECT_EQ(property(root, "Identity"), "(<'Tarvik'>,)");
    EXPECT_EQ(property(root, "DesktopEntry"), "(<'tarvik'>,)");
    EXPECT_EQ(property(root, "CanRaise"), "(<true>,)");
    EXPECT_EQ(property(root, "CanQuit"), "(<true>,)");
    EXPECT_EQ(property(root, "SupportedUriSchemes"), "(<['file']>,)");
    // Volume is fixed at 1.0, and setting it must fail and leave it unchanged.
    EXPECT_EQ(playerProperty("Volume"), "(<1.0>,)");
    EXPECT_EQ(playerProperty("CanControl"), "(<true>,)");
    EXPECT_NE(setPlayerProperty("Volume", "<0.5>").exitCode, 0) << "the volume is read-only";
    EXPECT_EQ(playerProperty("Volume"), "(<1.0>,)");

    gdbusCall(busName, root + ".Raise");
    gdbusCall(busName, root + ".Quit");
    EXPECT_EQ(player.calls, (QStringList{"raise", "quit"}));
}

TEST_F(MprisServiceTest, PlayerctlDrivesThePlayer) {
    auto playerctl = [](const QStringList& args) {
        // "-p" picks the player by its instance name.
        return runClient("playerctl", QStringList{"-p", "tarvik"} + args);
    };
    EXPECT_EQ(playerctl({"play-pause"}).exitCode, 0);
    EXPECT_EQ(player.state, MediaPlayerControl::Status::Playing);
    EXPECT_EQ(playerctl({"status"}).output, "Playing");
    EXPECT_EQ(playerctl({"position", "30"}).exitCode, 0);
    // playerctl takes seconds; 30 s arrives as 30,000,000 µs.
    EXPECT_EQ(player.position, 30'000'000);
    // playerctl adds the time gone by since the last Seeked while the player plays.
    EXPECT_NEAR(playerctl({"position"}).output.toDouble(), 30.0, 0.5);
    EXPECT_EQ(
        playerctl({"metadata", "--format", "{{artist}} - {{title}} - {{mpris:length}}"}).output,
        "Artist - Title 1 - 245000000");
    EXPECT_EQ(playerctl({"next"}).exitCode, 0);
    EXPECT_EQ(player.entry, 1);
    EXPECT_EQ(playerctl({"metadata", "xesam:title"}).output, "Title 2");
    EXPECT_EQ(playerctl({"loop", "Playlist"}).exitCode, 0);
    EXPECT_EQ(playerctl({"shuffle", "On"}).exitCode, 0);
    EXPECT_EQ(player.mode, 3);
    EXPECT_EQ(playerctl({"loop"}).output, "Playlist");
}

// Without a bus, registration fails, no name is kept, and refresh and notifySeeked must still
// return quietly.
TEST(MprisWithoutBus, RegistersNothingAndStaysQuiet) {
    FakePlayer idle;
    idle.loaded = false;
    MprisService service(idle, "tarvik");
    const QDBusConnection noBus =
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), "nobus");
    ASSERT_FALSE(noBus.isConnected());
    EXPECT_FALSE(service.registerOn(noBus));
    EXPECT_TRUE(service.busName().isEmpty());
    service.refresh();
    service.notifySeeked();
    QDBusConnection::disconnectFromBus("nobus");
}

TEST(MprisSecondPlayer, TakesAnInstanceName) {
    FakePlayer idle;
    idle.loaded = false;
    MprisService first(idle, "tarvik");
    ASSERT_TRUE(first.registerOn(QDBusConnection::sessionBus()));
    MprisService second(idle, "tarvik");
    const QDBusConnection other =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, "other");
    // A second registration under the same name on its own connection takes an instance-suffixed
    // bus name instead.
    ASSERT_TRUE(second.registerOn(other));
    EXPECT_TRUE(second.busName().startsWith("org.mpris.MediaPlayer2.tarvik.instance"))
        << second.busName().toStdString();
    // Expects exactly these two players on the session bus.
    EXPECT_EQ(runClient("playerctl", {"-l"}).output.split('\n').size(), 2);
    QDBusConnection::disconnectFromBus("other");
}

} // namespace
