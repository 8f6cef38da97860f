#pragma once
// Desktop notifications (the balloon messages of the tray): org.freedesktop.Notifications on the
// session bus, under the application name "Corvana" with the program's icon "corvana".
#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <optional>

namespace corvana::gui {

// Shows a notification with a title and a plain text (escaped for the servers that read
// markup). timeoutMs: how long it stays, -1 for the server's default. Returns false at once when
// there is no session bus or no notification service is running or can be started; the call
// itself is sent without waiting for the answer, so a slow service never holds the windows up.
bool ShowDesktopNotification(const QString& title, const QString& text, int timeoutMs);
// The same on a given bus connection.
bool ShowDesktopNotification(const QDBusConnection& bus, const QString& title, const QString& text,
                             int timeoutMs);

// The notification of one run (an archive run, a scan): its first message makes it, the later
// ones replace it (the server's replaces_id), so a run of many folders shows one notification
// that follows the run instead of one per folder. A message given while the server has not yet
// told the id of the first waits for it (only the latest is kept).
class TRunNotification : public QObject {
  Q_OBJECT
public:
  explicit TRunNotification(QObject* parent = nullptr);
  TRunNotification(const QDBusConnection& bus, QObject* parent);
  // The next message makes a new notification.
  void NewRun();
  // False when no notification service is there (nothing is sent).
  bool Show(const QString& title, const QString& text, int timeoutMs);
  // The server's id of this run's notification (0: none yet).
  uint Id() const { return FId; }

private:
  struct TMessage {
    QString Title, Text;
    int Timeout;
  };
  void Send(const TMessage& m);
  QDBusConnection FBus;
  uint FId = 0;
  bool FPending = false;
  int FRun = 0;
  std::optional<TMessage> FWaiting;
};

inline constexpr const char* kNotificationsService = "org.freedesktop.Notifications";
inline constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";

}  // namespace corvana::gui
