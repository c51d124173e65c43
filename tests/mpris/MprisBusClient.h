#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// Runs a D-Bus client program (gdbus, playerctl) against a service living in this process:
// the event loop keeps turning while the client waits for its answer.
struct ClientRun {
    int exitCode = -1;
    QString output;
    QString errors;
};
ClientRun runClient(const QString& program, const QStringList& arguments);

// `gdbus call` on the player's object with the given method and arguments.
ClientRun gdbusCall(const QString& busName, const QString& method,
                    const QStringList& arguments = {});

// Records the player's PropertiesChanged and Seeked signals as another bus client sees them.
class SignalRecorder : public QObject {
    Q_OBJECT
  public:
    explicit SignalRecorder(const QString& busName);
    ~SignalRecorder() override;

    // Turns the event loop until a signal named `member` has arrived or the wait is over.
    bool waitFor(const QString& member, int timeoutMs = 5000);
    QList<QDBusMessage> messages;

  private Q_SLOTS:
    void record(const QDBusMessage& message);

  private:
    QDBusConnection connection;
};

// The Player properties announced by the recorded PropertiesChanged signals, later ones
// overriding earlier ones.
QVariantMap changedProperties(const QList<QDBusMessage>& messages);
