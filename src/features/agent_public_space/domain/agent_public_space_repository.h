#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <exception>
#include <optional>
#include <string>

#include "core/errors/error.h"
#include "features/agent_public_space/domain/agent_public_space_models.h"

namespace tovan {

// The error of every public-space operation: the server's (or the transport's) integer code and a message.
class AgentPublicSpaceException : public Error {
 public:
  // Codes callers act on.
  static constexpr int kAccessRequestRequired = 2041;
  static constexpr int kDefaultPermissionRequired = 2022;
  static constexpr int kPublicationStateChanged = 2038;

  AgentPublicSpaceException(int code, QString message)
      : Error("AgentPublicSpaceException"),
        m_code(code),
        m_message(std::move(message)),
        m_what(toString().toStdString()) {}

  int code() const { return m_code; }
  QString message() const { return m_message; }
  // "AgentPublicSpaceException(" + code + ", " + message + ")".
  QString toString() const {
    return QStringLiteral("AgentPublicSpaceException(") + QString::number(m_code) + QStringLiteral(", ") + m_message +
           QStringLiteral(")");
  }
  const char* what() const noexcept override { return m_what.c_str(); }

 private:
  int m_code;
  QString m_message;
  std::string m_what;
};

// The public agent space: the directory of agents their owners published. Every operation fails only with
// AgentPublicSpaceException or a format error (an answer that is not an envelope).
class AgentPublicSpaceRepository {
 public:
  static constexpr int kPageSize = 20;

  virtual ~AgentPublicSpaceRepository() = default;

  // The query is trimmed and left out when blank.
  virtual QCoro::Task<AgentPublicPage> listAgents(QString query, int page = 1) = 0;
  virtual QCoro::Task<AgentPublicProfile> getProfile(QString agentId,
                                                     std::optional<QString> conversationId = std::nullopt) = 0;
  virtual QCoro::Task<AgentPublicAccessResult> addAgent(QString agentId) = 0;
  virtual QCoro::Task<AgentPublication> getPublication(QString agentId) = 0;
  virtual QCoro::Task<AgentPublication> publish(QString agentId) = 0;
  virtual QCoro::Task<AgentPublication> unpublish(QString agentId) = 0;
};

}  // namespace tovan
