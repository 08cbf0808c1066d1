#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>
#include <functional>
#include <optional>
#include <utility>

#include "shared/widgets/icon_glyph.h"

namespace tovan {

// What a search result row shows at its start.
struct LocalSearchLeading {
  enum class Kind { none, avatar, badge, glyph };
  Kind kind = Kind::none;
  // avatar: the picture's address (blank: the placeholder of avatarIndex, or the fallback asset).
  QString avatarUrl;
  QString fallbackAvatarUrl;
  int avatarIndex = 0;
  bool circle = false;
  // badge: an asset's vector picture; glyph: an icon in its colour (invalid: the accent).
  QString badgeAsset;
  IconGlyph glyph;
  QColor glyphColor;
};

// One row of a local search's result list: a one-line title, a subtitle of up to two lines.
struct LocalSearchResultRow {
  QString title;
  QString subtitle;
  LocalSearchLeading leading;
  bool chevron = false;
  // What the row stands for (a message id); rows with unique keys are updated in place.
  QString key;
};

class LocalSearchResultModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role { TitleRole = Qt::UserRole + 1, SubtitleRole };
  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  const LocalSearchResultRow* rowAt(int row) const;
  // Rows with unique keys are removed and inserted where they changed, as long as the rows that stay keep their
  // order; without keys, rows appended to the same first rows are inserted. Either way the list keeps its scroll
  // position; anything else resets.
  void setRows(QList<LocalSearchResultRow> rows);

 Q_SIGNALS:
  // Around an update in place (rows removed and inserted by key), so that a view can hold its place.
  void rowsAboutToBeUpdatedInPlace();
  void rowsUpdatedInPlace();

 private:
  bool updateRowsByKey(QList<LocalSearchResultRow>& rows);

  QList<LocalSearchResultRow> m_rows;
};

// Paints a result row: leading element, title, subtitle, 1 px divider under it (from the text's start).
class LocalSearchResultDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  static constexpr int kHorizontalPadding = 16;
  static constexpr int kLeadingSize = 42;

  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The virtualised result list: a row is chosen by click, Enter or Return; the end of the list asks for more.
class LocalSearchResultList : public QListView {
  Q_OBJECT
 public:
  explicit LocalSearchResultList(QWidget* parent = nullptr);

  LocalSearchResultModel* resultModel() const { return m_model; }
  void setOnSelected(std::function<void(int row)> onSelected) { m_onSelected = std::move(onSelected); }
  // Within 240 px of the end of the list: onLoadMore, once per approach, while enabled.
  void setLoadMore(std::function<void()> onLoadMore);
  void setLoadMoreEnabled(bool enabled);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // The row at the top of the view and its offset, kept over an update in place: rows that come or go above it
  // do not move what the reader sees.
  void rememberAnchor();
  void restoreAnchor();

  LocalSearchResultModel* m_model;
  std::optional<std::pair<QString, int>> m_anchor;
  std::function<void(int)> m_onSelected;
  class ConversationLoadMoreBoundary* m_loadMore = nullptr;
};

}  // namespace tovan
