/*
 * Works out what a notice row shows and the rectangle of each part. It gathers the texts and flags
 * first, then stacks the lines and the buttons or handled text downwards with a running y, and
 * takes the row's height from where that ends. The delegate calls it both to measure and to paint,
 * so the two agree as long as the width is the same.
 */
#include "app/src/home/notice_row_layout.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

#include "shared/widgets/kit_style.h"

namespace tovan {
namespace {

constexpr qreal kPad = 16;
constexpr qreal kIcon = 40;
constexpr qreal kChipWidth = 52;
constexpr qreal kButtonWidth = 72;
constexpr qreal kButtonHeight = 30;

// The height of the text wrapped into the width, at most maxLines lines.
qreal wrappedHeight(const QString& text, const QFont& font, qreal width, int maxLines) {
  const QFontMetricsF metrics(font);
  // The box is made extremely tall so that the width alone decides where the text breaks.
  const QRectF bounds = metrics.boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap | Qt::TextWrapAnywhere, text);
  const qreal line = metrics.lineSpacing();
  // The 0.01 absorbs rounding: bounds of 2.005 lines count as 2, not 3. The clamp then gives at
  // least one line and cuts long text, so 5 lines with a maximum of 2 take the height of 2.
  const int lines = std::clamp(static_cast<int>(std::ceil(bounds.height() / line - 0.01)), 1, maxLines);
  return lines * line;
}

}  // namespace

QFont NoticeRowLayout::primaryFont() { return kitFont(15, QFont::Medium); }

QFont NoticeRowLayout::secondaryFont() { return kitFont(13); }

QString NoticeRowLayout::handledTextOf(const Notice& notice) {
  const QString status = notice.status.value_or(QString());
  switch (notice.type) {
    case NoticeType::friendRequest:
    case NoticeType::agentAccessRequest:
      // The accepted tests come first, so a status of "accepted" wins over an accepted flag of
      // false. Invitations below go by the status alone.
      if (status == QLatin1String("accepted") || notice.accepted == true) return QStringLiteral("已通过");
      if (status == QLatin1String("rejected") || notice.accepted == false) return QStringLiteral("已拒绝");
      return QStringLiteral("已处理");
    case NoticeType::groupInvitation:
    case NoticeType::agentGroupInvitation:
      if (status == QLatin1String("accepted")) return QStringLiteral("已加入");
      if (status == QLatin1String("rejected")) return QStringLiteral("已拒绝");
      return QStringLiteral("已处理");
    default: return QStringLiteral("已处理");
  }
}

QString NoticeRowLayout::chipLabelOf(const Notice& notice) {
  // Unread is tested first, so a notice that is handled but not yet read still shows "未读".
  if (notice.unread) return QStringLiteral("未读");
  if (notice.handled) return QStringLiteral("已处理");
  return QStringLiteral("已读");
}

NoticeRowLayout NoticeRowLayout::of(const Notice& notice, const QRect& row) {
  NoticeRowLayout layout;
  layout.lines.append(notice.title);
  if (notice.type == NoticeType::friendRequest && notice.friendContact)
    layout.lines.append(notice.friendContact->account);
  QString body = notice.body;
  if (notice.type == NoticeType::friendRequest && body.trimmed().isEmpty()) body = QStringLiteral("请求添加你为好友");
  if (!body.trimmed().isEmpty()) layout.lines.append(body);
  layout.canAccept = notice.actions.contains(QStringLiteral("accept"));
  layout.canReject = notice.actions.contains(QStringLiteral("reject"));
  // canAccept and canReject only mirror the notice's actions and may stay true on a handled
  // notice. Whether buttons get a place depends on this flag.
  layout.actionable = (notice.type == NoticeType::friendRequest || notice.type == NoticeType::agentAccessRequest ||
                       notice.type == NoticeType::agentGroupInvitation) &&
                      !notice.handled && (layout.canAccept || layout.canReject);
  if (notice.handled) layout.handledText = handledTextOf(notice);

  const qreal left = row.left() + kPad;
  layout.icon = QRectF(left, row.top() + 14, kIcon, kIcon);
  const qreal textLeft = layout.icon.right() + 12;
  // Keeps a column free for the chip. For a row 360 wide at 0, right() is 359 and the text starts
  // at 68, which leaves 359 - 16 - 52 - 8 - 68 = 215. Very narrow rows still get 40.
  const qreal textWidth = std::max<qreal>(40, row.right() - kPad - kChipWidth - 8 - textLeft);
  qreal y = row.top() + 14;
  for (qsizetype i = 0; i < layout.lines.size(); ++i) {
    const QString& line = layout.lines.at(i);
    if (line.trimmed().isEmpty()) {
      // An empty rectangle keeps lineRects in step with lines by index, and the line takes no
      // height.
      layout.lineRects.append(QRectF());
      continue;
    }
    const bool primary = i == 0;
    const qreal height = wrappedHeight(line, primary ? primaryFont() : secondaryFont(), textWidth, primary ? 2 : 4);
    layout.lineRects.append(QRectF(textLeft, y, textWidth, height));
    y += height + 2;
  }
  if (layout.actionable) {
    y += 6;
    qreal x = textLeft;
    if (layout.canAccept) {
      layout.accept = QRectF(x, y, kButtonWidth, kButtonHeight);
      // With both buttons, reject starts 80 further right; without accept it takes accept's place.
      x += kButtonWidth + 8;
    }
    if (layout.canReject) layout.reject = QRectF(x, y, kButtonWidth, kButtonHeight);
    y += kButtonHeight;
  } else if (layout.handledText) {
    const qreal height = QFontMetricsF(secondaryFont()).lineSpacing();
    layout.handled = QRectF(textLeft, y + 2, textWidth, height);
    y += height + 2;
  }
  // The minimum of 68 is the icon's 40 with 14 above and below. The row's top is subtracted, so
  // the height is the same wherever the row lies.
  layout.height = std::max<qreal>(68, y - row.top() + 14);
  // Placed last because it is centred on the finished height.
  layout.chip = QRectF(row.right() - kPad - kChipWidth, row.top() + layout.height / 2 - 12, kChipWidth, 24);
  return layout;
}

}  // namespace tovan
