#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <functional>

#include "core/json/json_value.h"

namespace tovan::testing {

class FakeBackend;
class FakeChatConversations;
class FakeRealtimeServer;

// The read state of the chat server over the conversation listing. POST "/api/v1/conversations/{id}/read"
// clears the conversation's unread count in the listing and answers a read receipt with the next state version.
// messageStored() keeps the listing's preview, sender name and time in step with a stored message; a message of
// anyone but the current user also raises the unread count and pushes "conversation.unread_updated"
// ("message_created", with the state watermark), as the server does, so that a client showing the conversation
// reads it again. State versions rise by one per conversation and change; each event takes the next account
// sync version (from 1, handed to the sync hook so that the sync state route answers it).
class FakeChatReadState : public QObject {
 public:
  FakeChatReadState(FakeBackend* backend, FakeRealtimeServer* realtime, FakeChatConversations* conversations,
                    QString currentUserId, QObject* parent = nullptr);

  void messageStored(const JsonObject& message);
  int readRequests() const { return m_readRequests; }
  void setSyncHook(std::function<void(qint64 syncVersion)> hook) { m_syncHook = std::move(hook); }

 private:
  FakeRealtimeServer* m_realtime;
  FakeChatConversations* m_conversations;
  QString m_currentUserId;
  QHash<QString, qint64> m_stateVersions;
  qint64 m_syncVersion = 1;
  std::function<void(qint64)> m_syncHook;
  int m_readRequests = 0;
  int m_nextEvent = 0;
};

}  // namespace tovan::testing
