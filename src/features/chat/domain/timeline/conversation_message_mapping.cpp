/*
 * Maps store messages to the messages the screens draw and, for the one visible conversation,
 * reuses the results of its last build. The functions returning sources only capture the store
 * list and the mapper; sorting, filtering and mapping happen when the source is called. A kept
 * result is reused only while the mapper's key is equal and the message body is the same object,
 * so an unchanged message keeps its ChatMessage across builds. The remaining functions patch the
 * messages a row already holds, without a rebuild.
 */
#include "features/chat/domain/timeline/conversation_message_mapping.h"

#include <QHash>
#include <algorithm>
#include <utility>
#include <vector>

#include "features/chat/domain/messages/chat_message_display_order.h"

namespace tovan {
namespace {

// An absent and a blank id both become empty, which the callers treat as having no id.
QString trimmedId(const std::optional<QString>& text) { return text ? text->trimmed() : QString(); }

bool sameGroupChat(const GroupChat& a, const GroupChat& b) {
  return a.id == b.id && a.title == b.title && a.memberIds == b.memberIds && a.ownerId == b.ownerId &&
         a.members == b.members && a.avatarUrls == b.avatarUrls && a.isOwner == b.isOwner;
}

// Whether both are the same message body (not merely equal fields).
bool sameBody(const DmMessage& a, const DmMessage& b) { return &a.fields() == &b.fields(); }

}  // namespace

bool ConversationMessageMapper::Key::operator==(const Key& other) const {
  return revision == other.revision && sender == other.sender && group.has_value() == other.group.has_value() &&
         (!group || sameGroupChat(*group, *other.group));
}

// The mapped messages of a conversation's last built list. Dropped when the conversation leaves the screen.
struct ConversationMessageMapping::MappedList {
  // The key the kept messages were mapped under; none until the first build.
  std::optional<ConversationMessageMapper::Key> key;
  // The last ordered store list, with the messages it did not show.
  QList<DmMessage> ordered;
  // Its shown messages and what they were mapped to, in the same order.
  QList<DmMessage> sources;
  Messages mapped;

  Messages build(QList<DmMessage> next, const ConversationMessageMapper& mapper) {
    const bool usable = key && *key == mapper.key;
    if (usable && extendsLast(next)) return extend(std::move(next), mapper);
    if (!usable) {
      // Results made under another key must not be reused; with both lists empty, the loop below
      // maps each shown message afresh.
      sources.clear();
      mapped.clear();
    }
    QList<DmMessage> nextSources;
    Messages nextMapped;
    nextSources.reserve(next.size());
    nextMapped.reserve(next.size());
    // By place first (lists mostly grow at their end), then by body.
    QHash<const DmMessage::Fields*, qsizetype> byBody;
    // A kept result is handed out once per build. If one body occurs twice in the new list, the
    // second occurrence cannot take the same kept entry.
    std::vector<bool> used(size_t(sources.size()), false);
    qsizetype cursor = 0;
    for (const DmMessage& message : std::as_const(next)) {
      if (!mapper.shows(message)) continue;
      qsizetype found = -1;
      if (cursor < sources.size() && sameBody(sources.at(cursor), message) && !used[size_t(cursor)]) {
        found = cursor;
      } else if (cursor < sources.size()) {
        // Past the last list's end come new messages: only a message met out of place is looked up by body.
        if (byBody.isEmpty()) {
          byBody.reserve(sources.size());
          // The keys are addresses of message bodies, which stay valid because sources holds those
          // messages until the loop is done.
          for (qsizetype i = 0; i < sources.size(); ++i) byBody.insert(&sources.at(i).fields(), i);
        }
        const qsizetype candidate = byBody.value(&message.fields(), -1);
        if (candidate >= 0 && !used[size_t(candidate)]) found = candidate;
      }
      nextSources.append(message);
      if (found >= 0) {
        used[size_t(found)] = true;
        // Matching by place resumes right after the hit. Going from A B C D to A C D, C needs a
        // lookup at the place of B, and D then matches by place again.
        cursor = found + 1;
        nextMapped.append(mapped.at(found));
      } else {
        nextMapped.append(mapper.map(message));
      }
    }
    key = mapper.key;
    ordered = std::move(next);
    sources = std::move(nextSources);
    // The kept list and the returned one share a buffer, and isLastBuiltList() recognises the
    // returned list by it.
    mapped = nextMapped;
    return nextMapped;
  }

  // The new list begins with the last one's messages, in the same order and with the same bodies.
  bool extendsLast(const QList<DmMessage>& next) const {
    if (next.size() < ordered.size()) return false;
    // The same buffer means the same messages: ordered holds a reference to it, so a change made
    // elsewhere would have detached into another buffer.
    if (next.constData() == ordered.constData()) return true;
    for (qsizetype i = 0; i < ordered.size(); ++i) {
      if (!sameBody(next.at(i), ordered.at(i))) return false;
    }
    return true;
  }

  // Maps only the messages after the last list's end. The kept list is taken out first, so that nothing else
  // holding it, it grows in place.
  Messages extend(QList<DmMessage> next, const ConversationMessageMapper& mapper) {
    Messages nextMapped = std::exchange(mapped, Messages());
    // Counts from ordered, not sources, because ordered also includes the messages that are not
    // shown. It must therefore be replaced only after this loop.
    for (qsizetype i = ordered.size(); i < next.size(); ++i) {
      const DmMessage& message = next.at(i);
      if (!mapper.shows(message)) continue;
      sources.append(message);
      nextMapped.append(mapper.map(message));
    }
    ordered = std::move(next);
    mapped = nextMapped;
    return nextMapped;
  }
};

ConversationMessageMapping::ConversationMessageMapping() : m_visible(std::make_shared<Visible>()) {}
ConversationMessageMapping::~ConversationMessageMapping() = default;

void ConversationMessageMapping::setVisibleConversation(const QString& remoteId) {
  const QString id = remoteId.trimmed();
  // The same id keeps the mapped list; another id drops it. Sources already handed out with the
  // old list hold their own reference and can still build.
  if (id == m_visible->id) return;
  m_visible->id = id;
  m_visible->list.reset();
}

void ConversationMessageMapping::forget(const QString& remoteId) {
  // The conversation stays the visible one, so a later source starts from an empty list and maps
  // everything again.
  if (!m_visible->id.isEmpty() && remoteId.trimmed() == m_visible->id) m_visible->list.reset();
}

bool ConversationMessageMapping::isLastBuiltList(const QString& remoteId, const Messages& messages) const {
  const MappedList* list = m_visible->list.get();
  // Requiring a key rules out a list that was created but not yet built, which could otherwise
  // match any empty list.
  return list && list->key && !m_visible->id.isEmpty() && remoteId.trimmed() == m_visible->id &&
         messages.size() == list->mapped.size() && messages.constData() == list->mapped.constData();
}

Conversation::MessageSource ConversationMessageMapping::messages(const QString& remoteId, QList<DmMessage> store,
                                                                 MapperPointer mapper) {
  // Only the conversation on screen keeps its mapped messages between lists; the others map when asked, into the
  // kept list when they are on screen by then.
  const QString id = remoteId.trimmed();
  if (!id.isEmpty() && id == m_visible->id) {
    if (!m_visible->list) m_visible->list = std::make_shared<MappedList>();
    // The source shares ownership of the list, so it works even if the visible conversation
    // changes before the call.
    return [list = m_visible->list, store = std::move(store), mapper = std::move(mapper)] {
      return list->build(sortConversationMessagesForDisplay(store), *mapper);
    };
  }
  // Visibility is checked again at call time. The weak reference lets the source outlive this
  // object; it then builds into a temporary list, as it does for a conversation that is not
  // visible.
  return [visible = std::weak_ptr<Visible>(m_visible), id, store = std::move(store), mapper = std::move(mapper)] {
    std::shared_ptr<MappedList> list;
    if (const std::shared_ptr<Visible> kept = visible.lock(); kept && !id.isEmpty() && id == kept->id) {
      if (!kept->list) kept->list = std::make_shared<MappedList>();
      list = kept->list;
    } else {
      list = std::make_shared<MappedList>();
    }
    return list->build(sortConversationMessagesForDisplay(store), *mapper);
  };
}

Conversation::MessageSource ConversationMessageMapping::unkept(QList<DmMessage> store, MapperPointer mapper) {
  // Bypasses the kept list in both directions: nothing is reused and nothing is stored.
  return [store = std::move(store), mapper = std::move(mapper)] { return mapAll(store, *mapper); };
}

Conversation::LastMessageSource ConversationMessageMapping::lastMessage(QList<DmMessage> store, MapperPointer mapper) {
  return [store = std::move(store), mapper = std::move(mapper)]() -> std::shared_ptr<ChatMessage> {
    if (store.isEmpty()) return nullptr;
    const QList<DmMessage> ordered = sortConversationMessagesForDisplay(store);
    // Walks back from the newest in display order and maps just the first message that is shown.
    // The result is null when none qualifies.
    for (auto it = ordered.crbegin(); it != ordered.crend(); ++it) {
      if (mapper->shows(*it)) return mapper->map(*it);
    }
    return nullptr;
  };
}

ConversationMessageMapping::Messages ConversationMessageMapping::mapAll(const QList<DmMessage>& store,
                                                                        const ConversationMessageMapper& mapper) {
  Messages mapped;
  for (const DmMessage& message : sortConversationMessagesForDisplay(store)) {
    if (mapper.shows(message)) mapped.append(mapper.map(message));
  }
  return mapped;
}

void ConversationMessageMapping::mergeSearchResult(Conversation& row, std::shared_ptr<ChatMessage> mapped) {
  if (!mapped) return;
  const QString server = trimmedId(mapped->serverMessageId);
  Messages& messages = row.messages();
  bool replaced = false;
  // Non-const iteration detaches the row's list from a kept list sharing its buffer, so the kept
  // list stays unchanged and isLastBuiltList() no longer matches the row.
  for (auto& existing : messages) {
    const bool sameServer = !server.isEmpty() && trimmedId(existing->serverMessageId) == server;
    const bool sameClient = mapped->clientMessageId && existing->clientMessageId == mapped->clientMessageId;
    if (sameServer || sameClient) {
      existing = mapped;
      replaced = true;
      break;
    }
  }
  if (!replaced) messages.append(std::move(mapped));
  // Needed after a replacement too, since the new copy may carry another time. Equal times keep
  // their order, so an appended message lands behind those of the same time.
  std::stable_sort(
      messages.begin(), messages.end(),
      [](const std::shared_ptr<ChatMessage>& a, const std::shared_ptr<ChatMessage>& b) { return a->time < b->time; });
}

void ConversationMessageMapping::refreshTexts(Conversation& row, const QList<DmMessage>& store,
                                              const std::function<QString(const DmMessage&)>& text) {
  // Holds pointers into store, so the list must stay unchanged until the loop below ends. When ids
  // repeat, the later message wins.
  QHash<QString, const DmMessage*> byKey;
  for (const DmMessage& message : store) {
    const QString server = trimmedId(message.messageId());
    if (!server.isEmpty()) byKey.insert(QStringLiteral("server:") + server, &message);
    const QString client = message.clientMessageId().trimmed();
    if (!client.isEmpty()) byKey.insert(QStringLiteral("client:") + client, &message);
  }
  for (const auto& message : std::as_const(row.messages())) {
    const QString server = trimmedId(message->serverMessageId);
    // A message with a server id is looked up by that alone, with no fallback to its client id.
    // Without either id the key is a bare "client:", which is never inserted, so its text stays.
    const QString key = !server.isEmpty() ? QStringLiteral("server:") + server
                                          : QStringLiteral("client:") + trimmedId(message->clientMessageId);
    // Changes the shared ChatMessage in place, so a kept list holding the same object sees the new
    // text as well.
    if (const DmMessage* found = byKey.value(key, nullptr)) message->setText(text(*found));
  }
}

}  // namespace tovan
