#pragma once

#include <QFont>
#include <QList>
#include <QRectF>
#include <QStringList>
#include <optional>

#include "shared/utils/models/notice.h"

namespace tovan {

// What a notice row shows (texts, buttons, chip) and where.
struct NoticeRowLayout {
  QStringList lines;  // the first is the primary line
  bool canAccept = false;
  bool canReject = false;
  bool actionable = false;
  std::optional<QString> handledText;
  QRectF icon;
  QList<QRectF> lineRects;
  QRectF accept;
  QRectF reject;
  QRectF handled;
  QRectF chip;
  qreal height = 0;

  static NoticeRowLayout of(const Notice& notice, const QRect& row);
  // "已通过", "已拒绝", "已加入" or "已处理".
  static QString handledTextOf(const Notice& notice);
  // ("未读" | "已处理" | "已读").
  static QString chipLabelOf(const Notice& notice);
  // The fonts of the first line and of the others.
  static QFont primaryFont();
  static QFont secondaryFont();
};

}  // namespace tovan
