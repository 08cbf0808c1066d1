/*
 * Serves a list of notifications with paging, single and bulk reading, and deletion of all.
 * Changes to the list raise a view version, and the read-through token is built from it, so a
 * token from an older view is refused. Reading all and deleting all run as operations named by the
 * request's idempotency key: the request starts one, and status reads through the operations
 * registry move it along a scripted list of statuses. The list changes when an operation first
 * reports "succeeded", not when it is requested.
 */
#include "fake_notifications_server.h"

#include <QJsonArray>
#include <QUrl>

#include "fake_backend.h"

namespace tovan::testing {

namespace {

// Builds an envelope with null data. The routes also use it with code 0 as their plain success
// answer.
ScriptedResponse failure(int code, const QString& message) {
  return ScriptedResponse::envelope(QJsonValue::Null, code, message);
}

// Counts from the end, starting at 1: for "/api/v1/notifications/n-1/read", 2 gives "n-1".
QString lastSegmentBefore(const QString& path, int fromEnd) {
  return QUrl::fromPercentEncoding(path.section(QLatin1Char('/'), -fromEnd, -fromEnd).toUtf8());
}

const QString kCreatedAt = QStringLiteral("2026-01-05T08:30:00.000Z");

}  // namespace

FakeNotificationsServer::FakeNotificationsServer(FakeBackend* backend, QString currentUserId, QObject* parent)
    : QObject(parent), m_backend(backend), m_currentUserId(std::move(currentUserId)), m_items(seededNotifications()) {
  serve();
}

// Fills in every key with a neutral value, so that a caller replaces just the ones its type needs
// and the client still receives the full shape.
QJsonObject FakeNotificationsServer::notification(const QString& id, const QString& type, bool read) {
  return QJsonObject{{QStringLiteral("id"), id},
                     {QStringLiteral("type"), type},
                     {QStringLiteral("title"), QStringLiteral("通知")},
                     {QStringLiteral("body"), QString()},
                     {QStringLiteral("read"), read},
                     {QStringLiteral("actions"), QJsonArray()},
                     {QStringLiteral("target_route"), QJsonValue::Null},
                     {QStringLiteral("created_at"), kCreatedAt},
                     {QStringLiteral("source_type"), QJsonValue::Null},
                     {QStringLiteral("source_id"), QJsonValue::Null},
                     {QStringLiteral("target_available"), true},
                     {QStringLiteral("target_unavailable_reason"), QJsonValue::Null},
                     {QStringLiteral("metadata"), QJsonObject()},
                     {QStringLiteral("friend_request"), QJsonValue::Null}};
}

// Builds twelve notifications covering the friend, agent access, permission, group and
// announcement types. Some are passed as read, and those that await an answer carry both actions.
QList<QJsonObject> FakeNotificationsServer::seededNotifications() {
  const QJsonObject sender{{QStringLiteral("id"), QStringLiteral("u-lin")},
                           {QStringLiteral("nickname"), QStringLiteral("林夏")}};
  const QJsonObject agent{{QStringLiteral("id"), QStringLiteral("ag-1")},
                          {QStringLiteral("name"), QStringLiteral("小助手")}};
  const QJsonArray both{QStringLiteral("accept"), QStringLiteral("reject")};
  QList<QJsonObject> items;

  QJsonObject request = notification(QStringLiteral("n-friend-request"), QStringLiteral("friend_request"));
  request.insert(QStringLiteral("source_type"), QStringLiteral("friend_request"));
  request.insert(QStringLiteral("actions"), both);
  // setFriendRequestStatus() finds this item by the "request_id" in here, not by the item's own id
  // or source.
  request.insert(
      QStringLiteral("friend_request"),
      QJsonObject{{QStringLiteral("request_id"), QStringLiteral("fr-1")},
                  {QStringLiteral("conversation_id"), QJsonValue::Null},
                  {QStringLiteral("status"), QStringLiteral("pending")},
                  {QStringLiteral("from_user"), QJsonObject{{QStringLiteral("id"), QStringLiteral("u-lin")},
                                                            {QStringLiteral("display_name"), QStringLiteral("林夏")},
                                                            {QStringLiteral("nickname"), QStringLiteral("林夏")},
                                                            {QStringLiteral("email"), QJsonValue::Null},
                                                            {QStringLiteral("phone"), QJsonValue::Null},
                                                            {QStringLiteral("avatar_url"), QJsonValue::Null}}}});
  items << request;

  QJsonObject accepted =
      notification(QStringLiteral("n-friend-accepted"), QStringLiteral("friend_request_accepted"), true);
  accepted.insert(QStringLiteral("metadata"),
                  QJsonObject{{QStringLiteral("conversation_id"), QStringLiteral("dm-lin")}});
  items << accepted;
  items << notification(QStringLiteral("n-friend-rejected"), QStringLiteral("friend_request_rejected"), true);

  QJsonObject access = notification(QStringLiteral("n-access-request"), QStringLiteral("agent_access_request"));
  access.insert(QStringLiteral("source_type"), QStringLiteral("agent_access_request"));
  // The key by which setSourceStatus() finds this item.
  access.insert(QStringLiteral("source_id"), QStringLiteral("aar-1"));
  access.insert(QStringLiteral("actions"), both);
  access.insert(QStringLiteral("metadata"),
                QJsonObject{{QStringLiteral("sender_user"), sender}, {QStringLiteral("agent"), agent}});
  items << access;
  QJsonObject accessAccepted =
      notification(QStringLiteral("n-access-accepted"), QStringLiteral("agent_access_accepted"));
  accessAccepted.insert(QStringLiteral("metadata"),
                        QJsonObject{{QStringLiteral("user"), sender}, {QStringLiteral("agent"), agent}});
  items << accessAccepted;
  items << notification(QStringLiteral("n-access-rejected"), QStringLiteral("agent_access_rejected"), true);
  QJsonObject permission =
      notification(QStringLiteral("n-permission-updated"), QStringLiteral("agent_access_permission_updated"));
  permission.insert(QStringLiteral("metadata"), QJsonObject{{QStringLiteral("agent"), agent}});
  items << permission;
  QJsonObject scope = notification(QStringLiteral("n-scope-alert"), QStringLiteral("agent_permission_scope_alert"));
  scope.insert(QStringLiteral("source_type"), QStringLiteral("agent_permission_scope"));
  scope.insert(QStringLiteral("source_id"), QStringLiteral("scope-1"));
  // The relationship of the seeded agent whose requests went beyond its permission.
  scope.insert(QStringLiteral("metadata"),
               QJsonObject{{QStringLiteral("agent_connection_id"), QStringLiteral("agent-demo")},
                           {QStringLiteral("relationship_type"), QStringLiteral("agent_friend")},
                           {QStringLiteral("relationship_id"), QStringLiteral("rel-f-u-1002")},
                           {QStringLiteral("recent_trigger_user_id"), QStringLiteral("u-1002")}});
  items << scope;
  QJsonObject invitation = notification(QStringLiteral("n-group-invitation"), QStringLiteral("agent_group_invitation"));
  invitation.insert(QStringLiteral("source_type"), QStringLiteral("agent_group_invitation"));
  invitation.insert(QStringLiteral("actions"), both);
  // The source id stays null for this item, so setSourceStatus() finds it through the
  // "invitation_id" in the metadata.
  invitation.insert(QStringLiteral("metadata"),
                    QJsonObject{{QStringLiteral("invitation_id"), QStringLiteral("inv-1")},
                                {QStringLiteral("inviter_user"), sender},
                                {QStringLiteral("agent"), agent},
                                {QStringLiteral("conversation_id"), QStringLiteral("grp-1")}});
  items << invitation;
  items << notification(QStringLiteral("n-group-accepted"), QStringLiteral("agent_group_invitation_accepted"), true);
  items << notification(QStringLiteral("n-group-rejected"), QStringLiteral("agent_group_invitation_rejected"), true);
  QJsonObject other = notification(QStringLiteral("n-announcement"), QStringLiteral("system_announcement"), true);
  other.insert(QStringLiteral("body"), QStringLiteral("系统维护通知"));
  items << other;
  return items;
}

void FakeNotificationsServer::setNotifications(QList<QJsonObject> notifications) {
  m_items = std::move(notifications);
  // Replacing the list makes the read-through tokens handed out before it stale.
  ++m_viewVersion;
}

// Settles a friend request: the item takes the status, loses its actions and counts as read, so a
// client can no longer offer to answer it.
void FakeNotificationsServer::setFriendRequestStatus(const QString& requestId, const QString& status) {
  for (QJsonObject& item : m_items) {
    // The nested object is a copy, so both it and the item have to be written back below.
    QJsonObject request = item.value(QStringLiteral("friend_request")).toObject();
    if (request.value(QStringLiteral("request_id")).toString() != requestId) continue;
    request.insert(QStringLiteral("status"), status);
    item.insert(QStringLiteral("friend_request"), request);
    item.insert(QStringLiteral("actions"), QJsonArray());
    item.insert(QStringLiteral("read"), true);
  }
  // Rises even when no item matched, so a call always makes earlier tokens stale.
  ++m_viewVersion;
}

// The counterpart for items about something other than a friend request; here the status goes into
// the metadata.
void FakeNotificationsServer::setSourceStatus(const QString& sourceId, const QString& status) {
  for (QJsonObject& item : m_items) {
    QJsonObject metadata = item.value(QStringLiteral("metadata")).toObject();
    // Either key is enough: access requests and scope alerts name their source in "source_id",
    // group invitations in the metadata.
    const bool about = item.value(QStringLiteral("source_id")).toString() == sourceId ||
                       metadata.value(QStringLiteral("invitation_id")).toString() == sourceId;
    if (!about) continue;
    metadata.insert(QStringLiteral("status"), status);
    item.insert(QStringLiteral("metadata"), metadata);
    item.insert(QStringLiteral("actions"), QJsonArray());
    item.insert(QStringLiteral("read"), true);
  }
  ++m_viewVersion;
}

// View version 3 and page 1 give "rt-3-1"; the next change of the list turns it into "rt-4-1".
QString FakeNotificationsServer::currentReadThrough(int page) const {
  return QStringLiteral("rt-%1-%2").arg(m_viewVersion).arg(page);
}

// Needs a page and limit of at least 1, which the route checks first; a limit of 0 would divide by
// zero below.
QJsonObject FakeNotificationsServer::page(int page, int limit) const {
  QJsonArray items;
  // Page 2 with limit 5 starts at index 5. The product is taken in qsizetype so that large values
  // do not overflow int.
  const qsizetype start = qsizetype(page - 1) * limit;
  for (qsizetype i = start; i < m_items.size() && i < start + limit; ++i) items.append(m_items[i]);
  int unread = 0;
  // Counts over the whole list and not just the page, so the unread total is the same on each
  // page.
  for (const QJsonObject& item : m_items) unread += item.value(QStringLiteral("read")).toBool() ? 0 : 1;
  const qsizetype total = m_items.size();
  return QJsonObject{{QStringLiteral("items"), items},
                     {QStringLiteral("page"), page},
                     {QStringLiteral("limit"), limit},
                     {QStringLiteral("total"), qint64(total)},
                     {QStringLiteral("total_pages"), qint64((total + limit - 1) / limit)},
                     {QStringLiteral("unread_count"), unread},
                     {QStringLiteral("view_version"), m_viewVersion},
                     {QStringLiteral("read_through"), currentReadThrough(page)}};
}

void FakeNotificationsServer::apply(Operation& operation) {
  // An operation that has succeeded is reported again on each later read. Without this guard, such
  // a read would mark or delete notifications that arrived after it was done.
  if (operation.applied) return;
  operation.applied = true;
  if (operation.type == u"notifications_read_all") {
    for (QJsonObject& item : m_items) item.insert(QStringLiteral("read"), true);
  } else {
    m_items.clear();
  }
  ++m_viewVersion;
}

// Not a pure view: asking for "succeeded" also carries the operation out, so the list has changed
// by the time the client sees the success.
QJsonObject FakeNotificationsServer::statusView(Operation& operation, const QString& status) {
  const bool done = status == u"succeeded" || status == u"failed";
  if (status == u"succeeded") apply(operation);
  return QJsonObject{
      {QStringLiteral("operation_id"), operation.id},
      {QStringLiteral("operation_type"), status == u"unknown" ? QString() : operation.type},
      {QStringLiteral("status"), status},
      {QStringLiteral("result"), status == u"succeeded" ? QJsonValue(operation.result) : QJsonValue(QJsonValue::Null)},
      {QStringLiteral("error"),
       status == u"failed" ? QJsonValue(QJsonObject{{QStringLiteral("code"), 4090},
                                                    {QStringLiteral("message"), QStringLiteral("通知操作失败")}})
                           : QJsonValue(QJsonValue::Null)},
      {QStringLiteral("created_at"), status == u"unknown" ? QJsonValue(QJsonValue::Null) : QJsonValue(kCreatedAt)},
      {QStringLiteral("completed_at"), done ? QJsonValue(kCreatedAt) : QJsonValue(QJsonValue::Null)},
      {QStringLiteral("expires_at"), done ? QJsonValue(kCreatedAt) : QJsonValue(QJsonValue::Null)}};
}

// Starts the operation or, for an id already used, answers with its present state. The repeat
// keeps the stored type, statuses and result, so sending a request twice with one key has one
// effect.
QJsonObject FakeNotificationsServer::startOperation(const QString& id, const QString& type) {
  // Counts requests, so a repeat with the same key is included.
  ++m_bulkMutations;
  if (!m_operations.contains(id)) {
    // Takes a copy of the scripted statuses, so a later change of the script affects new
    // operations and not those under way.
    Operation operation{id, type, m_bulkStatuses, {}, false};
    int unread = 0;
    for (const QJsonObject& item : m_items) unread += item.value(QStringLiteral("read")).toBool() ? 0 : 1;
    if (type == u"notifications_read_all") {
      operation.result = m_readAllResult.value_or(QJsonObject{{QStringLiteral("read_all"), true}});
    } else {
      // The counts must be taken now, since carrying out the deletion empties the list. With
      // twelve items the result says 12 deleted, even if the success is reported several reads
      // later.
      operation.result = m_deleteAllResult.value_or(QJsonObject{
          {QStringLiteral("deleted_count"), qint64(m_items.size())}, {QStringLiteral("unread_deleted_count"), unread}});
    }
    m_operations.insert(id, operation);
  }
  // Refers to the stored record and not the local copy, so that the applied mark set while
  // building the view is kept.
  Operation& operation = m_operations[id];
  // Reports the first status without removing it; the status reads do the advancing.
  return statusView(operation, operation.statuses.value(0));
}

void FakeNotificationsServer::serve() {
  m_backend->handle("GET", QStringLiteral("/api/v1/notifications"), [this](const RecordedRequest& request) {
    const int pageNumber = request.query.queryItemValue(QStringLiteral("page")).toInt();
    const int limit = request.query.queryItemValue(QStringLiteral("limit")).toInt();
    // A missing or non-numeric parameter converts to 0 and is refused here too; this route has no
    // default page or limit.
    if (pageNumber < 1 || limit < 1) return failure(4000, QStringLiteral("参数错误"));
    return ScriptedResponse::envelope(page(pageNumber, limit));
  });
  m_backend->handle("POST", QStringLiteral("/api/v1/notifications/{}/read"), [this](const RecordedRequest& request) {
    const QString id = lastSegmentBefore(request.path, 2);
    for (QJsonObject& item : m_items) {
      if (item.value(QStringLiteral("id")).toString() != id) continue;
      // Reading an item again succeeds but leaves the view version alone, so valid tokens stay
      // valid.
      if (!item.value(QStringLiteral("read")).toBool()) {
        item.insert(QStringLiteral("read"), true);
        ++m_viewVersion;
      }
      return failure(0, QStringLiteral("ok"));
    }
    return failure(kNotFoundCode, QStringLiteral("通知不存在"));
  });
  m_backend->handle("POST", QStringLiteral("/api/v1/notifications/read-through"),
                    [this](const RecordedRequest& request) {
                      const QString token = request.json().toObject().value(QStringLiteral("read_through")).toString();
                      // The token of the first page in the present view is the one accepted; one
                      // from page 2 or from before a change is answered as stale.
                      if (token != currentReadThrough(1))
                        return failure(kStaleReadThroughCode, QStringLiteral("通知已更新"));
                      // Marks the first 20 items, since the token does not tell which limit the
                      // page was read with.
                      for (int i = 0; i < m_items.size() && i < 20; ++i)
                        m_items[i].insert(QStringLiteral("read"), true);
                      // This also uses up the token: sending the same one again is answered as
                      // stale.
                      ++m_viewVersion;
                      return failure(0, QStringLiteral("ok"));
                    });
  m_backend->handle("POST", QStringLiteral("/api/v1/notifications/read-all"), [this](const RecordedRequest& request) {
    // The key serves as the operation id, under which the client later asks for the status.
    // Without one there would be nothing to ask for, so the request is refused.
    const QString key = QString::fromUtf8(request.header("idempotency-key"));
    if (key.isEmpty()) return failure(4000, QStringLiteral("缺少幂等键"));
    return ScriptedResponse::envelope(startOperation(key, QStringLiteral("notifications_read_all")));
  });
  m_backend->handle("DELETE", QStringLiteral("/api/v1/notifications"), [this](const RecordedRequest& request) {
    const QString key = QString::fromUtf8(request.header("idempotency-key"));
    if (key.isEmpty()) return failure(4000, QStringLiteral("缺少幂等键"));
    // Shares the operations with read-all, so a key already used there returns that earlier
    // operation.
    return ScriptedResponse::envelope(startOperation(key, QStringLiteral("notifications_delete_all")));
  });
  m_operationsRoute = FakeOperationsRegistry::of(m_backend).add([this](const QString& id) {
    std::optional<ScriptedResponse> answer;
    // An empty answer tells the registry that the id does not belong to this fake, and such a read
    // is not counted.
    if (!m_operations.contains(id)) return answer;
    ++m_statusReads;
    Operation& operation = m_operations[id];
    // Each read moves one status on, and the last one stays. With "pending", "running",
    // "succeeded" the starting request reports "pending", the first read "running", and the second
    // and later reads "succeeded".
    if (operation.statuses.size() > 1) operation.statuses.removeFirst();
    answer = ScriptedResponse::envelope(statusView(operation, operation.statuses.value(0)));
    return answer;
  });
}

}  // namespace tovan::testing
