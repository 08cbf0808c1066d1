#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace tovan {

struct AgentDescriptionState {
  QString description;
  QString draft;
  bool canEdit = false;
  qint64 maxLength = 200;
  bool saving = false;
  bool saved = false;
  std::optional<QString> errorMessage;

  // Unicode code points of the draft (a character of two code points counts 2).
  qsizetype characterCount() const;
  bool isOverLimit() const { return characterCount() > maxLength; }
  // Editable, not saving, within the limit and different from the saved text (white space counts).
  bool canSave() const { return canEdit && !saving && !isOverLimit() && draft != description; }
};

// The description page's state: the saved text, the draft and its save. save() never throws.
class AgentDescriptionViewModel : public QObject {
  Q_OBJECT
 public:
  // Stores the text and answers the text as stored.
  using SaveOperation = std::function<QCoro::Task<QString>(QString)>;

  static inline const QString kReadOnlyError = QStringLiteral("当前用户只能查看 Agent 简介。");

  AgentDescriptionViewModel(bool canEdit, QString description, qint64 maxLength, SaveOperation save,
                            QObject* parent = nullptr);

  const AgentDescriptionState& state() const { return m_state; }

  void updateDraft(const QString& text);
  QCoro::Task<void> save();

  // "Agent 简介最多 N 字", the field's over-limit line.
  static QString overLimitLine(qint64 maxLength);

 Q_SIGNALS:
  void changed();

 private:
  void setState(AgentDescriptionState state);

  SaveOperation m_save;
  AgentDescriptionState m_state;
};

}  // namespace tovan
