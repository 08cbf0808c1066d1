/*
 * Picks the home's layout from an environment variable and a width, and formats a conversation
 * row's time.
 */
#include "app/src/home/home_layout.h"

#include <QByteArray>

namespace tovan {

// An unset variable reads as empty and so means desktop; " Mobile " still counts as mobile.
bool HomeLayout::isDesktopPlatform() {
  return qEnvironmentVariable(kPlatformVariable).trimmed().compare(QLatin1String("mobile"), Qt::CaseInsensitive) != 0;
}

HomeLayoutMode HomeLayout::modeFor(bool desktop, int width) {
  if (desktop) return HomeLayoutMode::wide;
  return width >= kWideBreakpoint ? HomeLayoutMode::balanced : HomeLayoutMode::narrow;
}

QString chatTimeLabel(const QDateTime& time, const QDateTime& now) {
  const QDate day = time.date();
  if (day == now.date()) return time.toString(QStringLiteral("HH:mm"));
  return QString::number(day.month()) + QLatin1Char('/') + QString::number(day.day());
}

}  // namespace tovan
