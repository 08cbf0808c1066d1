#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "features/chat/model/dm_message.h"
#include "features/chat/model/group_chat.h"
#include "shared/utils/models/chat_message.h"
#include "shared/utils/models/conversation.h"

namespace tovan {

// How the chat store's messages of one conversation become the messages the chat page draws. The owner of the
// contacts fills it with what only it knows (names, sender profiles, local attachment copies, the group).
struct ConversationMessageMapper {
  // What a mapping reads besides the message: mappers with equal keys map every message alike.
  struct Key {
    // Moves on with whatever else the mapping reads (the contacts).
    quint64 revision = 0;
    // The sender name of a direct message that names none, or the agent's name of an agent chat.
    QString sender;
    std::optional<GroupChat> group;

    bool operator==(const Key& other) const;
  };

  Key key;
  // Which store messages the conversation shows; every one when null.
  std::function<bool(const DmMessage&)> includes;
  std::function<std::shared_ptr<ChatMessage>(const DmMessage&)> map;

  bool shows(const DmMessage& message) const { return !includes || includes(message); }
};

// What the conversation list reads of the chat screen's mapping: the deferred message lists of its rows. The
// mapping on screen lives with the chat screen; the list holds it through this and never owns it.
class ConversationMessageSource {
 public:
  using MapperPointer = std::shared_ptr<const ConversationMessageMapper>;

  virtual ~ConversationMessageSource() = default;
  // The store's messages in display order, those the mapper shows, mapped on the first read.
  virtual Conversation::MessageSource messages(const QString& remoteId, QList<DmMessage> store,
                                               MapperPointer mapper) = 0;
  // The list is the last one built for the conversation on screen, unchanged: it holds mapped store messages
  // only.
  virtual bool isLastBuiltList(const QString& remoteId, const Conversation::Messages& messages) const = 0;
  // The conversation's messages may have been changed in place, or it left the list: its next list maps every
  // message anew.
  virtual void forget(const QString& remoteId) = 0;
};

// The mapping of the chat store's messages to a conversation's messages: deferred lists of the store's messages
// in display order, the last one alone for previews, a message found by search merged into a row, and texts
// recomputed when names change.
//
// The conversation on screen keeps its last mapped list: a new list whose leading messages are those of the last
// one (a message added at the end) maps only the new messages and extends that list, without copying or walking
// the mapped messages again; any other change maps what the last list did not have, keeping the objects of the
// messages it had. A deferred list made before its conversation came on screen and read while it is on screen
// counts as its last mapped list.
class ConversationMessageMapping final : public ConversationMessageSource {
 public:
  using Messages = Conversation::Messages;

  ConversationMessageMapping();
  ~ConversationMessageMapping() override;

  // The remote id of the conversation whose mapped list is kept; "" for none.
  void setVisibleConversation(const QString& remoteId);
  const QString& visibleConversation() const { return m_visible->id; }
  // Holds the kept list's mapped messages (and the store's copies of them) while one is kept.
  bool keepsList() const { return m_visible->list != nullptr; }

  // ---- ConversationMessageSource ----
  Conversation::MessageSource messages(const QString& remoteId, QList<DmMessage> store, MapperPointer mapper) override;
  bool isLastBuiltList(const QString& remoteId, const Messages& messages) const override;
  void forget(const QString& remoteId) override;

  // As messages() for a conversation that is not on screen: nothing is kept between lists.
  static Conversation::MessageSource unkept(QList<DmMessage> store, MapperPointer mapper);
  // Only the last message the mapper shows (null when none), for reading it without the others.
  static Conversation::LastMessageSource lastMessage(QList<DmMessage> store, MapperPointer mapper);
  // The shown messages mapped at once.
  static Messages mapAll(const QList<DmMessage>& store, const ConversationMessageMapper& mapper);

  // A mapped message found by the chat screen's search: it replaces the row's message of the same server or
  // client id, or joins the row's messages, which are then in time order.
  static void mergeSearchResult(Conversation& row, std::shared_ptr<ChatMessage> mapped);
  // The texts of the row's messages recomputed from the store's copies of them (by server id, else client id).
  static void refreshTexts(Conversation& row, const QList<DmMessage>& store,
                           const std::function<QString(const DmMessage&)>& text);

 private:
  struct MappedList;
  struct Visible {
    QString id;
    std::shared_ptr<MappedList> list;
  };

  // Shared with the deferred lists made while their conversation was not on screen: one read once it is on screen
  // becomes its kept list.
  std::shared_ptr<Visible> m_visible;
};

}  // namespace tovan
