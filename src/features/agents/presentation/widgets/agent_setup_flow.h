#pragma once

#include <qcoro/qcorotask.h>
#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <functional>
#include "features/agents/presentation/providers/agent_setup_view_model.h"
#include "features/agents/presentation/widgets/manual_install_guide.h"

class QLabel;
class QVariantAnimation;

namespace tovan {

class AgentNicknameField;

// The generate button of the flow: a small pin icon (a spinner while generating) and the view model's label.
class GeneratePairingCodeButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit GeneratePairingCodeButton(QWidget* parent = nullptr);

  void setGenerating(bool generating);
  bool isGenerating() const { return m_generating; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void updateSpinner();

  bool m_generating = false;
  double m_angle = 0;
  QVariantAnimation* m_spin;
};

// A platform choice of the manual install ("agentSetupPlatform-<platform>"): its icon and name, highlighted
// when chosen.
class AgentSetupPlatformButton : public QAbstractButton {
  Q_OBJECT
 public:
  AgentSetupPlatformButton(const QString& platform, QWidget* parent = nullptr);

  QString platform() const { return m_platform; }
  void setChosen(bool chosen);
  bool isChosen() const { return m_chosen; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString m_platform;
  bool m_chosen = false;
};

// The card with the text to copy ("agentSetupCopyCard"): "点击复制" over the whole text; a click (or Enter) runs
// its action.
class GeneratedSetupCopyCard : public QWidget {
  Q_OBJECT
 public:
  explicit GeneratedSetupCopyCard(QWidget* parent = nullptr);

  void setText(const QString& text);
  QString text() const;
  void setOnCopy(std::function<void()> onCopy) { m_onCopy = std::move(onCopy); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void restyle();

  QLabel* m_heading;
  QLabel* m_text;
  bool m_hovered = false;
  std::function<void()> m_onCopy;
};

// The pairing flow under the source list, redrawn whenever the view model changes: the nickname field, the
// platform choice (manual install), the header with the generate button, the description, the validity note,
// the generation error, the copy card once a code is shown, and the platform's install guide.
class AgentSetupFlow : public QWidget {
  Q_OBJECT
 public:
  using CopyAction = std::function<void(const QString& text, const QString& message)>;
  using BlockedAction = std::function<void(const QString& message)>;
  static inline const QString kValidityNote = QStringLiteral("配对码 30 分钟内有效。重新生成后，请使用最新配对码。");

  AgentSetupFlow(AgentSetupViewModel* viewModel, CopyAction onCopy, BlockedAction onGenerateBlocked,
                 QWidget* parent = nullptr);

  AgentSetupViewModel* viewModel() const { return m_viewModel; }
  AgentNicknameField* nicknameField() const { return m_nicknameField; }
  GeneratePairingCodeButton* generateButton() const { return m_generate; }
  GeneratedSetupCopyCard* copyCard() const { return m_copyCard; }
  ManualInstallGuide* installGuide() const { return m_guide; }
  // The regenerate confirmation is open or its answer has not been taken yet (it arrives on a later turn).
  bool isConfirming() const { return m_confirming; }

  // The generate button's action: asks before replacing a shown code, then generates; a refusal or failure
  // reaches the blocked action with its text.
  QCoro::Task<void> generate();

 private:
  void refresh();
  void restyle();

  QPointer<AgentSetupViewModel> m_viewModel;
  CopyAction m_onCopy;
  BlockedAction m_onGenerateBlocked;
  bool m_confirming = false;

  AgentNicknameField* m_nicknameField;
  QWidget* m_platforms;
  QLabel* m_platformCaption;
  QList<AgentSetupPlatformButton*> m_platformButtons;
  QLabel* m_platformMissing;
  QWidget* m_modeIcon;
  QLabel* m_title;
  GeneratePairingCodeButton* m_generate;
  QLabel* m_description;
  QLabel* m_note;
  QLabel* m_error;
  GeneratedSetupCopyCard* m_copyCard;
  QPointer<ManualInstallGuide> m_guide;
  QWidget* m_guideSlot;
};

}  // namespace tovan
