#include "seeded_auth.h"

#include "fake_auth_service.h"

namespace tovan::testing {

// Seeded accounts of tovan-fake-server (password sign-in; the code sign-in accepts 246810 for any address):
//   xiaoman@tovan.test  /  tovan-demo-2024   林小满
//   13800000002         /  tovan-demo-2024   周以安
FakeAuthService seedAuth(FakeBackend& backend) {
  FakeAuthService auth(backend);
  FakeAuthAccount xiaoman;
  xiaoman.id = QStringLiteral("u-1001");
  xiaoman.displayName = QStringLiteral("林小满");
  xiaoman.email = QStringLiteral("xiaoman@tovan.test");
  xiaoman.password = QStringLiteral("tovan-demo-2024");
  auth.addAccount(xiaoman);

  FakeAuthAccount yian;
  yian.id = QStringLiteral("u-1002");
  yian.displayName = QStringLiteral("周以安");
  yian.nickname = QStringLiteral("以安");
  yian.phone = QStringLiteral("13800000002");
  yian.password = QStringLiteral("tovan-demo-2024");
  auth.addAccount(yian);
  return auth;
}

}  // namespace tovan::testing
