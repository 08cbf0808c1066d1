#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>
#include <optional>

#include "shared/utils/models/notice.h"

class QWidget;

namespace tovan {

class HomeScreenState;
class NoticeListModel;

// What a notice row does. A tap marks it read, then says what to do or opens its conversation; accept and reject
// run the notice's operation (a friend request, an agent access request, an agent group invitation) with the
// notice marked busy meanwhile; a dismissal deletes it.
class NoticeRowActions : public QObject {
  Q_OBJECT
 public:
  // Dialogs and the permission scope chat open over the page.
  NoticeRowActions(HomeScreenState* home, const NoticeListModel* model, QWidget* page);

  void tap(const QString& noticeId);
  QCoro::Task<void> accept(QString noticeId);
  QCoro::Task<void> reject(QString noticeId);
  void dismiss(const QString& noticeId);

 Q_SIGNALS:
  void toastRequested(const QString& message);
  void conversationRequested(const QString& localId);

 private:
  void toast(const QString& message) { Q_EMIT toastRequested(message); }
  // A copy of the notice, marked busy, when it is idle and has a source to act on; none otherwise.
  std::optional<Notice> claim(const QString& noticeId);

  HomeScreenState* m_home;
  const NoticeListModel* m_model;
  QWidget* m_page;
};

}  // namespace tovan
