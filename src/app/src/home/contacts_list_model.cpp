/*
 * Turns the home's contacts into a flat list of rows and paints them. sync() rebuilds the rows
 * from HomeScreenState and tells the views either that the content changed or that the model was
 * reset. The delegate takes each Row directly through rowAt() and asks data() only for the
 * selection. Heights come from sizeHint() while paint() places everything with fixed offsets, so
 * the two must change together. Pictures are drawn by ConversationAvatarPainter, which is handed a
 * Conversation made up for the agent or friend.
 */
#include "app/src/home/contacts_list_model.h"

#include <QPainter>
#include <QPainterPath>

#include "app/src/home/conversation_avatar_painter.h"
#include "app/src/home/home_screen_state.h"
#include "app/src/home/home_server_state.h"
#include "shared/utils/avatar_sources.h"
#include "shared/widgets/icon_glyph.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

// Compares identity only: kind and key at each position, not title, subtitle or contact data. A
// renamed friend still counts as the same row, while two friends who swap places do not.
bool sameRows(const QList<ContactsListModel::Row>& a, const QList<ContactsListModel::Row>& b) {
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i) {
    if (a.at(i).kind != b.at(i).kind || a.at(i).key != b.at(i).key) return false;
  }
  return true;
}

// The key prefix keeps an agent and a friend with the same id apart: id 7 gives "agent:7" and
// "friend:7", so one selected key cannot match both. The config is copied into the row, where
// painting and activation read it later.
ContactsListModel::Row agentRow(const AgentConfig& agent, bool own) {
  ContactsListModel::Row row;
  row.kind = ContactsListModel::Kind::agent;
  row.key = QStringLiteral("agent:") + agent.id;
  row.title = agent.contactName();
  row.subtitle = ContactsListModel::agentSecondLine(agent, own);
  row.agent = agent;
  row.ownAgent = own;
  return row;
}

}  // namespace

ContactsListModel::ContactsListModel(HomeScreenState* home, QObject* parent)
    : QAbstractListModel(parent), m_home(home) {
  // Fills the rows before a view is attached. home is dereferenced here, so it must not be null.
  sync();
}

QString ContactsListModel::agentSecondLine(const AgentConfig& agent, bool ownAgent) {
  // A remark is detected by comparison, so an own agent whose contact name equals its name falls
  // through to the subtitle.
  if (ownAgent && agent.name != agent.contactName()) return agent.name;
  return agent.subtitle;
}

void ContactsListModel::sync() {
  const HomeServerState& state = m_home->serverState();
  QList<Row> rows;
  Row entry;
  entry.kind = Kind::notificationEntry;
  entry.key = QStringLiteral("notifications");
  entry.title = QStringLiteral("通知消息");
  // Added even without contacts, which is why hasContacts() tests for more than one row.
  rows.append(entry);
  const qsizetype agentCount = state.ownAgents().size() + state.friendAgents().size();
  // Both headings are added or neither: with two friends and no agents the agents heading still
  // shows "0 位", and the list has 1 + 2 + 2 = 5 rows.
  if (agentCount > 0 || !state.friends().isEmpty()) {
    rows.reserve(3 + agentCount + state.friends().size());
    // The headings leave kind unset because Row defaults to Kind::heading.
    Row agents;
    agents.key = agents.title = QStringLiteral("智能体");
    agents.subtitle = QString::number(agentCount) + QStringLiteral(" 位");
    rows.append(agents);
    for (const AgentConfig& agent : state.ownAgents()) rows.append(agentRow(agent, true));
    for (const AgentConfig& agent : state.friendAgents()) rows.append(agentRow(agent, false));
    Row friends;
    friends.key = friends.title = QStringLiteral("好友");
    friends.subtitle = QString::number(state.friends().size()) + QStringLiteral(" 位");
    rows.append(friends);
    for (const Friend& f : state.friends()) {
      Row row;
      row.kind = Kind::friendContact;
      row.key = QStringLiteral("friend:") + f.id;
      row.title = f.displayName();
      row.subtitle = f.account;
      row.friendContact = f;
      rows.append(row);
    }
  }
  // Updated before the signals below, since a view may read it while handling them.
  m_hasUnread = m_home->unreadNoticeCount() > 0;
  // With the same rows the new data is swapped in under the existing indexes, so a view keeps its
  // current item and selection, which a reset would clear. dataChanged names no roles, so
  // everything about the rows counts as changed, the unread mark included.
  if (sameRows(rows, m_rows)) {
    m_rows = std::move(rows);
    if (!m_rows.isEmpty()) Q_EMIT dataChanged(index(0), index(static_cast<int>(m_rows.size()) - 1));
    return;
  }
  beginResetModel();
  m_rows = std::move(rows);
  endResetModel();
}

int ContactsListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant ContactsListModel::data(const QModelIndex& index, int role) const {
  const Row* row = rowAt(index.row());
  if (!row) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      // The unread mark is only a painted dot, so the text states it for assistive tools. paint()
      // draws row->title and is not affected.
      if (row->kind == Kind::notificationEntry && m_hasUnread) return QStringLiteral("通知消息，有未读消息");
      return row->title;
    case KindRole: return static_cast<int>(row->kind);
    case KeyRole: return row->key;
    case SelectedRole: return !m_selectedKey.isEmpty() && row->key == m_selectedKey;
    default: return {};
  }
}

// The pointer leads into m_rows and holds only until the next sync() replaces the list. An invalid
// index has row -1 and gives null.
const ContactsListModel::Row* ContactsListModel::rowAt(int row) const {
  return row >= 0 && row < m_rows.size() ? &m_rows.at(row) : nullptr;
}

int ContactsListModel::rowOfKey(const QString& key) const {
  for (qsizetype i = 0; i < m_rows.size(); ++i) {
    // A heading's key is its title, so headings are passed over: looking up "好友" gives -1.
    if (m_rows.at(i).key == key && m_rows.at(i).kind != Kind::heading) return static_cast<int>(i);
  }
  return -1;
}

// The key is stored without checking that a row has it, so a selection may be set before its
// contact arrives and it survives a model reset.
void ContactsListModel::setSelectedKey(const QString& key) {
  if (m_selectedKey == key) return;
  m_selectedKey = key;
  // Reporting the whole range covers both the row that loses the selection and the one that gains
  // it, without looking up either.
  if (!m_rows.isEmpty()) Q_EMIT dataChanged(index(0), index(static_cast<int>(m_rows.size()) - 1), {SelectedRole});
}

// ---- Delegate ----

ContactTileDelegate::ContactTileDelegate(ContactsListModel* model, QObject* parent)
    : QStyledItemDelegate(parent), m_model(model), m_avatars(new ConversationAvatarPainter(this)) {}

QSize ContactTileDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const ContactsListModel::Row* row = m_model->rowAt(index.row());
  const int width = option.rect.width();
  if (!row) return {width, 0};
  switch (row->kind) {
    case ContactsListModel::Kind::notificationEntry: return {width, kEntryHeight};
    case ContactsListModel::Kind::heading: return {width, kHeadingHeight};
    default: return {width, kContactHeight};
  }
}

void ContactTileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const ContactsListModel::Row* row = m_model->rowAt(index.row());
  if (!row) return;
  const V4ThemeColors colors = V4ThemeColors::of(option.widget);
  // Each path out below needs its own restore(), or this row's pen, brush and font would carry
  // over to the next one.
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(option.rect);
  // Selection comes from the model's key, not from the view's own selection state, so a click
  // alone does not mark a row.
  const bool selected = index.data(ContactsListModel::SelectedRole).toBool();
  const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
  const bool focused = option.state.testFlag(QStyle::State_HasFocus);
  constexpr qreal kPad = 16;

  if (row->kind == ContactsListModel::Kind::heading) {
    painter->setPen(colors.secondaryText);
    painter->setFont(kitFont(13, QFont::DemiBold));
    // In a 40 px heading this leaves a band 24 px high, inset 24 px at each side. Title and count
    // share it from opposite ends.
    const QRectF text = box.adjusted(kPad + 8, 12, -kPad - 8, -4);
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, row->title);
    painter->setFont(kitFont(12));
    painter->setPen(colors.tertiaryText);
    painter->drawText(text, Qt::AlignRight | Qt::AlignVCenter, row->subtitle);
    painter->restore();
    return;
  }

  const QRectF card = box.adjusted(8, 2, -8, -2);
  if (selected || hovered || focused) {
    QColor fill = colors.accentSoft;
    // Hover and focus use the selection colour at 55 % of its own alpha, so the selected row stays
    // the strongest.
    if (!selected) fill.setAlphaF(fill.alphaF() * 0.55);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawRoundedRect(card, 12, 12);
  }

  QRectF avatar(card.left() + kPad - 8 + 4, card.center().y() - kAvatarSize / 2.0, kAvatarSize, kAvatarSize);
  if (row->kind == ContactsListModel::Kind::notificationEntry) {
    // The entry's tile is 40 px instead of kAvatarSize but keeps the left edge, so its text starts
    // 72 px into the row rather than 76.
    avatar = QRectF(avatar.left(), card.center().y() - 20, 40, 40);
    QColor tint = colors.accent;
    tint.setAlphaF(0.14);
    painter->setPen(Qt::NoPen);
    painter->setBrush(tint);
    painter->drawRoundedRect(avatar, 10, 10);
    paintIconGlyph(*painter, avatar.adjusted(9, 9, -9, -9),
                   IconGlyph{QStringLiteral("assets/images/icons/notifications.svg")}, colors.accent);
    if (m_model->hasUnreadNotice()) {
      painter->setBrush(colors.danger);
      painter->setPen(QPen(colors.pageBackground, 2));
      painter->drawEllipse(QPointF(avatar.right() - 2, avatar.top() + 2), 5, 5);
    }
    painter->setPen(colors.primaryText);
    painter->setFont(kitFont(15, QFont::Medium));
    const QRectF text(avatar.right() + 12, card.top(), card.right() - avatar.right() - 12 - kPad, card.height());
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, row->title);
    painter->restore();
    return;
  }

  if (row->kind == ContactsListModel::Kind::agent && row->agent) {
    const AgentConfig& agent = *row->agent;
    // This Conversation lives only for the call. Its kind makes the painter clip to a circle, and
    // avatarIndex picks the placeholder drawn until a picture is ready.
    Conversation face(row->key, ConversationKind::agentPrivate);
    const QString url = agent.avatarUrl.trimmed();
    face.avatarUrl = url.isEmpty() ? defaultAgentAvatarUrlForSource(agent.source) : url;
    face.avatarIndex = 5;
    m_avatars->paint(*painter, avatar, face, {});
    painter->setPen(QPen(colors.pageBackground, 2));
    painter->setBrush(agent.isOnline() ? colors.success : colors.tertiaryText);
    painter->drawEllipse(QPointF(avatar.right() - 5, avatar.top() + 5), 5, 5);
  } else if (row->friendContact) {
    // The friend kind gives rounded corners and the default user picture when the friend has none.
    Conversation face(row->key, ConversationKind::friend_);
    face.avatarUrl = row->friendContact->avatarUrl;
    face.avatarIndex = row->friendContact->avatarIndex;
    m_avatars->paint(*painter, avatar, face, {});
  }
  const qreal left = avatar.right() + 12;
  // In a row 300 px wide the card spans 8 to 292, the avatar 20 to 64 and the text starts at 76,
  // which leaves 292 - 76 - 16 = 200 px before eliding.
  const qreal width = card.right() - left - kPad;
  const QFont titleFont = kitFont(15, QFont::Medium);
  const QFont subtitleFont = kitFont(13);
  painter->setFont(titleFont);
  painter->setPen(colors.primaryText);
  const QRectF title(left, card.center().y() - 21, width, 21);
  painter->drawText(title, Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetricsF(titleFont).elidedText(row->title, Qt::ElideRight, width));
  painter->setFont(subtitleFont);
  painter->setPen(colors.secondaryText);
  const QRectF subtitle(left, card.center().y() + 1, width, 19);
  painter->drawText(subtitle, Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetricsF(subtitleFont).elidedText(row->subtitle, Qt::ElideRight, width));
  painter->restore();
}

}  // namespace tovan
