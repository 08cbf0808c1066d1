#pragma once

#include <QAbstractListModel>
#include <QCache>
#include <QImage>
#include <QList>
#include <QPair>
#include <QSet>
#include <QStyledItemDelegate>

#include "features/agent_public_space/domain/agent_public_space_models.h"

namespace tovan {

// Where the trimmed query occurs in the shown text, case-insensitively, as (start, length) pairs in the text's
// own positions; the search goes on right after each match. Empty for a blank query.
QList<QPair<int, int>> agentSearchHighlightRanges(const QString& text, const QString& query);

// "查看 " + nickname (else the display name) + " 的公开资料".
QString agentPublicCardAccessibleName(const AgentPublicCard& card);

// The cards of the space list, with one trailing progress row while the next page loads.
class AgentPublicSpaceListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role { CardIdRole = Qt::UserRole + 1, IsProgressRole };

  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // Replaces the rows; rows of unchanged cards keep their place.
  void setCards(const QList<AgentPublicCard>& cards, bool loadingMore);
  void setQuery(const QString& query);
  const QString& query() const { return m_query; }
  const AgentPublicCard* cardAt(int row) const;
  int cardCount() const { return static_cast<int>(m_cards.size()); }

 private:
  QList<AgentPublicCard> m_cards;
  bool m_loadingMore = false;
  QString m_query;
};

// Paints one card (avatar, nickname and display name with the query highlighted, summary, chevron) on the
// list's continuous panel, with a divider indented 80 px below every card but the last; and the progress row.
class AgentPublicSpaceCardDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  static constexpr int kMinHeight = 72;
  static constexpr int kAvatarSize = 56;
  static constexpr int kDividerIndent = 80;
  static constexpr int kProgressHeight = 56;
  static constexpr int kPanelRadius = 8;
  static inline const QString kFallbackAvatar =
      QStringLiteral("assets/images/default_avatars/agent_icon/openclaw_ICON.png");

  explicit AgentPublicSpaceCardDelegate(AgentPublicSpaceListModel* model, QObject* parent = nullptr);
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 Q_SIGNALS:
  // A web avatar arrived: the view repaints.
  void imageReady();

 private:
  void paintAvatar(QPainter& painter, const QRectF& box, const AgentPublicCard& card) const;
  void paintHighlighted(QPainter& painter, const QRect& box, const QString& text, const QFont& font,
                        const QColor& color) const;

  AgentPublicSpaceListModel* m_model;
  mutable QSet<QString> m_pending;
  mutable QSet<QString> m_failed;
};

}  // namespace tovan
