/*
 * Turns the contact lists into hash tables that lead from a trimmed key to a position in a list,
 * and answers the lookups from them. The public constructors build all the tables; updated() first
 * compares the keys of the old and new lists and takes the old tables over where they match. Own
 * agents and friends' agents share the agent tables through a signed slot, which agentAt() turns
 * back into a list entry. Lists and tables sit in one Data that is filled completely before it
 * becomes const and shared, so the stored positions stay right for as long as it lives.
 */
#include "features/home/domain/home_contacts.h"

#include <QSet>
#include <limits>

namespace tovan {
namespace {

// Marks a name that different agents share. Slots count up from 0 for own agents and down from -1
// for friends' agents, so the lowest qsizetype is out of reach of the positions a real list can
// have.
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
  bool distinctFriendKeys = true;
  // Indexes into ownAgents (>= 0) or friendAgents (encoded as -1 - index).
  QHash<QString, qsizetype> agentById;
  QHash<QString, qsizetype> agentByLowerName;
  // Agent slot by any of its names; -max when two agents share the name.
  QHash<QString, qsizetype> agentByAnyName;
  QString userId;

  // Slot 2 is ownAgents[2]; slot -3 is friendAgents[2], as -1 - (-3) = 2. The slot must come from
  // the current lists, and kAmbiguous must be ruled out before the call.
  const AgentConfig* agentAt(qsizetype slot) const {
    return slot >= 0 ? &ownAgents.at(slot) : &friendAgents.at(-1 - slot);
  }
  void indexFriends();
  void indexAgents();
  void indexAgent(const AgentConfig& agent, qsizetype slot);
};

namespace {

// The friends' lookups depend on their ids, conversations and remarks at each position only.
bool sameFriendKeys(const QList<Friend>& a, const QList<Friend>& b) {
  if (a.size() != b.size()) return false;
  // Lists of equal size on the same buffer are implicitly shared copies, so the walk over the
  // items can be skipped.
  if (a.constData() == b.constData()) return true;
  for (qsizetype i = 0; i < a.size(); ++i) {
    const Friend& x = a.at(i);
    const Friend& y = b.at(i);
    if (x.id != y.id || x.conversationId != y.conversationId || x.remark != y.remark) return false;
  }
  return true;
}

// Compares position by position, because the tables store positions: the same agents in another
// order count as changed. A difference in a field not compared here, such as the status, leaves
// the tables usable, since lookups read the entry from the new list.
bool sameAgentKeys(const QList<AgentConfig>& a, const QList<AgentConfig>& b) {
  if (a.size() != b.size()) return false;
  if (a.constData() == b.constData()) return true;
  for (qsizetype i = 0; i < a.size(); ++i) {
    const AgentConfig& x = a.at(i);
    const AgentConfig& y = b.at(i);
    if (x.id != y.id || x.name != y.name || x.remark != y.remark) return false;
  }
  return true;
}

}  // namespace

void HomeContacts::Data::indexFriends() {
  friendIndexById.clear();
  friendIndexByConversation.clear();
  remarks.clear();
  distinctFriendKeys = true;
  for (qsizetype i = 0; i < friends.size(); ++i) {
    const Friend& f = friends.at(i);
    const QString id = f.id.trimmed();
    // Trimming only removes characters, so a different size means the id had outer blanks: " u1"
    // has size 3 and "u1" size 2. A blank, padded or repeated id clears the flag for the whole
    // list.
    if (id.isEmpty() || id.size() != f.id.size() || friendIndexById.contains(id)) distinctFriendKeys = false;
    // Inserted only when absent, so the first of several friends with one id is the one found, and
    // its remark is the one kept below.
    if (!id.isEmpty() && !friendIndexById.contains(id)) friendIndexById.insert(id, i);
    if (!id.isEmpty() && !remarks.contains(id)) remarks.insert(id, f.remark.trimmed());
    const QString conversation = f.conversationId.value_or(QString()).trimmed();
    // A friend without a conversation id leaves the flag alone; one that is present but blank,
    // padded or already taken clears it.
    if (f.conversationId && (conversation.isEmpty() || conversation.size() != f.conversationId->size() ||
                             friendIndexByConversation.contains(conversation))) {
      distinctFriendKeys = false;
    }
    if (!conversation.isEmpty() && !friendIndexByConversation.contains(conversation)) {
      friendIndexByConversation.insert(conversation, i);
    }
  }
}

// Own agents go in first. As indexAgent() keeps the first entry for an id or lower-cased name, an
// own agent wins over a friend's agent with the same key.
void HomeContacts::Data::indexAgents() {
  agentById.clear();
  agentByLowerName.clear();
  agentByAnyName.clear();
  for (qsizetype i = 0; i < ownAgents.size(); ++i) indexAgent(ownAgents.at(i), i);
  for (qsizetype i = 0; i < friendAgents.size(); ++i) indexAgent(friendAgents.at(i), -1 - i);
}

void HomeContacts::Data::indexAgent(const AgentConfig& agent, qsizetype slot) {
  Data& d = *this;
  const QString id = agent.id.trimmed();
  if (!id.isEmpty() && !d.agentById.contains(id)) d.agentById.insert(id, slot);
  const QString lower = agent.name.trimmed().toLower();
  if (!lower.isEmpty() && !d.agentByLowerName.contains(lower)) d.agentByLowerName.insert(lower, slot);
  // The set drops repeats, so an agent whose remark equals its name enters that name once.
  QSet<QString> names;
  for (const QString& name : {agent.contactName().trimmed(), agent.name.trimmed(), agent.remark.trimmed()}) {
    if (!name.isEmpty()) names.insert(name);
  }
  // Own agent "Bot" with id a1 takes slot 0; a friend's agent "Bot" with id b2 arrives with slot
  // -1, the ids differ, and the name becomes kAmbiguous. With id a1 in both lists, slot 0 stays.
  for (const QString& name : std::as_const(names)) {
    auto it = d.agentByAnyName.find(name);
    if (it == d.agentByAnyName.end()) {
      d.agentByAnyName.insert(name, slot);
    } else if (it.value() != slot) {
      // The same agent listed twice (own and friend's) is still one agent.
      const AgentConfig* other = it.value() == kAmbiguous ? nullptr : d.agentAt(it.value());
      // A name already marked gives a null other and stays marked, however many more agents carry
      // it.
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
  data->indexFriends();
  data->indexAgents();
  d = std::move(data);
}

HomeContacts HomeContacts::updated(UserProfile user, QList<Friend> friends, QList<AgentConfig> ownAgents,
                                   QList<AgentConfig> friendAgents) const {
  auto data = std::make_shared<Data>();
  data->user = std::move(user);
  data->userId = data->user.id.trimmed();
  // The keys are compared before the move below empties the incoming list. Equal keys at equal
  // positions mean the old tables fit the new list, and copying a QHash only shares its contents.
  if (sameFriendKeys(friends, d->friends)) {
    data->friendIndexById = d->friendIndexById;
    data->friendIndexByConversation = d->friendIndexByConversation;
    data->remarks = d->remarks;
    data->distinctFriendKeys = d->distinctFriendKeys;
    data->friends = std::move(friends);
  } else {
    data->friends = std::move(friends);
    data->indexFriends();
  }
  // Both lists must match, because one table holds slots of both and ambiguity is judged across
  // them. This too has to run before the lists are moved.
  const bool agentsKept = sameAgentKeys(ownAgents, d->ownAgents) && sameAgentKeys(friendAgents, d->friendAgents);
  data->ownAgents = std::move(ownAgents);
  data->friendAgents = std::move(friendAgents);
  if (agentsKept) {
    data->agentById = d->agentById;
    data->agentByLowerName = d->agentByLowerName;
    data->agentByAnyName = d->agentByAnyName;
  } else {
    data->indexAgents();
  }
  return HomeContacts(std::shared_ptr<const Data>(std::move(data)));
}

const UserProfile& HomeContacts::user() const { return d->user; }
const QList<Friend>& HomeContacts::friends() const { return d->friends; }
const QList<AgentConfig>& HomeContacts::ownAgents() const { return d->ownAgents; }
const QList<AgentConfig>& HomeContacts::friendAgents() const { return d->friendAgents; }
const QHash<QString, QString>& HomeContacts::friendRemarksByUserId() const { return d->remarks; }
bool HomeContacts::friendKeysAreDistinct() const { return d->distinctFriendKeys; }

// The pointer leads into the shared body, so it is valid only while some copy of this value is
// alive; the other lookups that return pointers work the same way.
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

// Unlike uniqueAgentByAnyName(), this also answers true for a name marked kAmbiguous.
bool HomeContacts::hasAgentNamed(const QString& name) const {
  const QString key = name.trimmed();
  return !key.isEmpty() && d->agentByAnyName.contains(key);
}

// The blank check keeps an empty id from matching the empty user id of a default-built value.
bool HomeContacts::isCurrentUser(const QString& userId) const {
  const QString id = userId.trimmed();
  return !id.isEmpty() && id == d->userId;
}

}  // namespace tovan
