/*
 * Builds a panel of numbered install steps: the constructor creates the labels once from the list
 * steps() returns, restyle() gives them fonts and theme colors, and paintEvent() draws the rounded
 * box behind them. The labels must exist before the first restyle(), which uses the heading and
 * walks the stored step labels. Colors are looked up again on each restyle and paint instead of
 * being kept in fields.
 */
#include "features/agents/presentation/widgets/manual_install_guide.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "shared/widgets/kit_style.h"
#include "shared/widgets/style_sheet_color.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {

ManualInstallGuide::ManualInstallGuide(const QString& platform, QWidget* parent)
    : QWidget(parent), m_platform(platform) {
  setObjectName(QStringLiteral("manualInstallGuide"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(14, 12, 14, 14);
  column->setSpacing(6);
  m_heading = new QLabel(platform + QStringLiteral(" 客户端安装说明"), this);
  m_heading->setWordWrap(true);
  column->addWidget(m_heading);
  const QStringList lines = steps(platform);
  // The numbers come from the list position (index 0 becomes "1. "), so the strings in steps()
  // carry none and can be reordered freely.
  for (qsizetype i = 0; i < lines.size(); ++i) {
    auto* step = new QLabel(QString::number(i + 1) + QStringLiteral(". ") + lines[i], this);
    step->setWordWrap(true);
    // Lets the user select and copy the command out of a step.
    step->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(step);
    m_steps.append(step);
  }
  restyle();
  followAppearance(this, [this] { restyle(); });
}

// The match is exact and case-sensitive, so "macos" falls through to the Windows list.
QStringList ManualInstallGuide::steps(const QString& platform) {
  if (platform == QStringLiteral("macOS")) {
    return {QStringLiteral("点击「生成配对码」，复制系统生成的安装信息。"),
            QStringLiteral("根据复制内容中的下载地址，下载 macOS 安装包并完成安装。"),
            QStringLiteral("如果系统提示无法打开程序，请前往「系统设置 → 隐私与安全性」，允许该应用运行后再继续安装。"),
            QStringLiteral("安装完成后，打开 Terminal，执行 mirto-parlet-claude-codex-provider --start 开始配对。"),
            QStringLiteral("根据终端提示输入 Base URL 和配对码，完成设备配对。"),
            QStringLiteral("如需查看全部命令和参数，执行 mirto-parlet-claude-codex-provider --help。")};
  }
  return {
      QStringLiteral("点击「生成配对码」，复制系统生成的安装信息。"),
      QStringLiteral("根据复制内容中的下载地址，下载 Windows 安装包并完成安装。"),
      QStringLiteral("安装完成后，打开 CMD 或 PowerShell，执行 mirto-parlet-claude-codex-provider --start 开始配对。"),
      QStringLiteral("根据终端提示输入 Base URL 和配对码，完成设备配对。"),
      QStringLiteral("如需查看全部命令和参数，执行 mirto-parlet-claude-codex-provider --help。")};
}

// The label backgrounds are transparent so that the painted panel shows through. The closing
// update() is needed because border and panel colors are read only in paintEvent().
void ManualInstallGuide::restyle() {
  const V4ThemeColors colors = V4ThemeColors::of(this);
  m_heading->setFont(kitFont(14, QFont::DemiBold));
  m_heading->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(styleSheetColor(colors.primaryText)));
  for (QLabel* step : std::as_const(m_steps)) {
    step->setFont(kitFont(12.5));
    step->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(styleSheetColor(colors.secondaryText)));
  }
  update();
}

void ManualInstallGuide::paintEvent(QPaintEvent*) {
  const V4ThemeColors colors = V4ThemeColors::of(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(colors.border, 1));
  painter.setBrush(colors.panel);
  // A 1-pixel pen is centered on its path, so the half-pixel inset keeps the stroke inside the
  // widget: at the left edge the path lies at 0.5 and the line covers 0 to 1.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

}  // namespace tovan
