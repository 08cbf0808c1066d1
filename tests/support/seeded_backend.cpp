#include "seeded_backend.h"

#include <QJsonObject>

#include "fake_backend.h"

namespace tovan::testing {

void seedBackend(FakeBackend& backend) {
  backend.script("GET", QStringLiteral("/api/v1/health"),
                 ScriptedResponse::envelope(QJsonObject{{QStringLiteral("status"), QStringLiteral("ok")}}));
}

}  // namespace tovan::testing
