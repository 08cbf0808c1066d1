/*
 * Turns a posted JSON body into a realtime event frame and pushes it through the realtime server.
 * The handler checks the body, fills in a missing event id, lets eventFrame build the frame, then
 * sets the time and message.
 */
#include "fake_realtime_control.h"

#include <QDateTime>
#include <QJsonObject>

#include "core/json/json_value.h"
#include "fake_backend.h"
#include "fake_realtime_server.h"

namespace tovan::testing {

void installRealtimePushControl(FakeBackend& backend, FakeRealtimeServer& realtime) {
  // The handler's copies share this count, and it keeps realtime by reference, so the server must
  // outlive the route's use.
  auto counter = std::make_shared<int>(0);
  backend.handle("POST", QStringLiteral("/__fake/realtime/push"), [&realtime, counter](const RecordedRequest& request) {
    const QJsonObject body = request.json().toObject();
    const QString type = body.value(QStringLiteral("event_type")).toString().trimmed();
    if (type.isEmpty() || !body.value(QStringLiteral("data")).isObject()) {
      return ScriptedResponse::json(
          QJsonObject{{QStringLiteral("error"), QStringLiteral("event_type and an object data are required")}}, 400);
    }
    QString eventId = body.value(QStringLiteral("event_id")).toString().trimmed();
    // The count moves only when an id is missing or blank: the first such push gets
    // "evt-control-1".
    if (eventId.isEmpty()) eventId = QStringLiteral("evt-control-%1").arg(++*counter);
    JsonObject frame = FakeRealtimeServer::eventFrame(
        type, JsonValue::fromQJsonValue(body.value(QStringLiteral("data"))).toObject(), eventId);
    frame.insert(QStringLiteral("occurred_at"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    // A message that isn't a string is ignored, leaving the frame's null.
    if (body.value(QStringLiteral("message")).isString()) {
      frame.insert(QStringLiteral("message"), body.value(QStringLiteral("message")).toString());
    }
    realtime.push(frame);
    return ScriptedResponse::json(QJsonObject{{QStringLiteral("pushed"), realtime.connectionCount()}});
  });
}

}  // namespace tovan::testing
