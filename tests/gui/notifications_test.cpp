// Desktop notifications against a private message bus started for the test, with a stand-in
// notification service living on a second connection of this process.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVariantMap>

#include "gui/notifications.h"
#include "guitest.h"

using namespace corvana::gui;

class TFakeNotifications : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
  QStringList Received;  // app name, icon, summary, body, desktop-entry hint, timeout
  QList<uint> Replaces;  // the replaces_id of every call
public slots:
  uint Notify(const QString& appName, uint replacesId, const QString& icon, const QString& summary,
              const QString& body, const QStringList& actions, const QVariantMap& hints,
              int timeout) {
    Q_UNUSED(actions);
    Replaces << replacesId;
    Received = {appName,
                icon,
                summary,
                body,
                hints.value("desktop-entry").toString(),
                QString::number(timeout)};
    return 7;
  }
};

class TNotificationsTest : public QObject {
  Q_OBJECT
private slots:
  // QtTest runs this before the first test. Qt keeps its session bus connection once made, so the
  // address must be set before anything asks for it.
  void initTestCase() {
    // The session bus of this program points nowhere.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/corvana-test-bus");
  }

  void noSessionBusGivesFalse() {
    QVERIFY(!ShowDesktopNotification("Corvana", "Archiving completed", 3000));
    // connectToBus hands back an object even when connecting fails; the failure shows only in its
    // state.
    QDBusConnection nowhere =
        QDBusConnection::connectToBus("unix:path=/nonexistent/other-bus", "nowhere");
    QVERIFY(!ShowDesktopNotification(nowhere, "Corvana", "Archiving completed", 3000));
  }

  void serviceMissingThenDelivered() {
    const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
    if (daemon.isEmpty()) QSKIP("no dbus-daemon");
    QTemporaryDir dir;
    QFile config(dir.filePath("bus.conf"));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write("<busconfig><type>session</type><listen>unix:tmpdir=" + dir.path().toUtf8() +
                 "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                 "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                 "<allow own=\"*\"/></policy></busconfig>\n");
    config.close();
    QProcess bus;
    bus.start(daemon, {"--config-file=" + config.fileName(), "--nofork", "--print-address=1"});
    QVERIFY(bus.waitForStarted());
    QVERIFY(bus.waitForReadyRead(10000));
    const QString address = QString::fromUtf8(bus.readLine()).trimmed();
    QVERIFY(!address.isEmpty());
    {
      QDBusConnection client = QDBusConnection::connectToBus(address, "client");
      QVERIFY(client.isConnected());
      // A bus with no notification service, none to start either.
      QVERIFY(!ShowDesktopNotification(client, "Corvana", "Archiving completed", 3000));

      QDBusConnection service = QDBusConnection::connectToBus(address, "service");
      TFakeNotifications fake;
      QVERIFY(service.registerObject(kNotificationsPath, &fake, QDBusConnection::ExportAllSlots));
      QVERIFY(service.registerService(kNotificationsService));
      QVERIFY(ShowDesktopNotification(client, "Archiving completed", "12 files in <Mail> & more",
                                      5000));
      QTRY_COMPARE(fake.Received,
                   QStringList({"Corvana", "corvana", "Archiving completed",
                                "12 files in &lt;Mail&gt; &amp; more", "corvana", "5000"}));
      QVERIFY(ShowDesktopNotification(client, "t", "x", -20));
      QTRY_COMPARE(fake.Received.value(5), QString("-1"));

      // A run's notification: made once, then replaced (the server's id 7) while the run goes,
      // also by a message sent before the first was answered; a new run makes a new one.
      fake.Replaces.clear();
      TRunNotification run(client, nullptr);
      QVERIFY(run.Show("Inbox", "Archiving 3 messages", 5000));
      QVERIFY(run.Show("Sent Items", "Archiving 5 messages", 5000));
      QVERIFY(run.Show("Corvana", "Archiving completed", 5000));
      QTRY_COMPARE(fake.Replaces.size(), 2);
      QCOMPARE(fake.Replaces, (QList<uint>{0, 7}));
      QTRY_COMPARE(fake.Received.value(3), QString("Archiving completed"));
      QCOMPARE(run.Id(), 7u);
      run.NewRun();
      QVERIFY(run.Show("Corvana", "Archiving cancelled", 5000));
      QTRY_COMPARE(fake.Replaces.size(), 3);
      QCOMPARE(fake.Replaces.last(), 0u);
      service.unregisterService(kNotificationsService);
    }
    QDBusConnection::disconnectFromBus("client");
    QDBusConnection::disconnectFromBus("service");
    bus.terminate();
    bus.waitForFinished(5000);
  }
};

CORVANA_GUI_TEST_MAIN(TNotificationsTest)
#include "notifications_test.moc"
