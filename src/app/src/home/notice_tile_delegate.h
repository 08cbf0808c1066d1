#pragma once

#include <QStyledItemDelegate>

namespace tovan {

class NoticeListModel;

// Paints the notice rows: kind icon, text lines, accept and reject buttons or the handled text, the state chip;
// a row dragged towards the start shows the delete track beneath it.
class NoticeTileDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  explicit NoticeTileDelegate(NoticeListModel* model, QObject* parent = nullptr);
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // The row being dragged and its offset (negative: towards the start).
  void setDrag(const QString& noticeId, qreal offset) {
    m_dragId = noticeId;
    m_dragOffset = offset;
  }

 private:
  NoticeListModel* m_model;
  QString m_dragId;
  qreal m_dragOffset = 0;
};

}  // namespace tovan
