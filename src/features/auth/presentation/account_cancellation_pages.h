#pragma once

#include <qcoro/qcorotask.h>
#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "features/auth/data/account_cancellation_result.h"
#include "features/auth/presentation/account_cancellation_view_model.h"
#include "shared/widgets/modal_card.h"

class QBoxLayout;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tovan {

class AccountPage;
class AccountPanel;
class AuthRepository;
class Clock;
class Navigator;
class OverlayLayer;

// The primary button above the secondary one, both full width and pill-shaped.
class AccountCancellationActionBar : public QWidget {
  Q_OBJECT
 public:
  AccountCancellationActionBar(const QString& secondaryLabel, const QString& primaryLabel, const QString& secondaryKey,
                               const QString& primaryKey, bool danger, QWidget* parent = nullptr);
  QPushButton* primary() const { return m_primary; }
  QPushButton* secondary() const { return m_secondary; }

 private:
  void restyle();
  bool m_danger;
  QPushButton* m_primary;
  QPushButton* m_secondary;
};

// What cancelling the account means, five bullet lines under a heading.
class AccountCancellationRiskCard : public QWidget {
  Q_OBJECT
 public:
  explicit AccountCancellationRiskCard(QWidget* parent = nullptr);
};

// The first page: the consequences, the credential load and continue or cancel.
class AccountCancellationNoticePage : public QWidget {
  Q_OBJECT
 public:
  AccountCancellationNoticePage(AccountCancellationViewModel* viewModel, std::function<void()> onCancel,
                                std::function<void()> onContinue, QWidget* parent = nullptr);

 private:
  void refresh();
  void restyle();
  QPointer<AccountCancellationViewModel> m_viewModel;
  AccountPage* m_page;
  QWidget* m_loading;
  QWidget* m_error;
  QLabel* m_errorText;
  QPushButton* m_retry;
  QWidget* m_gap;
  AccountCancellationActionBar* m_actions;
};

// One credential that can receive the code: its label, a radio mark and its masked value.
class AccountCancellationCredentialCard : public QAbstractButton {
  Q_OBJECT
 public:
  AccountCancellationCredentialCard(const QString& cardLabel, QWidget* parent = nullptr);
  void setEntry(const AccountCancellationMethodState& entry, bool selected, bool submitting);
  bool isSelectedCard() const { return m_selected; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString m_cardLabel;
  AccountCancellationMethodState m_entry;
  bool m_selected = false;
};

// The confirmation: the credential choice, the code, the acknowledgement and the final action.
class AccountCancellationConfirmationPage : public QWidget {
  Q_OBJECT
 public:
  AccountCancellationConfirmationPage(AccountCancellationViewModel* viewModel, std::function<void()> onExit,
                                      std::function<QCoro::Task<void>()> onSubmit, QWidget* parent = nullptr);
  bool isDialogOpen() const { return m_dialogOpen; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QCoro::Task<void> requestConfirmation();
  void syncCode();
  void refresh();
  void restyle();
  void relayout();

  QPointer<AccountCancellationViewModel> m_viewModel;
  std::function<void()> m_onExit;
  std::function<QCoro::Task<void>()> m_onSubmit;
  bool m_dialogOpen = false;
  AccountPage* m_page;
  QWidget* m_submittingNotice;
  QLabel* m_submittingText;
  QBoxLayout* m_choicesLayout;
  AccountCancellationCredentialCard* m_email;
  AccountCancellationCredentialCard* m_phone;
  QBoxLayout* m_codeLayout;
  QLineEdit* m_code;
  QPushButton* m_send;
  QLabel* m_banner;
  QCheckBox* m_acknowledge;
  QLabel* m_acknowledgeText;
  AccountCancellationActionBar* m_actions;
};

// The last question before submitting. Answers true, false, or none when dismissed by a tap outside.
class AccountCancellationConfirmDialog : public ModalCard {
  Q_OBJECT
 public:
  explicit AccountCancellationConfirmDialog(OverlayLayer* overlay);
  // Shows the dialog over the context's window and waits for its answer (none without an overlay).
  static QCoro::Task<std::optional<bool>> show(QWidget* context);
  void answer(std::optional<bool> value);

 Q_SIGNALS:
  // -1 dismissed, 0 cancelled, 1 confirmed.
  void answered(int value);

 protected:
  void dismissed() override { answer(std::nullopt); }
  void restyle() override;
  void layoutCard() override;
  QColor barrierColor() const override;

 private:
  QLabel* m_title;
  QLabel* m_text;
  QBoxLayout* m_buttons;
  QPushButton* m_cancel;
  QPushButton* m_confirm;
  bool m_closed = false;
};

// The cancellation flow: a nested route stack with the notice page first and the confirmation page on top.
class AccountCancellationFlowCoordinator : public QWidget {
  Q_OBJECT
 public:
  AccountCancellationFlowCoordinator(std::shared_ptr<AuthRepository> repository, std::function<void()> onExit,
                                     std::function<QCoro::Task<void>(AccountCancellationResult)> onCompleted,
                                     Clock* clock = nullptr, QWidget* parent = nullptr);
  ~AccountCancellationFlowCoordinator() override;

  AccountCancellationViewModel* viewModel() const { return m_viewModel; }
  Navigator* routes() const { return m_routes; }
  // Refuses pops of the flow from the outer route stack while a submission runs.
  void attachTo(Navigator* outer);
  void pushConfirmation();
  QCoro::Task<void> submit();

 private:
  std::function<void()> m_onExit;
  std::function<QCoro::Task<void>(AccountCancellationResult)> m_onCompleted;
  AccountCancellationViewModel* m_viewModel;
  Navigator* m_routes;
};

// Shown by the root after the cancellation was submitted: when it becomes final, and the way back to sign-in.
class AccountCancellationSuccessPage : public QWidget {
  Q_OBJECT
 public:
  AccountCancellationSuccessPage(AccountCancellationResult result, std::function<void()> onReturnToLogin,
                                 QWidget* parent = nullptr);

  const AccountCancellationResult& result() const { return m_result; }
  // The final date in local time: "2027年1月13日".
  static QString formatDate(const QDateTime& finalizeAt);

 private:
  AccountCancellationResult m_result;
};

}  // namespace tovan
