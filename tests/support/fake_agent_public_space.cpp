/*
 * Serves the public listing of agents, their profiles, adding one, and publishing or unpublishing
 * the user's own. Agents and their publication status are held here, but whether the user has
 * access is read from the backend's shared FakeAgentAccess record each time. Adding an agent
 * writes a grant there and then runs the registered callbacks, so other fakes can follow. Cards,
 * profiles and answers are built afresh for each request, which keeps status and offered actions
 * in step with the grants.
 */
#include "fake_agent_public_space.h"

#include <QJsonArray>
#include <QUrl>

#include "fake_agent_access.h"
#include "fake_backend.h"

namespace tovan::testing {
namespace {

QString segment(const RecordedRequest& request, int index) {
  return QUrl::fromPercentEncoding(request.path.section(QLatin1Char('/'), index, index).toUtf8());
}

// The data is JSON null. Refusals keep HTTP status 200 unless one is given, so the code carries
// the reason; notFound() is the one that also sets 404.
ScriptedResponse refusal(int code, const QString& message, int status = 200) {
  return ScriptedResponse::envelope(QJsonValue::Null, code, message, status);
}

ScriptedResponse notFound() {
  return refusal(FakeAgentPublicSpace::kNotFoundCode, QStringLiteral("智能体不存在"), 404);
}

// Derives the conversation id from the agent id, "a1" giving "conv-agent-a1", so the grant, the
// actions and the answer to adding agree without storing it.
QString conversationOf(const QString& id) { return QStringLiteral("conv-agent-") + id; }

}  // namespace

FakeAgentPublicSpace::FakeAgentPublicSpace(FakeBackend* backend, QObject* parent)
    : QObject(parent), m_backend(backend) {
  serve();
}

// The listing follows m_order, which records an id on its first adding. Adding the same id again
// replaces the agent's data but keeps its place and does not list it twice.
void FakeAgentPublicSpace::addAgent(const Agent& agent) {
  if (!m_agents.contains(agent.id)) m_order.append(agent.id);
  m_agents.insert(agent.id, agent);
}

// Asks the shared record instead of keeping a flag, so a grant revoked through another fake turns
// the status back to "none" at the next request.
QString FakeAgentPublicSpace::relationshipStatus(const QString& id) const {
  return FakeAgentAccess::of(m_backend).find(id) ? QStringLiteral("active") : QStringLiteral("none");
}

// Opening the chat and adding exclude each other, and the conversation id is present only while
// the user has access.
QJsonObject FakeAgentPublicSpace::action(const QString& id) const {
  const bool active = relationshipStatus(id) == QLatin1String("active");
  QJsonObject action{{QStringLiteral("can_open_chat"), active}, {QStringLiteral("can_add"), !active}};
  if (active) action.insert(QStringLiteral("chat_conversation_id"), conversationOf(id));
  return action;
}

QJsonObject FakeAgentPublicSpace::card(const Agent& agent) const {
  return {{QStringLiteral("agent_connection_id"), agent.id},
          {QStringLiteral("display_name"), agent.displayName},
          {QStringLiteral("nickname"), agent.nickname},
          {QStringLiteral("avatar_url"), QString()},
          {QStringLiteral("description_summary"), agent.description.left(40)},
          {QStringLiteral("relationship_status"), relationshipStatus(agent.id)},
          {QStringLiteral("action"), action(agent.id)}};
}

QJsonObject FakeAgentPublicSpace::profile(const Agent& agent) const {
  return {{QStringLiteral("agent"), QJsonObject{{QStringLiteral("id"), agent.id},
                                                {QStringLiteral("display_name"), agent.displayName},
                                                {QStringLiteral("nickname"), agent.nickname},
                                                {QStringLiteral("description"), agent.description},
                                                {QStringLiteral("description_summary"), agent.description.left(40)},
                                                {QStringLiteral("source"), agent.source},
                                                {QStringLiteral("runtime_state"), QStringLiteral("ready")},
                                                {QStringLiteral("online_state"),
                                                 agent.online ? QStringLiteral("online") : QStringLiteral("offline")}}},
          {QStringLiteral("owner"), QJsonObject{{QStringLiteral("display_name"), agent.ownerDisplayName}}},
          {QStringLiteral("viewer_context"), agent.owned ? QStringLiteral("owner") : QStringLiteral("visitor")},
          {QStringLiteral("relationship"), QJsonObject{{QStringLiteral("status"), relationshipStatus(agent.id)}}},
          {QStringLiteral("permission"),
           QJsonObject{{QStringLiteral("permission_mode"), QStringLiteral("skill_limited")},
                       {QStringLiteral("entry_label"), QStringLiteral("按 Skill 开放")},
                       {QStringLiteral("configured"), permissionConfigured(agent)},
                       {QStringLiteral("skills"),
                        QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("s1")},
                                               {QStringLiteral("name"), QStringLiteral("网页搜索")},
                                               {QStringLiteral("description"), QStringLiteral("搜索公开网页")},
                                               {QStringLiteral("authorized"), true}}}}}},
          {QStringLiteral("publication"), QJsonObject{{QStringLiteral("status"), agent.publication}}},
          {QStringLiteral("actions"), [&] {
             // Starts from the same actions as the card, so both offer the same choices for an
             // agent, and adds the permission entry.
             QJsonObject actions = action(agent.id);
             actions.insert(QStringLiteral("can_view_permission"), true);
             return actions;
           }()}};
}

// The callback, when set, decides first, which lets another source of permissions be used. When it
// answers nullopt for an agent, the agent's own flag counts.
bool FakeAgentPublicSpace::permissionConfigured(const Agent& agent) const {
  if (m_permissionConfigured) {
    if (const std::optional<bool> known = m_permissionConfigured(agent.id)) return *known;
  }
  return agent.defaultPermissionConfigured;
}

// An empty status stands for an agent that was not published yet and is reported as
// "never_published". can_publish looks at the status alone: it can be true while the POST route
// still refuses because the default permission is not configured.
QJsonObject FakeAgentPublicSpace::publicationJson(const Agent& agent) const {
  return {
      {QStringLiteral("agent_connection_id"), agent.id},
      {QStringLiteral("status"), agent.publication.isEmpty() ? QStringLiteral("never_published") : agent.publication},
      {QStringLiteral("default_external_permission_configured"), permissionConfigured(agent)},
      {QStringLiteral("can_publish"), agent.publication != QLatin1String("published")},
      {QStringLiteral("can_unpublish"), agent.publication == QLatin1String("published")}};
}

void FakeAgentPublicSpace::serve() {
  m_backend->handle("GET", QStringLiteral("/api/v1/space/agents"), [this](const RecordedRequest& request) {
    const QString query = request.query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded).trimmed();
    // A missing or unreadable number converts to 0 and is raised to 1, so pages count from 1 and a
    // request without a limit gets one item per page.
    const int page = qMax(1, request.query.queryItemValue(QStringLiteral("page")).toInt());
    const int limit = qMax(1, request.query.queryItemValue(QStringLiteral("limit")).toInt());
    QList<Agent> found;
    for (const QString& id : m_order) {
      const Agent& agent = m_agents[id];
      if (agent.publication != QLatin1String("published")) continue;
      // Matches a part of either name, ignoring case. A query of blanks is empty after trimming
      // and filters nothing.
      if (!query.isEmpty() && !agent.displayName.contains(query, Qt::CaseInsensitive) &&
          !agent.nickname.contains(query, Qt::CaseInsensitive)) {
        continue;
      }
      found.append(agent);
    }
    QJsonArray items;
    // Cuts the page out after filtering, so the total counts matches on all pages. With 45 matches
    // and a limit of 20, page 2 takes indexes 20 to 39 and has more, since 40 is below 45; page 3
    // takes 40 to 44 and has none. A page past the end is an empty list, not an error.
    for (int i = (page - 1) * limit; i < found.size() && i < page * limit; ++i) items.append(card(found[i]));
    return ScriptedResponse::envelope(QJsonObject{{QStringLiteral("items"), items},
                                                  {QStringLiteral("page"), page},
                                                  {QStringLiteral("limit"), limit},
                                                  {QStringLiteral("total"), found.size()},
                                                  {QStringLiteral("has_more"), page * limit < found.size()}});
  });
  m_backend->handle("GET", QStringLiteral("/api/v1/agents/{}/public-profile"), [this](const RecordedRequest& request) {
    const QString id = segment(request, 4);
    return m_agents.contains(id) ? ScriptedResponse::envelope(profile(m_agents[id])) : notFound();
  });
  m_backend->handle("POST", QStringLiteral("/api/v1/agents/{}/public-access"), [this](const RecordedRequest& request) {
    const QString id = segment(request, 4);
    if (!m_agents.contains(id)) return notFound();
    // Approval matters only for a user who has no access yet; one who already has it gets the
    // normal answer.
    if (m_agents[id].requiresApproval && relationshipStatus(id) != QLatin1String("active")) {
      return refusal(kAccessRequestRequired, QStringLiteral("需要主人同意后才能添加"));
    }
    const bool wasActive = relationshipStatus(id) == QLatin1String("active");
    // A repeated request for an active agent changes nothing: the grant is not written again and
    // the callbacks do not run.
    if (!wasActive) {
      const Agent& agent = m_agents[id];
      FakeAgentAccess::of(m_backend).grant(
          {QJsonObject{{QStringLiteral("id"), agent.id},
                       {QStringLiteral("display_name"), agent.displayName},
                       {QStringLiteral("source"), agent.source},
                       {QStringLiteral("status"), QStringLiteral("active")},
                       {QStringLiteral("owner_user_id"), agent.ownerUserId},
                       {QStringLiteral("relationship_status"), QStringLiteral("active")},
                       {QStringLiteral("relationship_id"), QString(QStringLiteral("rel-") + agent.id)},
                       {QStringLiteral("realtime_presence"),
                        agent.online ? QStringLiteral("online") : QStringLiteral("offline")}},
           agent.ownerUserId, agent.ownerDisplayName, conversationOf(id)});
      // Runs after the grant is stored, so a callback that asks for the relationship already finds
      // it active.
      for (const auto& onAdded : m_onAdded) onAdded(m_agents[id], conversationOf(id));
    }
    return ScriptedResponse::envelope(QJsonObject{{QStringLiteral("agent_connection_id"), id},
                                                  {QStringLiteral("conversation_id"), conversationOf(id)},
                                                  {QStringLiteral("relationship_status"), QStringLiteral("active")},
                                                  {QStringLiteral("created"), true},
                                                  {QStringLiteral("action"), action(id)}});
  });
  m_backend->handle("GET", QStringLiteral("/api/v1/agents/{}/publication"), [this](const RecordedRequest& request) {
    const QString id = segment(request, 4);
    // Someone else's agent answers exactly like an unknown one, so the reply does not tell the two
    // apart.
    if (!m_agents.contains(id) || !m_agents[id].owned) return notFound();
    return ScriptedResponse::envelope(publicationJson(m_agents[id]));
  });
  m_backend->handle("POST", QStringLiteral("/api/v1/agents/{}/publication"), [this](const RecordedRequest& request) {
    const QString id = segment(request, 4);
    if (!m_agents.contains(id) || !m_agents[id].owned) return notFound();
    Agent& agent = m_agents[id];
    // Checked before the status, so an agent without a configured permission gets this refusal
    // even if it is already published.
    if (!permissionConfigured(agent)) {
      return refusal(kDefaultPermissionRequired, QStringLiteral("请先配置默认对外权限"));
    }
    // Publishing twice is a conflict, not a silent success: the second request is refused and the
    // status stays.
    if (agent.publication == QLatin1String("published")) {
      return refusal(kPublicationStateChanged, QStringLiteral("发布状态已变化"));
    }
    agent.publication = QStringLiteral("published");
    return ScriptedResponse::envelope(publicationJson(agent));
  });
  m_backend->handle("DELETE", QStringLiteral("/api/v1/agents/{}/publication"), [this](const RecordedRequest& request) {
    const QString id = segment(request, 4);
    if (!m_agents.contains(id) || !m_agents[id].owned) return notFound();
    Agent& agent = m_agents[id];
    // Covers both an agent that was never published and one already withdrawn.
    if (agent.publication != QLatin1String("published")) {
      return refusal(kPublicationStateChanged, QStringLiteral("发布状态已变化"));
    }
    // A status of its own, not the empty one, so the agent is not reported as "never_published"
    // again. It leaves the listing at once, but existing grants are not touched, so users who
    // added it keep access.
    agent.publication = QStringLiteral("unpublished");
    return ScriptedResponse::envelope(publicationJson(agent));
  });
}

}  // namespace tovan::testing
