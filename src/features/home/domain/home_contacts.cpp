#include "features/home/domain/home_contacts.h"

#include <QSet>
#include <limits>

namespace tovan {
namespace {

constexpr qsizetype kAmbiguous = std::numeric_limits<qsizetype>::min();

}  // namespace

struct HomeContacts::Data {
  UserProfile user;
  QList<Friend> friends;
  QList<AgentConfig> ownAgents;
  QList<AgentConfig> friendAgents;
  QHash<QString, qsizetype> friendIndexById;
  QHash<QString, qsizetype> friendIndexByConversation;
  QHash<QString, QString> remarks;
  // Indexes into ownAgents (>= 0) or friendAgents (encoded as -1 - index).
  QHash<QString, qsizetype> agentById;
  QHash<QString, qsizetype> agentByLowerName;
  // Agent slot by any of its names; -max when two agents share the name.
  QHash<QString, qsizetype> agentByAnyName;
  QString userId;

  const AgentConfig* agentAt(qsizetype slot) const {
    return slot >= 0 ? &ownAgents.at(slot) : &friendAgents.at(-1 - slot);
  }
  void indexAgent(const AgentConfig& agent, qsizetype slot);
};

void HomeContacts::Data::indexAgent(const AgentConfig& agent, qsizetype slot) {
  Data& d = *this;
  const QString id = agent.id.trimmed();
  if (!id.isEmpty() && !d.agentById.contains(id)) d.agentById.insert(id, slot);
  const QString lower = agent.name.trimmed().toLower();
  if (!lower.isEmpty() && !d.agentByLowerName.contains(lower)) d.agentByLowerName.insert(lower, slot);
  QSet<QString> names;
  for (const QString& name : {agent.contactName().trimmed(), agent.name.trimmed(), agent.remark.trimmed()}) {
    if (!name.isEmpty()) names.insert(name);
  }
  for (const QString& name : std::as_const(names)) {
    auto it = d.agentByAnyName.find(name);
    if (it == d.agentByAnyName.end()) {
      d.agentByAnyName.insert(name, slot);
    } else if (it.value() != slot) {
      // The same agent listed twice (own and friend's) is still one agent.
      const AgentConfig* other = it.value() == kAmbiguous ? nullptr : d.agentAt(it.value());
      if (!other || other->id.trimmed() != id) it.value() = kAmbiguous;
    }
  }
}

HomeContacts::HomeContacts() : HomeContacts(UserProfile{}, {}, {}, {}) {}

HomeContacts::HomeContacts(UserProfile user, QList<Friend> friends, QList<AgentConfig> ownAgents,
                           QList<AgentConfig> friendAgents) {
  auto data = std::make_shared<Data>();
  data->user = std::move(user);
  data->userId = data->user.id.trimmed();
  data->friends = std::move(friends);
  data->ownAgents = std::move(ownAgents);
  data->friendAgents = std::move(friendAgents);
  for (qsizetype i = 0; i < data->friends.size(); ++i) {
    const Friend& f = data->friends.at(i);
    const QString id = f.id.trimmed();
    if (!id.isEmpty() && !data->friendIndexById.contains(id)) data->friendIndexById.insert(id, i);
    if (!id.isEmpty() && !data->remarks.contains(id)) data->remarks.insert(id, f.remark.trimmed());
    const QString conversation = f.conversationId.value_or(QString()).trimmed();
    if (!conversation.isEmpty() && !data->friendIndexByConversation.contains(conversation)) {
      data->friendIndexByConversation.insert(conversation, i);
    }
  }
  for (qsizetype i = 0; i < data->ownAgents.size(); ++i) data->indexAgent(data->ownAgents.at(i), i);
  for (qsizetype i = 0; i < data->friendAgents.size(); ++i) data->indexAgent(data->friendAgents.at(i), -1 - i);
  d = std::move(data);
}

const UserProfile& HomeContacts::user() const { return d->user; }
const QList<Friend>& HomeContacts::friends() const { return d->friends; }
const QList<AgentConfig>& HomeContacts::ownAgents() const { return d->ownAgents; }
const QList<AgentConfig>& HomeContacts::friendAgents() const { return d->friendAgents; }
const QHash<QString, QString>& HomeContacts::friendRemarksByUserId() const { return d->remarks; }

const Friend* HomeContacts::friendByUserId(const QString& userId) const {
  auto it = d->friendIndexById.constFind(userId.trimmed());
  return it == d->friendIndexById.cend() ? nullptr : &d->friends.at(it.value());
}

const Friend* HomeContacts::friendByRemoteConversationId(const QString& conversationId) const {
  auto it = d->friendIndexByConversation.constFind(conversationId.trimmed());
  return it == d->friendIndexByConversation.cend() ? nullptr : &d->friends.at(it.value());
}

const AgentConfig* HomeContacts::agentById(const QString& agentId) const {
  auto it = d->agentById.constFind(agentId.trimmed());
  return it == d->agentById.cend() ? nullptr : d->agentAt(it.value());
}

const AgentConfig* HomeContacts::agentByDisplayName(const QString& name) const {
  const QString key = name.trimmed().toLower();
  if (key.isEmpty()) return nullptr;
  auto it = d->agentByLowerName.constFind(key);
  return it == d->agentByLowerName.cend() ? nullptr : d->agentAt(it.value());
}

const AgentConfig* HomeContacts::uniqueAgentByAnyName(const QString& name) const {
  const QString key = name.trimmed();
  if (key.isEmpty()) return nullptr;
  auto it = d->agentByAnyName.constFind(key);
  if (it == d->agentByAnyName.cend() || it.value() == kAmbiguous) return nullptr;
  return d->agentAt(it.value());
}

bool HomeContacts::hasAgentNamed(const QString& name) const {
  const QString key = name.trimmed();
  return !key.isEmpty() && d->agentByAnyName.contains(key);
}

bool HomeContacts::isCurrentUser(const QString& userId) const {
  const QString id = userId.trimmed();
  return !id.isEmpty() && id == d->userId;
}

}  // namespace tovan
