/*
 * Sends desktop notifications over the session bus, after asking the bus daemon whether a
 * notification service runs or can be started. The free functions send one message and forget it.
 * TRunNotification remembers the id the server answers with and passes it along with the next
 * message, so a run keeps updating one balloon. Show either sends a message or parks it, and the
 * answer handler in Send picks the parked one up.
 */
#include "gui/notifications.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace corvana::gui {
namespace {

// Questions to the bus itself are answered by the bus daemon at once; a daemon that does not
// answer within this time is taken as no bus.
constexpr int kBusTimeoutMs = 500;

// True when the notification service runs, or the bus can start it.
bool ServiceAvailable(const QDBusConnection& bus) {
  QDBusConnection connection(bus);
  QDBusMessage owner = QDBusMessage::createMethodCall(
      "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner");
  owner << QString::fromLatin1(kNotificationsService);
  QDBusMessage reply = connection.call(owner, QDBus::Block, kBusTimeoutMs);
  // An error reply and a timeout both count as no service. The two questions can block for
  // kBusTimeoutMs apiece, so a caller waits about one second at worst.
  if (reply.type() != QDBusMessage::ReplyMessage) return false;
  if (!reply.arguments().isEmpty() && reply.arguments().first().toBool()) return true;
  // A service that the bus starts on demand has no owner until it is first called, so the list of
  // startable names decides here.
  QDBusMessage list =
      QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", "ListActivatableNames");
  reply = connection.call(list, QDBus::Block, kBusTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
  return reply.arguments().first().toStringList().contains(
      QString::fromLatin1(kNotificationsService));
}

QDBusMessage NotifyCall(const QString& title, const QString& text, int timeoutMs, uint replaces) {
  QDBusMessage notify = QDBusMessage::createMethodCall(
      QString::fromLatin1(kNotificationsService), QString::fromLatin1(kNotificationsPath),
      QString::fromLatin1(kNotificationsService), "Notify");
  QVariantMap hints;
  hints.insert("desktop-entry", QString("corvana"));
  notify << QString("Corvana")    // application name
         << replaces              // the notification it replaces (0: none)
         << QString("corvana")    // icon name
         << title                 // summary
         << text.toHtmlEscaped()  // body
         << QStringList()         // no actions
         << hints << static_cast<int>(timeoutMs < 0 ? -1 : timeoutMs);
  return notify;
}

}  // namespace

bool ShowDesktopNotification(const QDBusConnection& bus, const QString& title, const QString& text,
                             int timeoutMs) {
  if (!bus.isConnected() || !ServiceAvailable(bus)) return false;
  QDBusMessage notify = NotifyCall(title, text, timeoutMs, 0);
  QDBusConnection connection(bus);
  // The answer is not read. Dropping the pending call does not cancel it, so true means sent, not
  // shown.
  QDBusPendingCall pending = connection.asyncCall(notify);
  Q_UNUSED(pending);
  return true;
}

bool ShowDesktopNotification(const QString& title, const QString& text, int timeoutMs) {
  return ShowDesktopNotification(QDBusConnection::sessionBus(), title, text, timeoutMs);
}

TRunNotification::TRunNotification(QObject* parent)
    : TRunNotification(QDBusConnection::sessionBus(), parent) {}

TRunNotification::TRunNotification(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), FBus(bus) {}

// Raising FRun makes the handler of a call still under way see a different run number and leave
// the new run's id and pending state alone.
void TRunNotification::NewRun() {
  ++FRun;
  FId = 0;
  FPending = false;
  FWaiting.reset();
}

bool TRunNotification::Show(const QString& title, const QString& text, int timeoutMs) {
  if (!FBus.isConnected() || !ServiceAvailable(FBus)) return false;
  const TMessage m{title, text, timeoutMs};
  // If A is sent and B and C arrive before the server answers 7, C overwrites B and then goes out
  // replacing 7.
  if (FPending) FWaiting = m;
  else Send(m);
  return true;
}

void TRunNotification::Send(const TMessage& m) {
  FPending = true;
  auto* watcher = new QDBusPendingCallWatcher(
      FBus.asyncCall(NotifyCall(m.Title, m.Text, m.Timeout, FId)), this);
  const int run = FRun;
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, run](QDBusPendingCallWatcher* w) {
            // Released before the run check, so that the watcher of an ended run goes too.
            w->deleteLater();
            if (run != FRun) return;  // an answer for a run that ended
            QDBusPendingReply<uint> reply = *w;
            // On an error the earlier id stays; if that is 0, the next message makes a new
            // notification.
            if (!reply.isError()) FId = reply.value();
            FPending = false;
            if (FWaiting) {
              const TMessage next = *FWaiting;
              FWaiting.reset();
              Send(next);
            }
          });
}

}  // namespace corvana::gui
