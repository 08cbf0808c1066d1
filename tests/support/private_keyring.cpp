/*
 * Starts a session bus, reads its address and then starts a keyring daemon on it. The bus has to
 * come first because the keyring finds it through the environment. Each wait has a time limit, so
 * a daemon that hangs gives an error text instead of blocking for good.
 */
#include "private_keyring.h"

#include <QStandardPaths>

namespace tovan::testing {

bool PrivateKeyring::available() {
  return !QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty() &&
         !QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty();
}

QString PrivateKeyring::start(QProcessEnvironment environment, const QByteArray& password) {
  m_bus.setProcessEnvironment(environment);
  // Without forking, the daemon stays the process m_bus controls, which the destructor has to
  // stop. Its address goes to descriptor 1, standard output, and is read below.
  m_bus.start(QStringLiteral("dbus-daemon"),
              {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
  if (!m_bus.waitForStarted(5000) || !m_bus.waitForReadyRead(5000)) return QStringLiteral("dbus-daemon did not start");
  m_address = QString::fromUtf8(m_bus.readLine().trimmed());
  environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
  // It forks its daemon and returns once that serves; the daemon ends with the bus.
  QProcess keyring;
  keyring.setProcessEnvironment(environment);
  keyring.setStandardOutputFile(QProcess::nullDevice());
  keyring.start(QStringLiteral("gnome-keyring-daemon"),
                {QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
  if (!keyring.waitForStarted(5000)) return QStringLiteral("gnome-keyring-daemon did not start");
  keyring.write(password);
  // The daemon reads the password up to the end of its input, so the channel must be closed.
  keyring.closeWriteChannel();
  if (!keyring.waitForFinished(10000) || keyring.exitCode() != 0) return QStringLiteral("gnome-keyring-daemon failed");
  return {};
}

PrivateKeyring::~PrivateKeyring() {
  if (m_bus.state() == QProcess::NotRunning) return;
  m_bus.terminate();
  if (!m_bus.waitForFinished(3000)) m_bus.kill();
  m_bus.waitForFinished(3000);
}

}  // namespace tovan::testing
