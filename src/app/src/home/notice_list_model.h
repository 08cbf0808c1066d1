#pragma once

#include <QAbstractListModel>
#include <QList>

#include "shared/utils/models/notice.h"

namespace tovan {

class HomeScreenState;

// The notification rows over the home's notices, newest first.
class NoticeListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  explicit NoticeListModel(HomeScreenState* home, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  const Notice* noticeAt(int row) const;
  int rowOf(const QString& noticeId) const;
  // Re-reads the home's notices.
  void sync();

 private:
  HomeScreenState* m_home;
  QList<Notice> m_notices;
};

}  // namespace tovan
