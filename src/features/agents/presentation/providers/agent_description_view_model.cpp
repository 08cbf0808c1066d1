/*
 * Holds the editing state of an agent description and saves it through a callback. Each change
 * copies the state, alters the copy and hands it to setState(), which stores it and emits
 * changed(). save() checks the state, marks it as saving, awaits the callback and then applies the
 * stored text or an error message.
 */
#include "features/agents/presentation/providers/agent_description_view_model.h"

#include <exception>

#include "core/async/await_guard.h"
#include "features/agents/presentation/providers/agent_external_permission_view_model.h"

namespace tovan {

qsizetype AgentDescriptionState::characterCount() const {
  qsizetype count = 0;
  for (qsizetype i = 0; i < draft.size(); ++i) {
    // A valid surrogate pair is skipped as one: "a😀b" has 4 UTF-16 units and counts 3. A lone
    // surrogate counts as one.
    if (draft.at(i).isHighSurrogate() && i + 1 < draft.size() && draft.at(i + 1).isLowSurrogate()) ++i;
    ++count;
  }
  return count;
}

AgentDescriptionViewModel::AgentDescriptionViewModel(bool canEdit, QString description, qint64 maxLength,
                                                     SaveOperation save, QObject* parent)
    : QObject(parent), m_save(std::move(save)) {
  m_state.canEdit = canEdit;
  m_state.description = description;
  // Draft and description start equal, so canSave() is false until the text is edited.
  m_state.draft = std::move(description);
  m_state.maxLength = maxLength;
}

QString AgentDescriptionViewModel::overLimitLine(qint64 maxLength) {
  return QStringLiteral("Agent 简介最多 ") + QString::number(maxLength) + QStringLiteral(" 字");
}

void AgentDescriptionViewModel::setState(AgentDescriptionState state) {
  m_state = std::move(state);
  Q_EMIT changed();
}

void AgentDescriptionViewModel::updateDraft(const QString& text) {
  AgentDescriptionState next = m_state;
  if (!next.canEdit) {
    // A read-only draft stays as it was; the attempt only sets the error.
    next.errorMessage = kReadOnlyError;
  } else {
    next.draft = text;
    next.saved = false;
    next.errorMessage.reset();
  }
  setState(std::move(next));
}

QCoro::Task<void> AgentDescriptionViewModel::save() {
  if (!m_state.canEdit) {
    AgentDescriptionState next = m_state;
    next.errorMessage = kReadOnlyError;
    setState(std::move(next));
    co_return;
  }
  // Checked before canSave(), which would also refuse a long draft but without any message.
  if (m_state.isOverLimit()) {
    AgentDescriptionState next = m_state;
    next.errorMessage = overLimitLine(m_state.maxLength) + QStringLiteral("。");
    setState(std::move(next));
    co_return;
  }
  if (!m_state.canSave() || !m_save) co_return;
  AgentDescriptionState next = m_state;
  // This makes canSave() false, so another save() during the await returns early.
  next.saving = true;
  next.errorMessage.reset();
  setState(std::move(next));

  const SaveOperation operation = m_save;
  const QString draft = m_state.draft;
  AwaitGuard guard(this);
  std::optional<QString> stored;
  std::exception_ptr failure;
  try {
    stored = co_await operation(draft);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!guard) co_return;
  // The state is read afresh after the await, so a draft edited meanwhile survives a failed save.
  AgentDescriptionState done = guard->m_state;
  done.saving = false;
  if (failure) {
    done.errorMessage = AgentExternalPermissionViewModel::messageFor(failure);
  } else {
    // Without a failure the operation has returned, so stored holds a value. The stored text may
    // differ from the draft sent, and using it for both fields makes them equal again.
    done.description = *stored;
    done.draft = *stored;
    done.saved = true;
  }
  guard->setState(std::move(done));
}

}  // namespace tovan
