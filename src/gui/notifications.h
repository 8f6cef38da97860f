#pragma once
// Desktop notifications (the balloon messages of the tray): org.freedesktop.Notifications on the
// session bus, under the application name "Corvana" with the program's icon "corvana".
#include <QDBusConnection>
#include <QString>

namespace corvana::gui {

// Shows a notification with a title and a plain text (escaped for the servers that read
// markup). timeoutMs: how long it stays, -1 for the server's default. Returns false at once when
// there is no session bus or no notification service is running or can be started; the call
// itself is sent without waiting for the answer, so a slow service never holds the windows up.
bool ShowDesktopNotification(const QString& title, const QString& text, int timeoutMs);
// The same on a given bus connection.
bool ShowDesktopNotification(const QDBusConnection& bus, const QString& title, const QString& text,
                             int timeoutMs);

inline constexpr const char* kNotificationsService = "org.freedesktop.Notifications";
inline constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";

}  // namespace corvana::gui
