/*
 * Drives D-Bus client programs from inside the test process and watches what a service in this
 * process sends. runClient starts an external program and keeps the Qt event loop turning until it
 * ends, so the in-process service can answer it. gdbusCall builds a gdbus call on the MPRIS object
 * path. SignalRecorder listens on its own named session connection and collects signals in
 * messages, and waitFor pumps events until one arrives. changedProperties folds the recorded
 * Player PropertiesChanged payloads into one map.
 */
#include "MprisBusClient.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDeadlineTimer>
#include <QProcess>

ClientRun runClient(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    const QDeadlineTimer deadline(20000);
    // Short rounds of event processing and a 5 ms wait. A blocking wait alone would keep the
    // in-process service from answering until the 20 s deadline.
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        process.waitForFinished(5);
    }
    ClientRun run;
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        run.errors = QStringLiteral("timed out");
        return run;
    }
    // A crash reports -1, the same value a ClientRun holds by default.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    run.errors += QString::fromUtf8(process.readAllStandardError()).trimmed();
    return run;
}

ClientRun gdbusCall(const QString& busName, const QString& method, const QStringList& arguments) {
    QStringList args{QStringLiteral("call"),          QStringLiteral("--session"),
                     QStringLiteral("--dest"),        busName,
                     QStringLiteral("--object-path"), QStringLiteral("/org/mpris/MediaPlayer2"),
                     QStringLiteral("--method"),      method};
    return runClient(QStringLiteral("gdbus"), args + arguments);
}

SignalRecorder::SignalRecorder(const QString& busName)
    : connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                               QStringLiteral("signal-recorder"))) {
    const QString path = QStringLiteral("/org/mpris/MediaPlayer2");
    connection.connect(busName, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                       QStringLiteral("PropertiesChanged"), this, SLOT(record(QDBusMessage)));
    connection.connect(busName, path, QStringLiteral("org.mpris.MediaPlayer2.Player"),
                       QStringLiteral("Seeked"), this, SLOT(record(QDBusMessage)));
}

SignalRecorder::~SignalRecorder() {
    // Removes the named connection so the next recorder, which uses the same name, gets a fresh
    // one.
    QDBusConnection::disconnectFromBus(QStringLiteral("signal-recorder"));
}

void SignalRecorder::record(const QDBusMessage& message) {
    messages.append(message);
}

bool SignalRecorder::waitFor(const QString& member, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    auto seen = [&] {
        for (const QDBusMessage& m : messages)
            if (m.member() == member) return true;
        return false;
    };
    // WaitForMoreEvents sleeps up to 20 ms when idle instead of spinning.
    while (!seen() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return seen();
}

QVariantMap changedProperties(const QList<QDBusMessage>& messages) {
    QVariantMap all;
    for (const QDBusMessage& m : messages) {
        if (m.member() != QLatin1String("PropertiesChanged") ||
            m.arguments().value(0).toString() != QLatin1String("org.mpris.MediaPlayer2.Player"))
            continue;
        const QVariantMap changed = qdbus_cast<QVariantMap>(m.arguments().value(1));
        for (auto it = changed.cbegin(); it != changed.cend(); ++it)
            all.insert(it.key(), it.value());
    }
    return all;
}
