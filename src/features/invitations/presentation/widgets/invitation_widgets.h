#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QPushButton>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <optional>

#include "features/invitations/presentation/providers/invitation_details_view_model.h"

class QLabel;
class QStackedWidget;

namespace tovan {

// The small turning indicator of the invitation screens; it turns only while shown.
class InvitationProgressIndicator : public QWidget {
  Q_OBJECT
 public:
  explicit InvitationProgressIndicator(int size, QWidget* parent = nullptr);
  bool isSpinning() const { return m_turn.state() == QAbstractAnimation::Running; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QVariantAnimation m_turn;
};

// A rounded panel in the theme's panel colour with a hairline border.
class InvitationPanel : public QWidget {
  Q_OBJECT
 public:
  explicit InvitationPanel(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The thin bar of how much of the code was used: the accent on the border colour.
class InvitationUsageBar : public QWidget {
  Q_OBJECT
 public:
  explicit InvitationUsageBar(QWidget* parent = nullptr);
  void setValue(double value);
  double value() const { return m_value; }
  // used / total, 0 when the total is 0, within 0 … 1.
  static double valueOf(const UserInvitation& invitation);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double m_value = 0;
};

// The code in large type with its usage and the copy button (key "invitationMainCard").
class InvitationMainCard : public InvitationPanel {
  Q_OBJECT
 public:
  InvitationMainCard(std::function<void()> onCopy, QWidget* parent = nullptr);
  void setInvitation(const UserInvitation& invitation, bool copying);
  QPushButton* copyButton() const { return m_copy; }
  InvitationUsageBar* usageBar() const { return m_bar; }

 private:
  void restyle();

  QLabel* m_title;
  QLabel* m_code;
  InvitationUsageBar* m_bar;
  QLabel* m_usage;
  QPushButton* m_copy;
};

// "刷新失败，显示上次数据" with "重试" after a failed refresh; hidden otherwise and while refreshing.
class InvitationRefreshNotice : public QWidget {
  Q_OBJECT
 public:
  InvitationRefreshNotice(std::function<void()> onRetry, const QString& retryKey, QWidget* parent = nullptr);
  void setFlags(bool isRefreshing, bool hasRefreshError);
  static bool isShownFor(bool isRefreshing, bool hasRefreshError) { return !isRefreshing && hasRefreshError; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void restyle();
  QLabel* m_text;
  QPushButton* m_retry;
};

// What came of the last copy (key "invitationCopyFeedbackCard").
class InvitationCopyFeedbackCard : public InvitationPanel {
  Q_OBJECT
 public:
  explicit InvitationCopyFeedbackCard(QWidget* parent = nullptr);
  // Only success, permissionDenied, unavailable and failure are shown.
  void setStatus(InvitationCopyStatus status);
  static QString titleOf(InvitationCopyStatus status);
  static QString detailOf(InvitationCopyStatus status);

 private:
  void restyle();
  InvitationCopyStatus m_status = InvitationCopyStatus::success;
  QLabel* m_title;
  QLabel* m_detail;
};

// The details page's body by status: a progress indicator, the load failure, or the loaded card.
class InvitationDetailsContent : public QWidget {
  Q_OBJECT
 public:
  InvitationDetailsContent(std::function<void()> onRetry, std::function<void()> onCopy, QWidget* parent = nullptr);
  void setState(const InvitationDetailsState& state);

  // 0 progress, 1 failure, 2 loaded.
  int shownPage() const;
  InvitationMainCard* mainCard() const { return m_card; }
  InvitationRefreshNotice* refreshNotice() const { return m_notice; }
  InvitationCopyFeedbackCard* feedbackCard() const { return m_feedback; }

 private:
  QStackedWidget* m_pages;
  InvitationMainCard* m_card;
  InvitationRefreshNotice* m_notice;
  InvitationCopyFeedbackCard* m_feedback;
};

// The Me tab's entry to the invitation (key "invitationSummaryCard"): gift icon, "我的邀请码", code and usage,
// and the availability tag. A click, Enter or Space opens the details.
class InvitationSummaryCard : public QAbstractButton {
  Q_OBJECT
 public:
  explicit InvitationSummaryCard(QWidget* parent = nullptr);
  void setInvitation(const UserInvitation& invitation);
  QString line() const { return m_line; }
  QString tag() const { return m_tag; }
  bool tagIsAvailable() const { return m_available; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString m_line;
  QString m_tag;
  bool m_available = true;
};

// The Me tab's invitation section over the details view model: refreshes when older than 60 s on appearance,
// and shows a loading panel, the summary card with the refresh notice, or the failure panel.
class InvitationSummarySection : public QWidget {
  Q_OBJECT
 public:
  InvitationSummarySection(InvitationDetailsViewModel* viewModel, std::function<void()> onOpenDetails,
                           QWidget* parent = nullptr);
  void setViewModel(InvitationDetailsViewModel* viewModel);
  InvitationDetailsViewModel* viewModel() const { return m_viewModel; }
  // 0 loading, 1 card, 2 failure.
  int shownPage() const;
  InvitationSummaryCard* card() const { return m_card; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();
  void scheduleStaleRefresh();

  QPointer<InvitationDetailsViewModel> m_viewModel;
  QMetaObject::Connection m_connection;
  std::function<void()> m_onOpenDetails;
  QStackedWidget* m_pages;
  InvitationSummaryCard* m_card;
  InvitationRefreshNotice* m_notice;
  bool m_refreshScheduled = false;
};

}  // namespace tovan
