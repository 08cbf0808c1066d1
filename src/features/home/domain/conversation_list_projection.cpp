/*
 * Turns snapshots of conversation summaries and messages, together with the contacts, into the
 * ordered rows of the conversation list. A snapshot drops vanished rows, sends its summaries
 * through the upsert for their type, then merges duplicate friend rows, sorts and repairs the
 * selection. Rows mostly receive their messages as a deferred mapping, which puts off the work
 * until the list is needed. Two counters decide what may be reused: the context revision guards
 * cached rows and the mapping revision marks mapped messages. A contacts change raises both, a
 * change of the visible conversation only the first.
 */
#include "features/home/domain/conversation_list_projection.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include <QVarLengthArray>

#include "core/time/clock.h"
#include "core/time/local_date_time.h"
#include "features/home/domain/home_chat_values.h"
#include "shared/utils/avatar_sources.h"

namespace tovan {
namespace {

using namespace home_values;

// Local row ids are one of these prefixes plus an id. A friend row uses the peer's id ("friend-"
// and "42" give "friend-42") and falls back to "dm-" with the conversation id while the peer is
// unknown; group and agent rows use the conversation id. Lookups and merges compare these ids as
// text, so the prefixes must stay the same wherever an id is built.
const QString kFriendPrefix = QStringLiteral("friend-");
const QString kDmPrefix = QStringLiteral("dm-");
const QString kGroupPrefix = QStringLiteral("group-");
const QString kAgentPrefix = QStringLiteral("agent-");

QDateTime localTime(const Instant& instant) { return localDateTimeOf(instant); }

// Compares buffers, not contents: copies of a QList share one buffer until one of them is written
// to, so an equal address means an unchanged list at constant cost. Equal messages in another
// buffer count as different, which costs a rebuild but gives no wrong row. The cache holds its own
// copy, so the buffer cannot be freed and its address reused.
bool sameList(const QList<DmMessage>& a, const QList<DmMessage>& b) {
  return a.size() == b.size() && (a.isEmpty() || a.constData() == b.constData());
}

// The messages of a row that the snapshot does not know but must survive it: the user's own messages whose
// files never finished uploading, still sending or failed.
bool isLocalUnuploadedMessage(const ChatMessage& message) {
  if (message.kind != MessageKind::mine) return false;
  if (message.state != ChatMessageDeliveryState::retryableFailure &&
      message.state != ChatMessageDeliveryState::sending) {
    return false;
  }
  if (isBlank(message.clientMessageId)) return false;
  // A message may carry its files in the list or as the single attachment; the single one counts
  // only when the list is empty. A message without files is not kept by this rule.
  QList<ChatAttachment> attachments = message.attachments;
  if (attachments.isEmpty() && message.attachment) attachments.append(*message.attachment);
  if (attachments.isEmpty()) return false;
  // One file that already has an attachment id is enough to fail the test: with two files of which
  // one is uploaded, the message is not treated as local here.
  return std::all_of(attachments.cbegin(), attachments.cend(),
                     [](const ChatAttachment& a) { return !isBlank(a.localPath) && isBlank(a.attachmentId); });
}

// Falls back from the row's update time to its last message's time, then to 0, so that a row with
// neither loses the comparison below to one with a present-day time.
qint64 rowTimeMs(const Conversation& row) {
  if (row.updatedAt) return row.updatedAt->toMSecsSinceEpoch();
  if (auto last = row.lastMessage()) return last->time.toMSecsSinceEpoch();
  return 0;
}

// "Preferred" messages of duplicate friend rows: more non-system messages, then more messages, then later time.
bool shouldPreferConversationMessages(const Conversation& candidate, const Conversation& best) {
  auto nonSystem = [](const Conversation& row) {
    return std::count_if(row.messages().cbegin(), row.messages().cend(),
                         [](const std::shared_ptr<ChatMessage>& m) { return m->kind != MessageKind::system; });
  };
  const auto a = nonSystem(candidate);
  const auto b = nonSystem(best);
  if (a != b) return a > b;
  if (candidate.messages().size() != best.messages().size()) {
    return candidate.messages().size() > best.messages().size();
  }
  // The comparison is strict, so on a full tie the current best stays and the row that comes first
  // in the list wins.
  return rowTimeMs(candidate) > rowTimeMs(best);
}

// The sort is stable: messages with the same time keep the order they had, which puts appended
// local messages after the ones that were already in the list.
void sortMessagesByTime(QList<std::shared_ptr<ChatMessage>>& messages) {
  std::stable_sort(
      messages.begin(), messages.end(),
      [](const std::shared_ptr<ChatMessage>& a, const std::shared_ptr<ChatMessage>& b) { return a->time < b->time; });
}

using Messages = Conversation::Messages;
using MapperPointer = std::shared_ptr<const ChatMessageMapper>;

}  // namespace

namespace {

// The mappers of the three kinds of rows, with the contacts of the projection they were built in.
ConversationMessageMapping::MapperPointer directMapper(MapperPointer mapper, quint64 revision, QString fallbackSender) {
  // The key records what the result depends on besides the message itself: the mapping revision
  // and the fallback sender. It is filled before the capture below moves the name away. The
  // function owns a share of the mapper, so a deferred list still maps with the contacts it was
  // made for after setContacts has installed another mapper.
  auto out = std::make_shared<ConversationMessageMapper>();
  out->key.revision = revision;
  out->key.sender = fallbackSender;
  out->map = [mapper = std::move(mapper), fallbackSender = std::move(fallbackSender)](const DmMessage& message) {
    return mapper->mapDmMessage(message, fallbackSender);
  };
  return out;
}

ConversationMessageMapping::MapperPointer groupMapper(MapperPointer mapper, quint64 revision, HomeGroup group) {
  // The group is captured by value, so a later change of m_groups does not reach a mapping that is
  // still deferred. The key takes its copy first, because the capture moves the group. Unlike the
  // direct mapper, this one also carries a filter that leaves some messages out.
  auto out = std::make_shared<ConversationMessageMapper>();
  out->key.revision = revision;
  out->key.group = group.toGroupChat();
  out->includes = &ChatMessageMapper::shouldIncludeMappedChatMessage;
  out->map = [mapper = std::move(mapper), group = std::move(group)](const DmMessage& message) {
    return mapper->mapGroupMessage(message, group);
  };
  return out;
}

ConversationMessageMapping::MapperPointer agentPrivateMapper(MapperPointer mapper, quint64 revision,
                                                             QString agentName) {
  // Works like the group mapper, with the agent's name as the input that can change the result; a
  // renamed agent therefore gives a different key.
  auto out = std::make_shared<ConversationMessageMapper>();
  out->key.revision = revision;
  out->key.sender = agentName;
  out->includes = &ChatMessageMapper::shouldIncludeMappedChatMessage;
  out->map = [mapper = std::move(mapper), agentName = std::move(agentName)](const DmMessage& message) {
    return mapper->mapAgentPrivateMessage(message, agentName);
  };
  return out;
}

}  // namespace

// The inputs of a conversation's last upsert, kept to tell whether the next one would build the
// same row. The row is held weakly so that the cache does not keep a removed row alive, and its id
// is stored to notice a row that was renamed since.
struct ConversationListProjection::RowCache {
  DmConversationSummary summary;
  QList<DmMessage> messages;
  quint64 revision = 0;
  std::weak_ptr<Conversation> row;
  QString rowId;
};

// A first-wins index of rows by one key; a hit whose row has changed its key since falls back to a scan.
class ConversationListProjection::RowKeyIndex {
 public:
  using Key = std::function<std::optional<QString>(const Conversation&)>;
  explicit RowKeyIndex(Key key) : m_key(std::move(key)) {}
  void build(const ConversationListProjection::Rows& rows) {
    m_map.clear();
    for (const auto& row : rows) add(row);
  }
  void add(const std::shared_ptr<Conversation>& row) {
    // A row without the key is left out, and a key that is already present keeps its first row,
    // which matches what a scan from the top of the list would find.
    if (auto k = m_key(*row); k && !m_map.contains(*k)) m_map.insert(*k, row);
  }
  std::shared_ptr<Conversation> find(const QString& value, const ConversationListProjection::Rows& rows) const {
    const std::shared_ptr<Conversation> hit = m_map.value(value);
    // A key that was not indexed ends here without a scan. A row that takes on a new key must
    // therefore be added again, as the upserts do once they have set the row's ids.
    if (!hit) return nullptr;
    if (m_key(*hit) == value) return hit;
    for (const auto& row : rows) {
      if (m_key(*row) == value) return row;
    }
    return nullptr;
  }

 private:
  Key m_key;
  QHash<QString, std::shared_ptr<Conversation>> m_map;
};

// Lookup tables that exist for the length of one applySnapshot call. They replace a scan of the
// rows per summary, so that a snapshot does not cost summaries times rows.
struct ConversationListProjection::ApplyIndex {
  static std::optional<QString> friendKey(const Conversation& row, const std::optional<QString>& value) {
    // Rows of another kind yield no key, so a group or agent row with the same conversation id
    // cannot be taken for a friend row.
    if (row.kind != ConversationKind::friend_ || !value) return std::nullopt;
    return value;
  }
  RowKeyIndex friendByRemote{[](const Conversation& r) { return friendKey(r, r.remoteConversationId); }};
  RowKeyIndex friendByPeer{[](const Conversation& r) { return friendKey(r, r.peerId); }};
  RowKeyIndex friendById{[](const Conversation& r) { return friendKey(r, r.id); }};
  RowKeyIndex groupByRemote{[](const Conversation& r) -> std::optional<QString> {
    return r.kind == ConversationKind::group ? r.remoteConversationId : std::nullopt;
  }};
  RowKeyIndex agentByRemote{[](const Conversation& r) -> std::optional<QString> {
    return r.kind == ConversationKind::agentPrivate ? r.remoteConversationId : std::nullopt;
  }};
  // Raw pointers of the rows now in the list, used to confirm a cached row without a scan. They
  // stay valid because the list owns the rows and the upserts do not remove any.
  QSet<const Conversation*> live;
  // The key indexes are built on the first lookup: a snapshot whose rows are all current needs none.
  bool keyed = false;

  void build(const Rows& rows) {
    keyed = false;
    live.clear();
    live.reserve(rows.size());
    for (const auto& row : rows) live.insert(row.get());
  }
  // Builds the five indexes together, so after one call to keys() the other indexes can be read
  // directly, as upsertDm does.
  ApplyIndex& keys(const Rows& rows) {
    if (!keyed) {
      for (RowKeyIndex* index : {&friendByRemote, &friendByPeer, &friendById, &groupByRemote, &agentByRemote}) {
        index->build(rows);
      }
      keyed = true;
    }
    return *this;
  }
  void add(const std::shared_ptr<Conversation>& row) {
    // Before the indexes exist nothing needs adding to them: the later build reads the row list,
    // where a new row has been appended by then.
    if (keyed) {
      for (RowKeyIndex* index : {&friendByRemote, &friendByPeer, &friendById, &groupByRemote, &agentByRemote}) {
        index->add(row);
      }
    }
    live.insert(row.get());
  }
};

ConversationListProjection::ConversationListProjection() : ConversationListProjection(Ports{}) {}

ConversationListProjection::ConversationListProjection(Ports ports)
    : m_ports(std::move(ports)),
      m_mapper(std::make_shared<const ChatMessageMapper>(m_contacts, m_ports.localAttachmentPath,
                                                         m_ports.senderProfileResolver)) {}

// Call this after changing anything that both rows and message texts depend on. The context
// revision makes cachedRowIsCurrent() fail for rows cached so far, the mapping revision enters the
// keys of new mappers, and the flag makes the next snapshot look at all friend rows again.
void ConversationListProjection::contextChanged() {
  ++m_contextRevision;
  ++m_mappingRevision;
  m_reconcileAllFriendRows = true;
}

// Replaces the contacts first and builds the mapper from them second, then raises the revisions.
// The rows themselves are not touched here; they take on the new contacts with the next sync or
// snapshot.
void ConversationListProjection::setContacts(HomeContacts contacts) {
  m_contacts = std::move(contacts);
  m_mapper =
      std::make_shared<const ChatMessageMapper>(m_contacts, m_ports.localAttachmentPath, m_ports.senderProfileResolver);
  contextChanged();
}

void ConversationListProjection::setVisibleFriendConversationId(const QString& remoteConversationId) {
  // Leaving early for the same id matters, since a raised revision would make the next snapshot
  // rebuild the cached rows for nothing.
  if (m_visibleConversationId == remoteConversationId) return;
  m_visibleConversationId = remoteConversationId;
  // Rows read the visible conversation (their unread counts); the mapping of their messages does not.
  ++m_contextRevision;
  m_reconcileAllFriendRows = true;
}

void ConversationListProjection::addRemovedContactConversationId(const QString& remoteId) {
  const QString id = remoteId.trimmed();
  // A blank or already recorded id changes no row, so the caches stay usable. A new one needs
  // contextChanged() because upsertDm reads this set to decide whether a row is available.
  if (id.isEmpty() || m_removedContactConversationIds.contains(id)) return;
  m_removedContactConversationIds.insert(id);
  contextChanged();
}

void ConversationListProjection::addDismissedConversationId(const QString& remoteId) {
  const QString id = remoteId.trimmed();
  // The upserts do not read this set, so cached rows stay valid and no revision is raised. It is
  // read by syncFriendConversations, which gives a dismissed conversation no row.
  if (!id.isEmpty()) m_dismissedConversationIds.insert(id);
}

void ConversationListProjection::addRemovedAgentId(const QString& agentId) {
  const QString id = agentId.trimmed();
  if (id.isEmpty() || m_removedAgentIds.contains(id)) return;
  // upsertAgentPrivate marks rows of these agents unavailable, so their cached rows must be built
  // again.
  m_removedAgentIds.insert(id);
  contextChanged();
}

void ConversationListProjection::removeGroupMember(const QString& userId) {
  for (HomeGroup& group : m_groups) group.memberIds.removeAll(userId);
}

std::shared_ptr<Conversation> ConversationListProjection::conversationById(const QString& localId) const {
  return findRow([&](const Conversation& row) { return row.id == localId; });
}

// Finds the agent's chat by id first and falls back to the name. The fallback considers rows
// without a peer id, so a chat that is tied to another agent is not taken over because of a shared
// title.
std::shared_ptr<Conversation> ConversationListProjection::existingAgentPrivateConversation(
    const AgentConfig& agent) const {
  const QString agentId = agent.id.trimmed();
  const auto isAgentRow = [](const Conversation& row) { return row.kind == ConversationKind::agentPrivate; };
  if (!agentId.isEmpty()) {
    if (auto tied =
            findRow([&](const Conversation& row) { return isAgentRow(row) && trimmed(row.peerId) == agentId; })) {
      return tied;
    }
  }
  // A name claims a row only while it names this agent alone among the agent contacts.
  const auto namesOnlyThisAgent = [&](const QString& name) {
    // The name counts when its one owner is this agent, or when no agent contact has it at all.
    // With two agents called "Helper" there is no single owner yet the name is in use, so "Helper"
    // is left out and cannot pick a row.
    if (const AgentConfig* named = m_contacts.uniqueAgentByAnyName(name)) return named->id.trimmed() == agentId;
    return !m_contacts.hasAgentNamed(name);
  };
  QSet<QString> names;
  for (const QString& name : {agent.contactName().trimmed(), agent.name.trimmed(), agent.remark.trimmed()}) {
    if (!name.isEmpty() && namesOnlyThisAgent(name)) names.insert(name);
  }
  if (names.isEmpty()) return nullptr;
  return findRow([&](const Conversation& row) {
    return isAgentRow(row) && trimmed(row.peerId).isEmpty() && names.contains(row.title.trimmed());
  });
}

std::shared_ptr<Conversation> ConversationListProjection::conversationByRemoteId(const QString& remoteId) const {
  const QString wanted = remoteId.trimmed();
  // Without this check a blank id would match the first row that has no conversation id, such as a
  // friend's placeholder.
  if (wanted.isEmpty()) return nullptr;
  return findRow([&](const Conversation& row) { return trimmed(row.remoteConversationId) == wanted; });
}

// Lets a conversation the user opened live on before a snapshot lists it. The last set shields its
// row from removal in applySnapshot; the snapshot set marks it as seen, so that the row can go
// once the shield is lifted and the conversation is missing. The id is stored as given while the
// removal test uses trimmed ids, so pass it trimmed.
void ConversationListProjection::admitOpenedConversation(const QString& remoteId) {
  m_dismissedConversationIds.remove(remoteId);
  m_snapshotConversationIds.insert(remoteId);
  m_openedConversationIdsNotListed.insert(remoteId);
}

std::shared_ptr<Conversation> ConversationListProjection::findRow(
    const std::function<bool(const Conversation&)>& test) const {
  for (const auto& row : m_rows) {
    if (test(*row)) return row;
  }
  return nullptr;
}

void ConversationListProjection::removeRowsIf(const std::function<bool(const Conversation&)>& test) {
  // The flag is set only when a row really went, so a pass that removes nothing does not force a
  // full friend reconciliation.
  if (m_rows.removeIf([&](const std::shared_ptr<Conversation>& row) { return test(*row); }) > 0) {
    m_reconcileAllFriendRows = true;
  }
}

// With a message port the mapped list can be kept there under the conversation id; without one the
// mapping belongs to the row alone. Callers get a source for the messages in both cases and need
// not tell them apart.
Conversation::MessageSource ConversationListProjection::mappedMessages(
    const QString& remoteId, const QList<DmMessage>& messages, ConversationMessageSource::MapperPointer mapper) {
  if (m_ports.messages) return m_ports.messages->messages(remoteId, messages, std::move(mapper));
  return ConversationMessageMapping::unkept(messages, std::move(mapper));
}

void ConversationListProjection::forgetMappedMessages(const QString& remoteId) {
  if (m_ports.messages) m_ports.messages->forget(remoteId);
}

void ConversationListProjection::appendConversation(std::shared_ptr<Conversation> row) {
  if (!row) return;
  // The id is read before the move below empties the pointer. Marking it lets the next snapshot
  // check this one row for duplicates instead of all of them.
  m_changedFriendRowIds.insert(row->id);
  m_rows.append(std::move(row));
}

bool ConversationListProjection::removeConversation(const QString& localId) {
  m_reconcileAllFriendRows = true;
  return m_rows.removeIf([&](const std::shared_ptr<Conversation>& row) { return row->id == localId; }) > 0;
}

// Needed after a row or its messages were changed outside an upsert: without it, a snapshot with
// the same summary and messages would find the cache current and skip the row. The cache is keyed
// by conversation id, so entries are found by the local id stored in them.
void ConversationListProjection::invalidateRow(const QString& localId) {
  m_changedFriendRowIds.insert(localId);
  for (auto it = m_rowCache.begin(); it != m_rowCache.end();) {
    if (it.value()->rowId == localId) {
      // Its messages may have been changed in place: the next list maps them anew.
      forgetMappedMessages(it.key());
      it = m_rowCache.erase(it);
    } else {
      ++it;
    }
  }
}

// Finds the user's own message by its trimmed client id and marks the first match as failed.
// Returns false for an unknown row, a blank id or no match, and changes nothing then.
bool ConversationListProjection::markLocalMessageFailed(const QString& localId, const QString& clientMessageId) {
  const auto row = conversationById(localId);
  const QString clientId = clientMessageId.trimmed();
  if (!row || clientId.isEmpty()) return false;
  for (const auto& message : row->messages()) {
    if (trimmed(message->clientMessageId) != clientId || message->kind != MessageKind::mine) continue;
    message->setState(ChatMessageDeliveryState::retryableFailure);
    invalidateRow(localId);
    return true;
  }
  return false;
}

// ---- Small rules ----

bool ConversationListProjection::isUnavailableConversation(const Conversation& row) {
  // A reason counts even while isAvailable is true. Group rows rely on this, as their reason can
  // be worked out locally while the flag comes from the summary.
  return !row.isAvailable || !isBlank(row.unavailableReason);
}

// With peer "42" the id is "friend-42"; with a blank peer and conversation "c7" it is "dm-c7". A
// row's id can therefore change once its peer becomes known, and the caller then has to repoint
// what refers to the old id.
QString ConversationListProjection::dmConversationId(const QString& peer, const QString& remoteId) {
  const QString p = peer.trimmed();
  return p.isEmpty() ? kDmPrefix + remoteId : kFriendPrefix + p;
}

QString ConversationListProjection::friendConversationId(const Friend& friendContact) {
  return kFriendPrefix + friendContact.id;
}

// Builds the row for a friend who has no chat row yet; the caller adds it to the list. The
// conversation id may be missing, and a row without one is left alone when a snapshot removes
// vanished rows.
std::shared_ptr<Conversation> ConversationListProjection::friendPlaceholderConversation(
    const Friend& friendContact) const {
  auto row = std::make_shared<Conversation>(friendConversationId(friendContact), ConversationKind::friend_);
  const QString name = friendContact.displayName();
  row->title = name;
  row->subtitle = QStringLiteral("已添加好友，现在可以发起 IM 对话");
  row->avatarIndex = friendContact.avatarIndex;
  row->avatarUrl = friendContact.avatarUrl;
  row->peerId = friendContact.id;
  row->remoteConversationId = friendContact.conversationId;
  if (friendContact.createdAt) row->updatedAt = localDateTimeOf(*friendContact.createdAt);
  const Clock& clock = m_ports.clock ? *m_ports.clock : defaultClock();
  const QDateTime now = clock.nowUtc();
  ChatMessage::Init init;
  init.time = now.toLocalTime();
  // The message id is the clock's milliseconds times 1000: 1700000 ms gives "1700000000". The same
  // clock reading supplies the message time.
  row->messages().append(std::make_shared<ChatMessage>(
      QString::number(now.toMSecsSinceEpoch() * 1000), QStringLiteral("系统"),
      QStringLiteral("已添加 ") + name + QStringLiteral("，现在可以发起 IM 对话。"), MessageKind::system, init));
  return row;
}

// The result points into m_groups, so it must not be kept across a call that can add a group.
const HomeGroup* ConversationListProjection::groupForRemoteConversationId(const QString& remoteId) const {
  auto it = m_groupIndexById.constFind(remoteId);
  return it == m_groupIndexById.cend() ? nullptr : &m_groups.at(it.value());
}

const HomeGroup* ConversationListProjection::groupForConversation(const Conversation& row) const {
  // The peer id is tried first because upsertGroup stores the group's id there. The conversation
  // id helps when the peer is blank or names no known group.
  const QString peer = trimmed(row.peerId);
  if (!peer.isEmpty()) {
    if (const HomeGroup* g = groupForRemoteConversationId(peer)) return g;
  }
  const QString remote = trimmed(row.remoteConversationId);
  if (!remote.isEmpty()) return groupForRemoteConversationId(remote);
  return nullptr;
}

const AgentConfig* ConversationListProjection::agentForAgentSummary(const DmConversationSummary& summary,
                                                                    const Conversation* existing) const {
  // By id first: the summary's agent member, else the row's peer. A name picks an agent only while no id is
  // known, and only when exactly one agent is called so.
  QString agentId;
  for (const ChatConversationMember& member : summary.members()) {
    if (member.memberType.trimmed().toLower() == QLatin1String("agent") && !isBlank(member.agentConnectionId)) {
      agentId = trimmed(member.agentConnectionId);
      break;
    }
  }
  if (agentId.isEmpty() && existing) agentId = trimmed(existing->peerId);
  // A known id decides alone: if no contact has it, the result is null and the name is not tried.
  // A removed agent's chat is thus not handed to another agent with the same name.
  if (!agentId.isEmpty()) return m_contacts.agentById(agentId);
  return m_contacts.uniqueAgentByAnyName(summary.title());
}

// True for a summary that applySnapshot must skip: its contact was removed, the server gives no
// reason, and the contact is still unknown. Skipping keeps the server's plain copy from bringing
// the removed chat back. A dm without a friend id is skipped too, and other types than dm and
// agent are let through.
bool ConversationListProjection::isSuppressed(const DmConversationSummary& summary) const {
  if (!m_removedContactConversationIds.contains(summary.conversationId().trimmed())) return false;
  if (!isBlank(summary.unavailableReason())) return false;
  const QString type = summary.type();
  if (type == QLatin1String("dm")) {
    const QString friendId = trimmed(summary.friendUserId());
    return friendId.isEmpty() || !m_contacts.friendByUserId(friendId);
  }
  if (type == QLatin1String("agent")) {
    const QString remote = summary.conversationId();
    const auto existing = findRow([&](const Conversation& row) {
      return row.kind == ConversationKind::agentPrivate && row.remoteConversationId == remote;
    });
    return agentForAgentSummary(summary, existing.get()) == nullptr;
  }
  return false;
}

// Tells whether a contact still stands behind the row, which makes applySnapshot slower to remove
// it. For an agent row a peer id settles the answer, and the title is asked only without one.
// Group rows give false.
bool ConversationListProjection::isContactBacked(const Conversation& row) const {
  if (row.kind == ConversationKind::friend_) {
    const QString peer = trimmed(row.peerId);
    if (!peer.isEmpty() && m_contacts.friendByUserId(peer)) return true;
    const QString remote = trimmed(row.remoteConversationId);
    return !remote.isEmpty() && m_contacts.friendByRemoteConversationId(remote);
  }
  if (row.kind == ConversationKind::agentPrivate) {
    const QString peer = trimmed(row.peerId);
    if (!peer.isEmpty()) return m_contacts.agentById(peer) != nullptr;
    return m_contacts.uniqueAgentByAnyName(row.title) != nullptr;
  }
  return false;
}

QString ConversationListProjection::conversationPreviewForSummary(const DmConversationSummary& summary,
                                                                  const QList<DmMessage>& messages) const {
  // The summary's own preview wins. Otherwise the newest message with attachments supplies one,
  // and the result is empty when there is none.
  const QString preview = summary.lastMessagePreview().trimmed();
  if (!preview.isEmpty()) return preview;
  const DmMessage* newest = nullptr;
  for (const DmMessage& message : messages) {
    if (message.attachments().isEmpty()) continue;
    // isAfter keeps the earlier list entry when two messages have the same time.
    if (!newest || message.createdAt().isAfter(newest->createdAt())) newest = &message;
  }
  if (!newest) return QString();
  const MessageAttachmentRef& first = newest->attachments().first();
  if (first.kind.trimmed().toLower() == QLatin1String("image")) {
    const QString content = newest->content().trimmed();
    return content.isEmpty() ? QStringLiteral("[图片]") : content;
  }
  // The first attachment stands for the message: a file named a.pdf gives "[文件] a.pdf". For an
  // image the message's text is used when there is one.
  return QStringLiteral("[文件] ") + first.name;
}

std::optional<QString> ConversationListProjection::groupUnavailableReasonForSummary(
    const DmConversationSummary& summary) const {
  const QString reason = trimmed(summary.unavailableReason());
  if (!reason.isEmpty()) return reason;
  // An empty member list says nothing about membership, so it gives no reason. With members
  // listed, the user's absence is the reason: for user "42" and members "7" and "9" the row gets
  // the member-required reason.
  if (summary.type() != QLatin1String("group") || summary.members().isEmpty()) return std::nullopt;
  const QString userId = m_contacts.user().id.trimmed();
  for (const ChatConversationMember& member : summary.members()) {
    if (member.memberType.trimmed().toLower() == QLatin1String("user") && member.memberId().trimmed() == userId) {
      return std::nullopt;
    }
  }
  return QString(kConversationGroupMemberRequired);
}

QString ConversationListProjection::agentPrivateAvatarUrlForSummary(const AgentConfig* agent,
                                                                    const DmConversationSummary& summary) const {
  const QString own = m_contacts.user().avatarUrl.trimmed();
  auto usable = [&](const QString& url) {
    // Rejects an empty address, a default avatar token and the current user's own avatar, which
    // would show the agent with the user's face. When the user has no avatar the last test is
    // skipped.
    return !url.isEmpty() && !isDefaultUserAvatarToken(url) && !(own.isEmpty() ? false : url == own);
  };
  if (agent) {
    const QString url = agent->avatarUrl.trimmed();
    if (usable(url)) return url;
    const QString icon = defaultAgentAvatarUrlForSource(agent->source);
    if (!icon.isEmpty()) return icon;
  }
  // Reached without an agent contact, or when it yields neither a usable avatar nor a default
  // icon. The default icon for the summary's source comes before the summary's avatar address, and
  // an empty result means nothing usable was found.
  const QString icon = defaultAgentAvatarUrlForSource(summary.source());
  if (!icon.isEmpty()) return icon;
  const QString url = summary.avatarUrl().trimmed();
  if (usable(url)) return url;
  return QString();
}

// Moves the selection and then tells the listener that a row's local id changed. Callers set the
// row's new id first, so a listener that looks the row up by the new id can find it. It also
// serves merges, where the old id belongs to a row that is given up.
void ConversationListProjection::repointConversationReferences(const QString& oldId, const QString& newId) {
  if (oldId == newId) return;
  if (m_selectedId == oldId) m_selectedId = newId;
  if (m_ports.conversationIdChanged) m_ports.conversationIdChanged(oldId, newId);
}

bool ConversationListProjection::isKeptLocalMessage(const ChatMessage& message) const {
  // Asked of every message of a row at each snapshot: the cheap tests first.
  if (message.kind != MessageKind::mine) return false;
  if (isLocalUnuploadedMessage(message)) return true;
  // The ids in the set were trimmed when they were added, so the message's id is trimmed for the
  // lookup.
  return !m_heldLocalMessageIds.isEmpty() && !isBlank(message.clientMessageId) &&
         m_heldLocalMessageIds.contains(message.clientMessageId->trimmed());
}

// Keeps the user's message through snapshots although isLocalUnuploadedMessage does not cover it.
// The hold ends when replaceConversationMessages sees a mapped message with the same client id.
void ConversationListProjection::holdLocalMessage(const QString& clientMessageId) {
  const QString id = clientMessageId.trimmed();
  if (!id.isEmpty()) m_heldLocalMessageIds.insert(id);
}

bool ConversationListProjection::isHeldLocalMessage(const QString& clientMessageId) const {
  return m_heldLocalMessageIds.contains(clientMessageId.trimmed());
}

void ConversationListProjection::replaceConversationMessages(Conversation& row, Conversation::MessageSource mapped,
                                                             Conversation::LastMessageSource last) {
  // Local messages live only in built lists (a deferred list is replaced whole), so a row that has them is
  // built at once and stays built.
  Messages local;
  // A built list that is still the mapping's own holds no local messages: not walked.
  if (!row.hasDeferredMessages() &&
      !(m_heldLocalMessageIds.isEmpty() && m_ports.messages &&
        m_ports.messages->isLastBuiltList(trimmed(row.remoteConversationId), std::as_const(row).messages()))) {
    for (const auto& message : std::as_const(row.messages())) {
      if (isKeptLocalMessage(*message)) local.append(message);
    }
  }
  if (local.isEmpty()) {
    // No local message to save, so the mapping can stay deferred. The last-message source goes
    // with it, since the row has no built list to take its last message from.
    row.setDeferredMessages(std::move(mapped), std::move(last));
    return;
  }
  Messages messages = mapped();
  QSet<QString> known;
  // Client ids of the messages the store already has. Say the row holds local messages a and b and
  // the mapped list contains a: the local a is dropped and no longer held, b is appended, and the
  // list is sorted by time.
  for (const auto& message : std::as_const(messages)) {
    if (!isBlank(message->clientMessageId)) known.insert(message->clientMessageId->trimmed());
  }
  bool addedLocal = false;
  for (const auto& message : std::as_const(local)) {
    const QString clientId = message->clientMessageId->trimmed();
    if (known.contains(clientId)) {
      // The store has its own copy now: it replaces the local one from here on.
      m_heldLocalMessageIds.remove(clientId);
      continue;
    }
    messages.append(message);
    addedLocal = true;
  }
  // Without an appended message the mapped list keeps its own order and needs no sort.
  if (addedLocal) sortMessagesByTime(messages);
  row.setMessages(std::move(messages));
}

// ---- Row cache ----

bool ConversationListProjection::cachedRowIsCurrent(const QString& remoteId, const DmConversationSummary& summary,
                                                    const QList<DmMessage>& messages) const {
  // Answers whether the last upsert of this conversation would give the same row again, in which
  // case the whole upsert can be skipped. The revision and the list address are compared before
  // the summary because they cost least.
  auto it = m_rowCache.constFind(remoteId);
  if (it == m_rowCache.cend()) return false;
  const RowCache& cache = **it;
  if (cache.revision != m_contextRevision || !sameList(cache.messages, messages) || !(cache.summary == summary)) {
    return false;
  }
  const auto row = cache.row.lock();
  // The inputs can be unchanged while the row was removed or given another id; both mean it has to
  // be built again.
  if (!row || row->id != cache.rowId) return false;
  // A live pointer does not prove that the row is still listed, as someone else may hold it.
  // Within applySnapshot the set answers this at once; a single upsert scans the rows.
  if (m_applyIndex) return m_applyIndex->live.contains(row.get());
  return std::any_of(m_rows.cbegin(), m_rows.cend(), [&](const auto& r) { return r == row; });
}

void ConversationListProjection::rememberRow(const QString& remoteId, const DmConversationSummary& summary,
                                             const QList<DmMessage>& messages,
                                             const std::shared_ptr<Conversation>& row) {
  // Marks the row for reconcileChangedFriendRows. Call this method last in an upsert, when the row
  // has its final id, since that id is stored here and checked on the next call.
  if (row) m_changedFriendRowIds.insert(row->id);
  auto cache = std::make_shared<RowCache>();
  cache->summary = summary;
  cache->messages = messages;
  cache->revision = m_contextRevision;
  cache->row = row;
  cache->rowId = row ? row->id : QString();
  m_rowCache.insert(remoteId, std::move(cache));
}

// ---- Upserts ----

void ConversationListProjection::upsertConversationFromSnapshot(const QList<DmMessage>& messages,
                                                                const DmConversationSummary& summary) {
  // Any type other than agent or group is handled as a direct chat. The early return leaves such
  // spaces without a row and without a cache entry.
  if (isLegacySpace(summary)) return;
  const QString type = summary.type();
  if (type == QLatin1String("agent")) {
    upsertAgentPrivate(messages, summary);
  } else if (type == QLatin1String("group")) {
    upsertGroup(messages, summary);
  } else {
    upsertDm(messages, summary);
  }
}

// Builds or updates the row of a direct chat. The friend contact, when known, supplies name and
// avatar, and the summary supplies the rest and stands in for an unknown friend. A row that
// already exists is changed in place, so pointers to it stay good, and its local messages survive.
void ConversationListProjection::upsertDm(const QList<DmMessage>& messages, const DmConversationSummary& summary) {
  const QString remoteId = summary.conversationId();
  if (cachedRowIsCurrent(remoteId, summary, messages)) return;
  if (m_ports.reconcileSummaryIdentity) {
    const QString peer = trimmed(summary.friendUserId());
    // A summary that names the current user as the peer says nothing about a friend, so it is not
    // passed on as identity data.
    if (!m_contacts.isCurrentUser(peer)) m_ports.reconcileSummaryIdentity(summary);
  }
  const QString summaryFriendId = summary.friendUserId().value_or(QString());
  const Friend* friendContact = !isBlank(summaryFriendId) ? m_contacts.friendByUserId(summaryFriendId) : nullptr;
  // The conversation id finds the friend when the summary has no friend id or one that is not in
  // the contacts. The friend's own id then replaces the summary's as the peer.
  if (!friendContact) friendContact = m_contacts.friendByRemoteConversationId(remoteId);
  const QString peer = friendContact ? friendContact->id : summaryFriendId;

  std::shared_ptr<Conversation> existing;
  if (m_applyIndex) {
    // The conversation id is the strongest link and is tried first. The peer and the derived row
    // id catch a placeholder made before the conversation id was known, so that it is filled in
    // and not doubled.
    existing = m_applyIndex->keys(m_rows).friendByRemote.find(remoteId, m_rows);
    if (!existing && !peer.isEmpty()) {
      existing = m_applyIndex->friendByPeer.find(peer, m_rows);
      if (!existing) existing = m_applyIndex->friendById.find(kFriendPrefix + peer, m_rows);
    }
  } else {
    auto found = findRow([&](const Conversation& r) {
      return r.kind == ConversationKind::friend_ && r.remoteConversationId == remoteId;
    });
    if (!found && !peer.isEmpty()) {
      found = findRow([&](const Conversation& r) {
        return r.kind == ConversationKind::friend_ && (r.peerId == peer || r.id == kFriendPrefix + peer);
      });
    }
    existing = found;
  }

  const QString friendName = friendContact ? friendContact->displayName() : QString();
  ConversationMessageMapping::MapperPointer mapper =
      directMapper(m_mapper, m_mappingRevision, friendContact ? friendName : summary.title());
  // Taken before the next statement moves the mapper away. Both sources use the same mapper, so
  // the last message and the full list agree on names.
  Conversation::LastMessageSource last = ConversationMessageMapping::lastMessage(messages, mapper);
  Conversation::MessageSource mapped = mappedMessages(remoteId, messages, std::move(mapper));

  std::shared_ptr<Conversation> row = existing;
  const QString newId = dmConversationId(peer, remoteId);
  const bool created = !row;
  if (created) row = std::make_shared<Conversation>(newId, ConversationKind::friend_);
  // Saved before the id is overwritten: a row that was "dm-c7" becomes "friend-42" once the peer
  // is known, and the selection has to follow.
  const QString oldId = row->id;
  row->id = newId;
  row->kind = ConversationKind::friend_;
  row->title = friendContact ? friendName : summary.title();
  const QString preview = summary.lastMessagePreview().trimmed();
  if (!preview.isEmpty()) {
    row->subtitle = preview;
  } else if (friendContact) {
    row->subtitle = QStringLiteral("和 ") + friendName + QStringLiteral(" 的单聊");
  } else {
    row->subtitle = QStringLiteral("好友资料同步中");
  }
  row->avatarIndex = friendContact ? friendContact->avatarIndex : chatAvatarIndex(remoteId);
  row->avatarUrl = friendContact ? friendContact->avatarUrl : summary.avatarUrl();
  row->peerId = peer.isEmpty() && !summary.friendUserId() ? std::nullopt : std::optional<QString>(peer);
  row->remoteConversationId = remoteId;
  // The conversation on screen counts as read: a summary with 3 unread messages still gives 0
  // here. This is why a change of the visible conversation raises the context revision.
  row->unreadCount = remoteId == m_visibleConversationId ? 0 : static_cast<int>(summary.unreadCount());
  row->lastMessagePreview = m_mapper->displayTextForKnownAgentMentions(preview);
  row->lastMessageSenderName = summary.lastMessageSenderName();
  row->isPinned = summary.isPinned();
  row->isMentionedMe = summary.isMentionedMe();
  row->updatedAt = localTime(summary.updatedAt());
  row->pinnedAt = summary.pinnedAt() ? std::optional<QDateTime>(localTime(*summary.pinnedAt())) : std::nullopt;
  // The contact was removed here and the server has not given a reason, so the row is marked
  // unavailable locally. A reason the row already carries is kept; otherwise the
  // friendship-required one is used.
  if (m_removedContactConversationIds.contains(remoteId.trimmed()) && isBlank(summary.unavailableReason())) {
    row->isAvailable = false;
    row->unavailableReason = existing && !isBlank(existing->unavailableReason)
                                 ? existing->unavailableReason
                                 : std::optional<QString>(kConversationFriendshipRequired);
  } else {
    row->isAvailable = summary.isAvailable();
    row->unavailableReason = summary.unavailableReason();
  }
  if (created) {
    // A new row has no local messages to keep, so it can take the deferred mapping directly.
    row->setDeferredMessages(std::move(mapped), std::move(last));
    m_rows.append(row);
  } else {
    repointConversationReferences(oldId, newId);
    replaceConversationMessages(*row, std::move(mapped), std::move(last));
  }
  // Added after the ids are set, so that later summaries of the same snapshot find the row by its
  // new keys.
  if (m_applyIndex) m_applyIndex->add(row);
  rememberRow(remoteId, summary, messages, row);
}

// Creates or updates the group that belongs to a summary. Blank member ids are left out and the
// first member marked as owner becomes the owner. The returned reference points into m_groups and
// ends with the next append.
HomeGroup& ConversationListProjection::ensureGroupForSummary(const DmConversationSummary& summary) {
  QStringList memberIds;
  QString owner;
  for (const ChatConversationMember& member : summary.members()) {
    const QString id = member.memberId().trimmed();
    if (id.isEmpty()) continue;
    memberIds.append(id);
    if (owner.isEmpty() && member.isOwner) owner = id;
  }
  // A group without usable member ids gets the user as its one member, so a member count taken
  // from this list is at least 1.
  if (memberIds.isEmpty()) memberIds.append(m_contacts.user().id);
  auto it = m_groupIndexById.constFind(summary.conversationId());
  if (it != m_groupIndexById.cend()) {
    HomeGroup& group = m_groups[it.value()];
    group.title = summary.title();
    group.memberIds = memberIds;
    // A summary that names no owner leaves the known one in place.
    if (!owner.isEmpty()) group.ownerId = owner;
    group.members = summary.members();
    group.avatarUrls = summary.groupAvatarUrls();
    group.isOwner = summary.isOwner();
    return group;
  }
  HomeGroup group;
  group.id = summary.conversationId();
  group.title = summary.title();
  group.memberIds = memberIds;
  group.ownerId = owner.isEmpty() ? m_contacts.user().id : owner;
  group.members = summary.members();
  group.avatarUrls = summary.groupAvatarUrls();
  group.isOwner = summary.isOwner();
  // The size before the append is the position the group will have: with 2 groups present the new
  // one is stored at index 2. Swapping the two statements would make the index point past the end.
  m_groupIndexById.insert(group.id, m_groups.size());
  m_groups.append(std::move(group));
  return m_groups.last();
}

void ConversationListProjection::upsertGroup(const QList<DmMessage>& messages, const DmConversationSummary& summary) {
  const QString remoteId = summary.conversationId();
  if (cachedRowIsCurrent(remoteId, summary, messages)) return;
  // The group is brought up to date before the row, because the mapper, the member count and the
  // preview below read it. No group is added in the rest of this method, so the reference stays
  // valid.
  const HomeGroup& group = ensureGroupForSummary(summary);
  std::shared_ptr<Conversation> existing;
  if (m_applyIndex) {
    existing = m_applyIndex->keys(m_rows).groupByRemote.find(remoteId, m_rows);
  } else {
    existing = findRow(
        [&](const Conversation& r) { return r.kind == ConversationKind::group && r.remoteConversationId == remoteId; });
  }
  ConversationMessageMapping::MapperPointer mapper = groupMapper(m_mapper, m_mappingRevision, group);
  Conversation::LastMessageSource last = ConversationMessageMapping::lastMessage(messages, mapper);
  Conversation::MessageSource mapped = mappedMessages(remoteId, messages, std::move(mapper));
  std::shared_ptr<Conversation> row = existing;
  const QString newId = kGroupPrefix + remoteId;
  const bool created = !row;
  if (created) row = std::make_shared<Conversation>(newId, ConversationKind::group);
  const QString oldId = row->id;
  row->id = newId;
  row->kind = ConversationKind::group;
  row->title = summary.title();
  row->subtitle = QString::number(group.memberIds.size()) + QStringLiteral(" 名成员");
  row->avatarIndex = 4;
  row->avatarUrl = summary.avatarUrl();
  row->peerId = group.id;
  row->remoteConversationId = remoteId;
  row->isAvailable = summary.isAvailable();
  // The reason may come from the member list rather than the server. isUnavailableConversation()
  // then reports the row as unavailable even when the summary says it is available.
  row->unavailableReason = groupUnavailableReasonForSummary(summary);
  row->unreadCount = remoteId == m_visibleConversationId ? 0 : static_cast<int>(summary.unreadCount());
  // An empty summary preview is replaced by one from the newest message with attachments before
  // the mentions are turned into display text.
  row->lastMessagePreview =
      ChatMessageMapper::displayTextForGroupAgentMentions(group, conversationPreviewForSummary(summary, messages));
  row->lastMessageSenderName = summary.lastMessageSenderName();
  row->isPinned = summary.isPinned();
  row->isMentionedMe = summary.isMentionedMe();
  row->updatedAt = localTime(summary.updatedAt());
  row->pinnedAt = summary.pinnedAt() ? std::optional<QDateTime>(localTime(*summary.pinnedAt())) : std::nullopt;
  if (created) {
    row->setDeferredMessages(std::move(mapped), std::move(last));
    m_rows.append(row);
  } else {
    repointConversationReferences(oldId, newId);
    replaceConversationMessages(*row, std::move(mapped), std::move(last));
  }
  if (m_applyIndex) m_applyIndex->add(row);
  rememberRow(remoteId, summary, messages, row);
}

// Takes over the details of a group the user opened when a row for it exists. Title, member count,
// avatar and reason are set; messages, unread count, times and order are left to the snapshots.
// Returns false for a blank id, another type or an unknown row, and creates no group then.
bool ConversationListProjection::applyOpenedGroupDetail(const DmConversationSummary& summary) {
  const QString remoteId = summary.conversationId().trimmed();
  if (remoteId.isEmpty() || summary.type() != QLatin1String("group")) return false;
  const std::shared_ptr<Conversation> row = findRow([&](const Conversation& r) {
    return r.kind == ConversationKind::group && trimmed(r.remoteConversationId) == remoteId;
  });
  if (!row) return false;
  const HomeGroup& group = ensureGroupForSummary(summary);
  row->title = summary.title();
  row->subtitle = QString::number(group.memberIds.size()) + QStringLiteral(" 名成员");
  row->avatarUrl = summary.avatarUrl();
  row->unavailableReason = groupUnavailableReasonForSummary(summary);
  return true;
}

// Builds or updates an agent chat in the same steps as a direct one. The agent contact gives name
// and avatar, and without it the summary's title is used.
void ConversationListProjection::upsertAgentPrivate(const QList<DmMessage>& messages,
                                                    const DmConversationSummary& summary) {
  const QString remoteId = summary.conversationId();
  if (cachedRowIsCurrent(remoteId, summary, messages)) return;
  std::shared_ptr<Conversation> existing;
  if (m_applyIndex) {
    existing = m_applyIndex->keys(m_rows).agentByRemote.find(remoteId, m_rows);
  } else {
    existing = findRow([&](const Conversation& r) {
      return r.kind == ConversationKind::agentPrivate && r.remoteConversationId == remoteId;
    });
  }
  const AgentConfig* agent = agentForAgentSummary(summary, existing.get());
  QString agentId = agent ? agent->id.trimmed() : QString();
  // With no contact to ask, the id already on the row is carried over, so that the removed-agent
  // test below can still recognise the agent.
  if (agentId.isEmpty() && existing) agentId = trimmed(existing->peerId);

  const QString agentName = agent ? agent->contactName() : summary.title();
  ConversationMessageMapping::MapperPointer mapper = agentPrivateMapper(m_mapper, m_mappingRevision, agentName);
  Conversation::LastMessageSource last = ConversationMessageMapping::lastMessage(messages, mapper);
  Conversation::MessageSource mapped = mappedMessages(remoteId, messages, std::move(mapper));
  std::shared_ptr<Conversation> row = existing;
  const QString newId = kAgentPrefix + remoteId;
  const bool created = !row;
  if (created) row = std::make_shared<Conversation>(newId, ConversationKind::agentPrivate);
  // Copied now because row and existing are the same object for a known chat, and the code below
  // overwrites its fields.
  const std::optional<QString> existingReason = existing ? existing->unavailableReason : std::nullopt;
  const QString oldId = row->id;
  const QString preview = conversationPreviewForSummary(summary, messages);
  row->id = newId;
  row->kind = ConversationKind::agentPrivate;
  row->title = agentName;
  row->subtitle = preview.isEmpty() ? QStringLiteral("智能体私聊") : preview;
  row->avatarIndex = 5;
  row->avatarUrl = agentPrivateAvatarUrlForSummary(agent, summary);
  // The agent's id stays on the row while the agent is gone, so that its return finds the chat by id.
  row->peerId = agentId.isEmpty() ? std::nullopt : std::optional<QString>(agentId);
  row->remoteConversationId = remoteId;
  // The agent was removed here, so its chat stays listed but unavailable whatever the summary
  // says. The first reason the row got is kept, and the general agent-unavailable one fills in
  // when it had none.
  if (!agentId.isEmpty() && m_removedAgentIds.contains(agentId)) {
    row->isAvailable = false;
    row->unavailableReason =
        !isBlank(existingReason) ? existingReason : std::optional<QString>(kConversationAgentUnavailable);
  } else {
    row->isAvailable = summary.isAvailable();
    row->unavailableReason = summary.unavailableReason();
  }
  row->unreadCount = remoteId == m_visibleConversationId ? 0 : static_cast<int>(summary.unreadCount());
  row->lastMessagePreview = preview;
  row->lastMessageSenderName = summary.lastMessageSenderName();
  row->isPinned = summary.isPinned();
  row->isMentionedMe = summary.isMentionedMe();
  row->updatedAt = localTime(summary.updatedAt());
  row->pinnedAt = summary.pinnedAt() ? std::optional<QDateTime>(localTime(*summary.pinnedAt())) : std::nullopt;
  if (created) {
    row->setDeferredMessages(std::move(mapped), std::move(last));
    m_rows.append(row);
  } else {
    repointConversationReferences(oldId, newId);
    replaceConversationMessages(*row, std::move(mapped), std::move(last));
  }
  // The index must see the row under its final ids, and the cache entry comes last for the same
  // reason.
  if (m_applyIndex) m_applyIndex->add(row);
  rememberRow(remoteId, summary, messages, row);
}

// ---- Snapshot ----

void ConversationListProjection::syncAgentPrivateConversationsFromMessageOnlySnapshot(
    const FriendDmSnapshot& snapshot) {
  // Updates agent rows that outlived the removal step although no summary mentions them, using
  // messages the snapshot carries for them. The pending ids are this snapshot's summary ids, so a
  // row that was just upserted is passed over.
  for (const auto& row : std::as_const(m_rows)) {
    if (row->kind != ConversationKind::agentPrivate) continue;
    const QString remote = trimmed(row->remoteConversationId);
    if (remote.isEmpty() || m_snapshotConversationIdsPending.contains(remote)) continue;
    const auto it = snapshot.messagesByConversation().constFind(remote);
    if (it == snapshot.messagesByConversation().cend() || it->isEmpty()) continue;
    // Rare (an agent chat missing from the summaries): mapped at once, for the preview.
    Messages mapped =
        ConversationMessageMapping::mapAll(*it, *agentPrivateMapper(m_mapper, m_mappingRevision, row->title));
    if (mapped.isEmpty()) continue;
    // Taken before the list is moved into the source below; the preview, subtitle and time come
    // from it because there is no summary to supply them.
    const std::shared_ptr<ChatMessage> last = mapped.last();
    replaceConversationMessages(*row, [mapped = std::move(mapped)] { return mapped; });
    row->lastMessagePreview = last->text;
    row->subtitle = last->text;
    row->updatedAt = last->time;
  }
}

// Brings the rows in line with a snapshot. The order of steps matters: vanished rows go before the
// lookup index is built, the removal compares with the ids of the previous snapshot and so runs
// before that set is replaced, and merging comes before sorting because a merge can change a row's
// time.
void ConversationListProjection::applySnapshot(const FriendDmSnapshot& snapshot) {
  // 1-3: the summary ids; conversations back on the server are no longer dismissed.
  QSet<QString> ids;
  ids.reserve(snapshot.conversations().size());
  for (const DmConversationSummary& summary : snapshot.conversations()) ids.insert(summary.conversationId());
  for (const QString& id : std::as_const(ids)) m_dismissedConversationIds.remove(id);

  // 4: vanished rows. A contact-backed row goes only once its conversation had been seen in a snapshot; an
  // unavailable row never goes here.
  bool visibleRowRemoved = false;
  removeRowsIf([&](const Conversation& row) {
    const QString remote = trimmed(row.remoteConversationId);
    // A row without a conversation id, such as a placeholder, cannot have vanished from the server
    // and stays.
    if (remote.isEmpty() || ids.contains(remote) || isUnavailableConversation(row)) return false;
    // A snapshot made before the store knew of a conversation the user just opened does not take it away.
    if (m_openedConversationIdsNotListed.contains(remote)) return false;
    if (isContactBacked(row)) {
      // Suppose a friend's row is linked to "c7". While no snapshot has listed "c7" the row stays,
      // as the server may not have caught up. Once it was listed and is now missing, the row goes,
      // and the dismissal keeps syncFriendConversations from giving the friend a new placeholder.
      if (!m_snapshotConversationIds.contains(remote)) return false;
      m_dismissedConversationIds.insert(remote);
    }
    if (remote == m_visibleConversationId.trimmed()) visibleRowRemoved = true;
    return true;
  });
  // The mapped messages kept for it are let go.
  if (visibleRowRemoved) forgetMappedMessages(m_visibleConversationId);

  // 5: every summary in the snapshot's order.
  ApplyIndex index;
  index.build(m_rows);
  // Points at a local variable, so it must be cleared again before this method returns. While it
  // is set, the upserts use the index instead of scanning.
  m_applyIndex = &index;
  m_snapshotConversationIdsPending = ids;
  // One shared empty list lets the call below bind a reference for conversations without messages.
  static const QList<DmMessage> kNoMessages;
  for (const DmConversationSummary& summary : snapshot.conversations()) {
    if (isLegacySpace(summary)) continue;
    if (m_removedContactConversationIds.contains(summary.conversationId().trimmed())) {
      if (isSuppressed(summary)) continue;
      const QString type = summary.type();
      if (type == QLatin1String("dm") || type == QLatin1String("agent")) {
        // The server gave a reason, or the contact is known again.
        m_removedContactConversationIds.remove(summary.conversationId().trimmed());
        // Raised before the upsert, so that the cached unavailable row is not taken as current and
        // this summary rebuilds it.
        contextChanged();
      }
    }
    const auto it = snapshot.messagesByConversation().constFind(summary.conversationId());
    upsertConversationFromSnapshot(it == snapshot.messagesByConversation().cend() ? kNoMessages : *it, summary);
  }
  m_applyIndex = nullptr;

  // 6-7.
  syncAgentPrivateConversationsFromMessageOnlySnapshot(snapshot);
  m_snapshotConversationIdsPending.clear();
  m_snapshotConversationIds = ids;
  // An opened conversation that is still unlisted counts as seen and keeps its shield. The next
  // line lifts the shield for those this snapshot lists, so from then on their absence removes
  // them like others.
  m_snapshotConversationIds.unite(m_openedConversationIdsNotListed);
  for (const QString& id : std::as_const(ids)) m_openedConversationIdsNotListed.remove(id);
  // Forget the projection inputs of conversations that left the snapshot.
  for (auto it = m_rowCache.begin(); it != m_rowCache.end();) {
    it = ids.contains(it.key()) ? std::next(it) : m_rowCache.erase(it);
  }
  for (auto it = m_agentTaskRuntimeStates.begin(); it != m_agentTaskRuntimeStates.end();) {
    // Runtime states of an opened conversation are kept although no summary lists it yet; the ids
    // removed just above are covered by the first test.
    const bool kept = ids.contains(it.key()) || m_openedConversationIdsNotListed.contains(it.key());
    it = kept ? std::next(it) : m_agentTaskRuntimeStates.erase(it);
  }

  // The refresh that applies a snapshot merges duplicate friend rows (only rows or contacts that changed can
  // make new duplicates); then 8-9.
  reconcileChangedFriendRows();
  // Sorting follows the merge, which can change times. The selection comes last because a lost one
  // falls back to the first row, and that is known only after the sort.
  sortConversationsForPinnedDisplay();
  ensureValidSelectedConversation();
}

// Shows the top of a list quickly by applying at most the given number of summaries. The result
// tells whether any conversation other than the visible one has unread messages, judged on the
// full list and so also for those that are cut off.
bool ConversationListProjection::applyPreview(const FriendDmSnapshot& list, qsizetype rows) {
  const QList<DmConversationSummary>& all = list.conversations();
  const QString visible = m_visibleConversationId.trimmed();
  const bool unread = std::any_of(all.cbegin(), all.cend(), [&](const DmConversationSummary& summary) {
    return summary.unreadCount() > 0 && !isLegacySpace(summary) && summary.conversationId().trimmed() != visible;
  });
  // A list that fits needs no selection and goes through unchanged.
  if (all.size() <= rows) {
    applySnapshot(list);
    return unread;
  }
  // The summaries' order is the rows' (an unpinned row's time is its summary's update time, a pinned row's its pin
  // time).
  std::vector<qsizetype> order;
  order.reserve(static_cast<size_t>(all.size()));
  for (qsizetype i = 0; i < all.size(); ++i) {
    if (!isLegacySpace(all[i])) order.push_back(i);
  }
  const auto end = order.begin() + std::min<qsizetype>(rows, qsizetype(order.size()));
  // Sorts no more than needed: with 500 summaries and 20 rows, the first 20 positions end up in
  // display order and the other 480 in no particular order. Indexes are sorted so that the
  // summaries are not moved about.
  std::partial_sort(order.begin(), end, order.end(),
                    [&all](qsizetype a, qsizetype b) { return comparePinnedConversations(all[a], all[b]) < 0; });
  QList<DmConversationSummary> shown;
  shown.reserve(rows);
  for (auto it = order.begin(); it != end; ++it) shown.append(all[*it]);
  // applySnapshot takes the shortened list as the whole one, so conversations beyond the cut count
  // as absent until a fuller snapshot arrives.
  applySnapshot(list.copyWith({.conversations = std::move(shown)}));
  return unread;
}

// ---- Order and selection ----

QString ConversationListProjection::conversationSortKey(const Conversation& row) {
  // The conversation id comes first because it stays the same when the local id changes from
  // "dm-c7" to "friend-42", which keeps rows with equal times in place.
  const QString remote = trimmed(row.remoteConversationId);
  return remote.isEmpty() ? row.id : remote;
}

namespace {

// A row without a time sorts as if it were from year 0: before every real time.
qint64 missingTimeMs() { return std::numeric_limits<qint64>::min(); }

qint64 orderTimeMs(const Conversation& row) {
  // A pinned row is ordered by when it was pinned, so new messages do not move it. A pinned row
  // without a pin time falls back to its update time, and a missing or invalid time gives the
  // lowest value.
  const std::optional<QDateTime>& time = row.isPinned && row.pinnedAt ? row.pinnedAt : row.updatedAt;
  return time && time->isValid() ? time->toMSecsSinceEpoch() : missingTimeMs();
}

}  // namespace

// A negative result puts a first. Pinned rows come before the others, then later times before
// earlier ones, then the key in ascending order, so that equal times still give a fixed order.
int ConversationListProjection::compareConversationsForPinnedDisplay(const Conversation& a, const Conversation& b) {
  if (a.isPinned != b.isPinned) return a.isPinned ? -1 : 1;
  const qint64 ta = orderTimeMs(a);
  const qint64 tb = orderTimeMs(b);
  if (ta != tb) return ta > tb ? -1 : 1;
  return conversationSortKey(a).compare(conversationSortKey(b));
}

void ConversationListProjection::sortConversationsForPinnedDisplay() {
  struct Keyed {
    bool pinned;
    qint64 time;
    QString key;
    std::shared_ptr<Conversation> row;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(m_rows.size());
  // Time and key are worked out once per row here instead of in each comparison. The comparison
  // below has to keep the same rules as compareConversationsForPinnedDisplay.
  for (auto& row : m_rows) keyed.push_back({row->isPinned, orderTimeMs(*row), conversationSortKey(*row), row});
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.pinned != b.pinned) return a.pinned;
    if (a.time != b.time) return a.time > b.time;
    return a.key.compare(b.key) < 0;
  });
  // The sorted array has one entry per row, so writing back by position fills the list exactly.
  for (qsizetype i = 0; i < m_rows.size(); ++i) m_rows[i] = std::move(keyed[static_cast<size_t>(i)].row);
}

// Keeps a selection that still names a row. Otherwise the first row is taken, or an empty id when
// there are no rows, so call it after rows were removed and, where order matters, after sorting.
void ConversationListProjection::ensureValidSelectedConversation() {
  if (conversationById(m_selectedId)) return;
  m_selectedId = m_rows.isEmpty() ? QString() : m_rows.first()->id;
}

// ---- Contacts ----

namespace {

const QString kDirectSubtitleHead = QStringLiteral("和 ");
const QString kDirectSubtitleTail = QStringLiteral(" 的单聊");

// Sets the subtitle of a friend's row for the name; an unchanged one is left as it is, without a new string.
void setDirectSubtitle(Conversation& row, const QString& name) {
  const QString& current = row.subtitle;
  // The length is compared first, which also makes the slice below stay in range. For the name
  // "abc" the parts are 2, 3 and 4 characters long, so only a subtitle of 9 characters is looked
  // at further.
  if (current.size() == kDirectSubtitleHead.size() + name.size() + kDirectSubtitleTail.size() &&
      current.startsWith(kDirectSubtitleHead) && current.endsWith(kDirectSubtitleTail) &&
      QStringView(current).sliced(kDirectSubtitleHead.size(), name.size()) == name) {
    return;
  }
  row.subtitle = kDirectSubtitleHead + name + kDirectSubtitleTail;
}

// Whether the row id is the friend's own row id, without building it.
bool isFriendConversationId(const QString& rowId, const QString& prefix, const QString& friendId) {
  // Equal lengths make the slice valid: "friend-42" has 9 characters, 7 for the prefix and 2 for
  // the id "42".
  return rowId.size() == prefix.size() + friendId.size() && rowId.startsWith(prefix) &&
         QStringView(rowId).sliced(prefix.size()) == friendId;
}

}  // namespace

// Makes a row the friend's own: id, name, avatar and peer come from the contact. Messages, preview
// and unread count are left alone, so merging code can set those afterwards.
void ConversationListProjection::applyFriendIdentityToConversation(Conversation& row, const Friend& friendContact) {
  const QString name = friendContact.displayName();
  // Stays null while the row already has the right id, which tells the last line whether
  // references have to move.
  QString oldId;
  if (!isFriendConversationId(row.id, kFriendPrefix, friendContact.id)) {
    oldId = row.id;
    row.id = friendConversationId(friendContact);
  }
  if (row.title != name) row.title = name;
  setDirectSubtitle(row, name);
  row.avatarIndex = friendContact.avatarIndex;
  row.avatarUrl = friendContact.avatarUrl;
  row.peerId = friendContact.id;
  // The date the friendship was made fills a missing time only; a time from a summary is more
  // recent news and is kept.
  if (!row.updatedAt && friendContact.createdAt) row.updatedAt = localDateTimeOf(*friendContact.createdAt);
  // A blank id means the friendship's conversation is not known yet: it never unlinks a synced row.
  if (!isBlank(friendContact.conversationId)) row.remoteConversationId = friendContact.conversationId;
  // The friend is among the contacts, so an earlier unavailability of the row is lifted.
  row.isAvailable = true;
  row.unavailableReason = std::nullopt;
  if (!oldId.isNull()) repointConversationReferences(oldId, row.id);
}

namespace {

// The row belongs to the friend: by peer, by the friend's own row id, or by the friend's conversation.
bool isFriendRowOf(const Conversation& row, const Friend& friendContact) {
  if (row.kind != ConversationKind::friend_) return false;
  if (row.peerId == friendContact.id) return true;
  if (isFriendConversationId(row.id, kFriendPrefix, friendContact.id)) return true;
  // The first test is needed because two missing conversation ids would compare equal, and a row
  // without one would then belong to every friend without one.
  return friendContact.conversationId && row.remoteConversationId == friendContact.conversationId;
}

// The friend of each friend row, by the friend's position, when no two rows could be merged: every friend row
// is its peer's own row ("friend-" + peer), no friend has two rows, and a row's conversation belongs to no
// other friend. The lookups of the contacts answer this without indexing the rows; null when it does not hold
// (the rows are then indexed and merged).
std::optional<std::vector<Conversation*>> distinctFriendRows(const HomeContacts& contacts,
                                                             const ConversationListProjection::Rows& rows) {
  // Without distinct keys a lookup could return one of several friends, and the position found
  // below would prove nothing.
  if (!contacts.friendKeysAreDistinct()) return std::nullopt;
  const QList<Friend>& friends = contacts.friends();
  std::vector<Conversation*> rowOfFriend(size_t(friends.size()), nullptr);
  for (const auto& row : rows) {
    if (row->kind != ConversationKind::friend_) continue;
    if (isBlank(row->peerId)) return std::nullopt;
    const QString& peer = *row->peerId;
    if (!isFriendConversationId(row->id, kFriendPrefix, peer)) return std::nullopt;
    const Friend* owner = contacts.friendByUserId(peer);
    // The lookup found a friend whose id is not written exactly like the row's peer, so the row
    // needs the full treatment.
    if (owner && owner->id != peer) return std::nullopt;
    if (!isBlank(row->remoteConversationId)) {
      const Friend* byConversation = contacts.friendByRemoteConversationId(*row->remoteConversationId);
      // The conversation leads to another friend than the peer does. Two friends would claim this
      // row, which the merge has to settle.
      if (byConversation && byConversation != owner) return std::nullopt;
    }
    // A chat with someone who is not in the contacts takes no identity and cannot be merged with a
    // friend's row.
    if (!owner) continue;
    // owner points into the contacts' own friend list, so the difference of the pointers is the
    // friend's position in it.
    Conversation*& slot = rowOfFriend[size_t(owner - friends.constData())];
    if (slot) return std::nullopt;
    slot = row.get();
  }
  return rowOfFriend;
}

}  // namespace

void ConversationListProjection::reconcileFriendDmConversationsInPlace() {
  // Both marks are cleared before the pass, since it covers all rows. A merge during the pass can
  // mark its kept row again, which costs one more check at the next snapshot.
  m_changedFriendRowIds.clear();
  m_reconcileAllFriendRows = false;
  reconcileFriendRows(nullptr);
}

// Does the least work the marks allow: a full pass when the contacts or the set of rows changed,
// nothing when no row was touched, and otherwise a pass over the friends that own a changed row.
void ConversationListProjection::reconcileChangedFriendRows() {
  if (m_reconcileAllFriendRows) {
    reconcileFriendDmConversationsInPlace();
    return;
  }
  if (m_changedFriendRowIds.isEmpty()) return;
  // The marks are taken out before the pass so that those made during it are not mixed up with the
  // ones being handled.
  const QSet<QString> changedIds = std::exchange(m_changedFriendRowIds, {});
  QList<const Conversation*> changed;
  for (const auto& row : m_rows) {
    if (row->kind == ConversationKind::friend_ && changedIds.contains(row->id)) changed.append(row.get());
  }
  QList<const Friend*> friends;
  // A changed row can match a friend by peer, row id or conversation, so each friend is tested
  // against the changed rows. The collected pointers stay valid because the contacts do not change
  // during the pass.
  for (const Friend& friendContact : m_contacts.friends()) {
    if (std::any_of(changed.cbegin(), changed.cend(),
                    [&](const Conversation* row) { return isFriendRowOf(*row, friendContact); })) {
      friends.append(&friendContact);
    }
  }
  if (!friends.isEmpty()) reconcileFriendRows(&friends);
  // Merges done here mark their rows changed again; they are settled already.
  m_changedFriendRowIds.clear();
}

namespace {

using RowIndexes = QVarLengthArray<qsizetype, 8>;

// Row positions by one key. Nearly every key has one row, so the first sits in a flat hash and only further
// ones get a list.
class FriendRowIndex {
 public:
  void reserve(qsizetype size) { m_first.reserve(size); }
  // Rows are added from the top of the list down, so the first position and the further ones are
  // in list order.
  void add(const QString& key, qsizetype index) {
    const auto it = m_first.constFind(key);
    if (it == m_first.cend()) {
      m_first.insert(key, index);
    } else {
      m_more[key].append(index);
    }
  }
  // Appends to what is already there, so one array can gather the hits of several keys. The same
  // position can come in more than once, and the caller removes repeats.
  void collect(const QString& key, RowIndexes& into) const {
    const auto it = m_first.constFind(key);
    if (it == m_first.cend()) return;
    into.append(it.value());
    if (m_more.isEmpty()) return;
    const auto more = m_more.constFind(key);
    if (more != m_more.cend()) into.append(more->constData(), more->size());
  }

 private:
  QHash<QString, qsizetype> m_first;
  QHash<QString, QList<qsizetype>> m_more;
};

}  // namespace

// Gives friends' rows their identity and folds several rows of one friend into a single one. A
// null list means all friends. Positions in m_rows are used throughout, so given-up rows are only
// noted during the loop and taken out at its end.
void ConversationListProjection::reconcileFriendRows(const QList<const Friend*>* only) {
  // Without contacts nobody can own a row, and the rows stay as they are.
  if (m_contacts.friends().isEmpty()) return;
  if (!only) {
    // The usual case: every friend has one row at most, which only takes the friend's identity.
    if (const std::optional<std::vector<Conversation*>> rowOfFriend = distinctFriendRows(m_contacts, m_rows)) {
      const QList<Friend>& friends = m_contacts.friends();
      for (qsizetype i = 0; i < friends.size(); ++i) {
        if (Conversation* row = (*rowOfFriend)[size_t(i)]) applyFriendIdentityToConversation(*row, friends.at(i));
      }
      return;
    }
  }
  // Friend rows by each key, in list order (all friends); a few friends scan the rows instead.
  FriendRowIndex byPeer, byId, byRemote;
  if (!only) {
    byPeer.reserve(m_rows.size());
    byId.reserve(m_rows.size());
    byRemote.reserve(m_rows.size());
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
      const Conversation& row = *m_rows.at(i);
      if (row.kind != ConversationKind::friend_) continue;
      if (row.peerId) byPeer.add(*row.peerId, i);
      byId.add(row.id, i);
      if (row.remoteConversationId) byRemote.add(*row.remoteConversationId, i);
    }
  }
  QList<const Friend*> all;
  if (!only) {
    all.reserve(m_contacts.friends().size());
    for (const Friend& friendContact : m_contacts.friends()) all.append(&friendContact);
  }
  QSet<qsizetype> removed;
  for (const Friend* friendPointer : only ? *only : all) {
    const Friend& friendContact = *friendPointer;
    RowIndexes indexes;
    if (only) {
      for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (isFriendRowOf(*m_rows.at(i), friendContact)) indexes.append(i);
      }
    } else {
      byPeer.collect(friendContact.id, indexes);
      byId.collect(friendConversationId(friendContact), indexes);
      if (friendContact.conversationId) byRemote.collect(*friendContact.conversationId, indexes);
    }
    if (indexes.size() > 1) {
      // A row found by peer, id and conversation is listed up to three times: 4, 1, 4 becomes 1,
      // 4. The sort also makes the first entry below mean the topmost row.
      std::sort(indexes.begin(), indexes.end());
      indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    }
    // A row already folded into another friend's must not be used again.
    if (!removed.isEmpty()) {
      indexes.erase(std::remove_if(indexes.begin(), indexes.end(), [&](qsizetype i) { return removed.contains(i); }),
                    indexes.end());
    }
    if (indexes.isEmpty()) continue;

    // Picks the row object that survives. One that already has the friend's peer and row id is
    // best, because its references need not move; next comes the row with the friend's
    // conversation, then the topmost one.
    qsizetype kept = -1;
    for (qsizetype i : indexes) {
      const Conversation& row = *m_rows.at(i);
      if (row.peerId == friendContact.id && isFriendConversationId(row.id, kFriendPrefix, friendContact.id)) {
        kept = i;
        break;
      }
    }
    if (kept < 0 && friendContact.conversationId) {
      for (qsizetype i : indexes) {
        if (m_rows.at(i)->remoteConversationId == friendContact.conversationId) {
          kept = i;
          break;
        }
      }
    }
    if (kept < 0) kept = indexes.first();
    Conversation& keptRow = *m_rows.at(kept);
    if (indexes.size() == 1) {
      applyFriendIdentityToConversation(keptRow, friendContact);
      continue;
    }

    // The messages may come from another row than the one that is kept, for instance when a
    // placeholder has the right id but the synced row has the history.
    qsizetype best = indexes.first();
    for (qsizetype j = 1; j < indexes.size(); ++j) {
      if (shouldPreferConversationMessages(*m_rows.at(indexes.at(j)), *m_rows.at(best))) best = indexes.at(j);
    }
    Messages chosen = m_rows.at(best)->messages();
    // The user's local messages in the rows given up move to the kept one.
    bool movedLocal = false;
    for (qsizetype i : indexes) {
      const Conversation& other = *m_rows.at(i);
      // A deferred list has not been built and so holds no local messages; walking it would force
      // the mapping for nothing.
      if (i == best || other.hasDeferredMessages()) continue;
      for (const auto& message : other.messages()) {
        // Compares pointers, so a message object shared by two rows is added once.
        if (!isKeptLocalMessage(*message) || chosen.contains(message)) continue;
        chosen.append(message);
        movedLocal = true;
      }
    }
    if (movedLocal) sortMessagesByTime(chosen);
    int unread = 0;
    std::optional<QDateTime> latest;
    const Conversation* previewRow = nullptr;
    for (qsizetype i : indexes) {
      const Conversation& row = *m_rows.at(i);
      // The rows stand for the same chat, so the highest count is taken and not the sum: 3 and 2
      // unread give 3.
      unread = std::max(unread, row.unreadCount);
      if (row.updatedAt && (!latest || *row.updatedAt > *latest)) latest = row.updatedAt;
      // The topmost row with a preview supplies it. The sender's name is taken from that same row,
      // so the two always belong together.
      if (!previewRow && !isBlank(row.lastMessagePreview)) previewRow = &row;
    }
    const std::optional<QString> preview = previewRow ? previewRow->lastMessagePreview : keptRow.lastMessagePreview;
    const QString previewSender = previewRow ? previewRow->lastMessageSenderName : keptRow.lastMessageSenderName;
    // Runs before the merged values are written, since it can fill in a missing time that the
    // latest time found must override.
    applyFriendIdentityToConversation(keptRow, friendContact);
    keptRow.unreadCount = std::max(0, unread);
    if (latest) keptRow.updatedAt = latest;
    keptRow.lastMessagePreview = preview;
    keptRow.lastMessageSenderName = previewSender;
    // With no messages chosen the kept row's list is left alone instead of being replaced by an
    // empty one.
    if (!chosen.isEmpty()) keptRow.setMessages(chosen);
    for (qsizetype i : indexes) {
      if (i == kept) continue;
      // Whatever refers to a given-up row now means the kept one, so a selected duplicate stays
      // selected after the merge.
      repointConversationReferences(m_rows.at(i)->id, keptRow.id);
      removed.insert(i);
    }
    // The merged row no longer equals what its last upsert produced, so the cached inputs are
    // dropped.
    invalidateRow(keptRow.id);
  }
  if (removed.isEmpty()) return;
  // Now that no position is needed any more, the list is rebuilt without the given-up rows and in
  // the same order.
  Rows kept;
  kept.reserve(m_rows.size() - removed.size());
  for (qsizetype i = 0; i < m_rows.size(); ++i) {
    if (!removed.contains(i)) kept.append(m_rows.at(i));
  }
  m_rows = std::move(kept);
  ensureValidSelectedConversation();
}

// Matches the friend rows to a new friend list: rows of former friends go, current friends without
// a row get a placeholder, and the others take the new details. New rows are appended at the end,
// and this method does not sort.
void ConversationListProjection::syncFriendConversations(const QList<Friend>& friends,
                                                         const QSet<QString>& previousServerFriendIds) {
  m_reconcileAllFriendRows = true;
  using Candidates = QVarLengthArray<std::shared_ptr<Conversation>, 1>;
  // The friends given are the contacts' own (as after setContacts) with distinct ids: the contacts' lookups
  // find a peer's friend, and its rows go by the friend's position instead of into an index of their own.
  const bool contactsFriends = friends.constData() == m_contacts.friends().constData() &&
                               friends.size() == m_contacts.friends().size() && m_contacts.friendKeysAreDistinct();
  // Returns -1 when the id is unknown or the friend found writes it differently. Used only when
  // the given list is the contacts' own, since the pointer difference is meaningless for another
  // list.
  const auto positionOf = [&](const QString& peer) -> qsizetype {
    const Friend* found = m_contacts.friendByUserId(peer);
    return found && found->id == peer ? found - friends.constData() : -1;
  };
  QSet<QString> currentIds;
  if (!contactsFriends) {
    currentIds.reserve(friends.size());
    for (const Friend& f : friends) currentIds.insert(f.id);
  }
  // Removes a row whose conversation was dismissed, or whose peer was in the previous friend list
  // and is missing from this one. A peer that was not in the previous list is left alone. Rows of
  // removed contacts and unavailable rows also stay, so that their history can still be read.
  removeRowsIf([&](const Conversation& row) {
    if (row.kind != ConversationKind::friend_) return false;
    const QString remote = trimmed(row.remoteConversationId);
    if (!remote.isEmpty() && m_dismissedConversationIds.contains(remote)) return true;
    const QString peer = row.peerId.value_or(QString());
    if (!previousServerFriendIds.contains(peer)) return false;
    if (contactsFriends ? positionOf(peer) >= 0 : currentIds.contains(peer)) return false;
    if (!remote.isEmpty() && m_removedContactConversationIds.contains(remote)) return false;
    return !isUnavailableConversation(row);
  });
  // The friend rows by peer, indexed once: the friends are matched in one pass over the list.
  QHash<QString, Candidates> rowsByPeer;
  std::vector<Candidates> rowsByPosition(contactsFriends ? size_t(friends.size()) : 0);
  if (!contactsFriends) rowsByPeer.reserve(m_rows.size());
  // Indexed after the removal above, so a dropped row cannot be matched to a friend again.
  for (const auto& row : std::as_const(m_rows)) {
    if (row->kind != ConversationKind::friend_ || !row->peerId) continue;
    if (!contactsFriends) {
      rowsByPeer[*row->peerId].append(row);
    } else if (const qsizetype position = positionOf(*row->peerId); position >= 0) {
      rowsByPosition[size_t(position)].append(row);
    }
  }
  QSet<const Conversation*> stale;
  Rows added;
  for (qsizetype i = 0; i < friends.size(); ++i) {
    const Friend& friendContact = friends.at(i);
    const QString remote = trimmed(friendContact.conversationId);
    // A dismissed conversation gets no row, not even a placeholder, until a snapshot lists it or
    // the user opens it.
    if (!remote.isEmpty() && m_dismissedConversationIds.contains(remote)) continue;
    Candidates& candidates = contactsFriends ? rowsByPosition[size_t(i)] : rowsByPeer[friendContact.id];
    std::shared_ptr<Conversation> row;
    for (const auto& candidate : std::as_const(candidates)) {
      if (stale.contains(candidate.get())) continue;
      // The peer matches but the row id is not the friend's own, so the row is marked for removal.
      // Of the rows with the right id the first is used; further ones are left to the
      // reconciliation at the end.
      if (!isFriendConversationId(candidate->id, kFriendPrefix, friendContact.id)) {
        stale.insert(candidate.get());
      } else if (!row) {
        row = candidate;
      }
    }
    if (!row) {
      std::shared_ptr<Conversation> placeholder = friendPlaceholderConversation(friendContact);
      // Also added to the candidates: a friend id that occurs twice in the given list then finds
      // this placeholder and makes no second one.
      candidates.append(placeholder);
      added.append(std::move(placeholder));
      continue;
    }
    const QString name = friendContact.displayName();
    if (row->title != name) row->title = name;
    setDirectSubtitle(*row, name);
    row->avatarIndex = friendContact.avatarIndex;
    // A friend without a conversation id does not unlink the row from the one it has.
    if (friendContact.conversationId) row->remoteConversationId = friendContact.conversationId;
    row->isAvailable = true;
    row->unavailableReason = std::nullopt;
    if (!row->updatedAt && friendContact.createdAt) row->updatedAt = localDateTimeOf(*friendContact.createdAt);
    const QString rowRemote = trimmed(row->remoteConversationId);
    // The person is a friend again, so the conversation no longer counts as one of a removed
    // contact and the upserts stop marking it unavailable.
    if (!rowRemote.isEmpty()) m_removedContactConversationIds.remove(rowRemote);
  }
  // The set holds plain pointers, which are compared while the rows are still in the list.
  if (!stale.isEmpty()) removeRowsIf([&](const Conversation& row) { return stale.contains(&row); });
  m_rows.append(added);
  // Comes before the reconciliation, which clears the flag set here. The other way round, the next
  // snapshot would repeat the full pass.
  contextChanged();
  reconcileFriendDmConversationsInPlace();
  ensureValidSelectedConversation();
}

// Ties existing agent chats back to the agents given and makes them available. A row with a peer
// id is matched by that id alone; a row without one is matched by its title.
void ConversationListProjection::restoreAgentPrivateConversationsForContacts(const QList<AgentConfig>& agents) {
  m_reconcileAllFriendRows = true;
  // A name ties a row to an agent only when no other agent of the list is called so.
  QHash<QString, int> nameUse;
  QList<QSet<QString>> namesOf;
  for (const AgentConfig& agent : agents) {
    // A set, so an agent whose name and remark are the same counts once for that name. Two agents
    // called "Bot" give a count of 2, and a row titled "Bot" is then tied to neither.
    QSet<QString> names;
    for (const QString& n : {agent.contactName().trimmed(), agent.name.trimmed(), agent.remark.trimmed()}) {
      if (!n.isEmpty()) names.insert(n);
    }
    for (const QString& n : std::as_const(names)) nameUse[n] += 1;
    namesOf.append(names);
  }
  for (qsizetype i = 0; i < agents.size(); ++i) {
    const AgentConfig& agent = agents.at(i);
    const QString id = agent.id.trimmed();
    // From here on upsertAgentPrivate no longer marks this agent's chats as unavailable.
    m_removedAgentIds.remove(id);
    for (const auto& row : std::as_const(m_rows)) {
      if (row->kind != ConversationKind::agentPrivate) continue;
      const QString peer = trimmed(row->peerId);
      const QString title = row->title.trimmed();
      const bool byId = !peer.isEmpty() && peer == id;
      const bool byName = peer.isEmpty() && namesOf.at(i).contains(title) && nameUse.value(title) == 1;
      if (!byId && !byName) continue;
      // Stores the id on a row that was found by name, so that it can be found by id later, even
      // after a rename.
      row->peerId = agent.id;
      row->title = agent.contactName();
      row->avatarUrl = agent.avatarUrl;
      row->isAvailable = true;
      row->unavailableReason = std::nullopt;
      const QString remote = trimmed(row->remoteConversationId);
      if (!remote.isEmpty() && m_ports.markConversationAvailableLocally)
        m_ports.markConversationAvailableLocally(remote);
    }
  }
  // The rows were changed in place and an agent may have left the removed set, so rows cached
  // before must not count as current.
  contextChanged();
  ensureValidSelectedConversation();
}

void ConversationListProjection::refreshChatDisplayNamesFromCurrentContacts(const FriendDmSnapshot& current) {
  m_reconcileAllFriendRows = true;
  for (const auto& row : std::as_const(m_rows)) {
    if (row->kind != ConversationKind::group) continue;
    const QString remote = trimmed(row->remoteConversationId);
    // Group rows without a conversation id, a known group or messages in the given snapshot keep
    // their texts.
    const HomeGroup* group = groupForConversation(*row);
    if (remote.isEmpty() || !group) continue;
    const auto it = current.messagesByConversation().constFind(remote);
    if (it == current.messagesByConversation().cend()) continue;
    // Only the texts are worked out anew. They come from m_mapper, so new names appear only after
    // setContacts has built a mapper with them.
    ConversationMessageMapping::refreshTexts(
        *row, *it, [&](const DmMessage& message) { return m_mapper->groupMessageText(message, *group); });
  }
}

// ---- Per-row helpers ----

std::shared_ptr<ChatMessage> ConversationListProjection::mapMessageForConversation(const Conversation& row,
                                                                                   const DmMessage& message) const {
  // Maps a single message the way the row's whole list would be mapped. The row's title stands for
  // the friend's or agent's name.
  switch (row.kind) {
    case ConversationKind::agentPrivate: return m_mapper->mapAgentPrivateMessage(message, row.title);
    case ConversationKind::friend_: return m_mapper->mapDmMessage(message, row.title);
    case ConversationKind::group: break;
  }
  if (const HomeGroup* group = groupForConversation(row)) return m_mapper->mapGroupMessage(message, *group);
  HomeGroup temporary;
  temporary.id = isBlank(row.peerId) ? row.id : *row.peerId;
  temporary.title = row.title;
  temporary.ownerId = m_contacts.user().id;
  temporary.isOwner = false;
  return m_mapper->mapGroupMessage(message, temporary);
}

void ConversationListProjection::mergeSearchResultMessageIntoConversation(Conversation& row, const DmMessage& message) {
  // A message that the filter leaves out is not added through a search hit either.
  if (!ChatMessageMapper::shouldIncludeMappedChatMessage(message)) return;
  ConversationMessageMapping::mergeSearchResult(row, mapMessageForConversation(row, message));
  // The list now holds a message that the last upsert did not supply, so the cache must not vouch
  // for the row.
  invalidateRow(row.id);
}

QList<AgentConfig> ConversationListProjection::mentionableAgentsForConversation(const Conversation& row) const {
  if (row.kind != ConversationKind::group) return {};
  // A group row without a known group offers no agents, just like a row that is not a group.
  const HomeGroup* group = groupForConversation(row);
  return group ? m_mapper->mentionableAgents(*group) : QList<AgentConfig>{};
}

}  // namespace tovan
