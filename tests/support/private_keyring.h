#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

namespace tovan::testing {

// A private D-Bus session bus with an unlocked gnome-keyring, for programs started with the environment given to
// start() and the bus's address; the bus, and the keyring daemon with it, stop when this goes.
class PrivateKeyring {
 public:
  static bool available();

  // Empty on success, else what went wrong. The login keyring is made with the throwaway password.
  QString start(QProcessEnvironment environment, const QByteArray& password);
  QString address() const { return m_address; }
  ~PrivateKeyring();

 private:
  QProcess m_bus;
  QString m_address;
};

}  // namespace tovan::testing
