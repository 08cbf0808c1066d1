/*
 * Keeps the nickname as typed and trims it on submit; a blank submit raises the error flag, which
 * updateNickname lowers again.
 */
#include "features/agents/presentation/providers/agent_nickname_edit_view_model.h"

namespace tovan {

AgentNicknameEditViewModel::AgentNicknameEditViewModel(const QString& nickname, QObject* parent)
    : QObject(parent), m_nickname(nickname.trimmed()) {}

void AgentNicknameEditViewModel::updateNickname(const QString& text) {
  // After a blank submit, typing "  " keeps the error, while " a" clears it.
  const bool clearing = m_emptyError && !text.trimmed().isEmpty();
  if (text == m_nickname && !clearing) return;
  m_nickname = text;
  if (clearing) m_emptyError = false;
  Q_EMIT changed();
}

std::optional<QString> AgentNicknameEditViewModel::submit() {
  const QString trimmed = m_nickname.trimmed();
  if (!trimmed.isEmpty()) return trimmed;
  if (!m_emptyError) {
    m_emptyError = true;
    Q_EMIT changed();
  }
  return std::nullopt;
}

}  // namespace tovan
