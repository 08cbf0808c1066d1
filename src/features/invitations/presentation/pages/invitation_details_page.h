#pragma once

#include <QPointer>
#include <QWidget>
#include <optional>

#include "features/invitations/presentation/providers/invitation_details_view_model.h"
#include "shared/widgets/app_toast.h"

namespace tovan {

class InvitationDetailsContent;
class V4IconButton;

// "我的邀请码": the user's code with its usage, copied with "复制邀请码". Each visit loads unless the data is
// younger than 5 s; the page's toasts go when it goes.
class InvitationDetailsPage : public QWidget {
  Q_OBJECT
 public:
  explicit InvitationDetailsPage(InvitationDetailsViewModel* viewModel, QWidget* parent = nullptr);
  ~InvitationDetailsPage() override;

  void setViewModel(InvitationDetailsViewModel* viewModel);
  InvitationDetailsViewModel* viewModel() const { return m_viewModel; }
  InvitationDetailsContent* content() const { return m_content; }
  V4IconButton* backButton() const { return m_back; }

  // The toast text of a copy's result.
  static QString toastFor(InvitationCopyStatus status);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void beginVisit();
  void refresh();
  void copy();
  QCoro::Task<void> runCopy();
  void showToast(const QString& message);
  void dismissToast();
  void close();

  QPointer<InvitationDetailsViewModel> m_viewModel;
  QMetaObject::Connection m_connection;
  InvitationDetailsContent* m_content;
  V4IconButton* m_back;
  std::optional<AppToastHandle> m_toast;
};

}  // namespace tovan
