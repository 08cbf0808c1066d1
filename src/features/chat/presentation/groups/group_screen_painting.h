#pragma once

#include <QColor>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QWidget>
#include <optional>

class QPainter;

// Drawing shared by the group screens: painted avatars for rows and cells (no widget per member) and the few
// line icons they need.
namespace tovan::group_painting {

inline const QString kDefaultUserAvatar = QStringLiteral("assets/images/default_avatars/user_icon/default_avatar.png");

// Paints the avatar: the image (its address, else the fallback) when it is at hand, else the placeholder of
// the index. An address not loaded yet is fetched once and the view repainted when it arrives.
void paintAvatar(QPainter& painter, const QRectF& box, const QString& imageUrl,
                 const std::optional<QString>& fallbackUrl, int placeholderIndex, bool circle, QWidget* view);

enum class LineIcon { plus, minus, check, chevronDown, chevronRight, close, refresh };
// A stroked line icon centred in the box.
void paintLineIcon(QPainter& painter, const QRectF& box, LineIcon icon, const QColor& color, double strokeWidth = 2.0);

// The notice box of the pickers' empty states: primary-container fill at 72 % (light) or 42 % (dark), primary
// border at 18 %, radius 14.
void paintNoticeBox(QPainter& painter, const QRectF& box, const QWidget* context);

}  // namespace tovan::group_painting
