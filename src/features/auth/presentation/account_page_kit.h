#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QMargins>
#include <QPixmap>
#include <QRectF>
#include <QWidget>
#include <functional>
#include <optional>

#include "shared/widgets/icon_glyph.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace tovan {

class V4Header;
class V4IconButton;
struct V4ThemeColors;

// The account pages' own icons.
namespace account_icons {
IconGlyph lock();
IconGlyph alternateEmail();
IconGlyph phone();
IconGlyph personOff();
IconGlyph schedule();
IconGlyph login();
}  // namespace account_icons

// A rounded panel on the panel colour with a thin border; children go into its layout.
class AccountPanel : public QWidget {
  Q_OBJECT
 public:
  AccountPanel(double radius, int margin, QWidget* parent = nullptr);
  QVBoxLayout* column() const { return m_column; }
  // A fill and border other than the panel's own (invalid colours restore them).
  void setColors(const QColor& fill, const QColor& border);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double m_radius;
  QVBoxLayout* m_column;
  QColor m_fill;
  QColor m_border;
};

// A page of the account pages: the page background, a compact page header with an optional back button and a
// scrolling column of children (at most maxContentWidth wide, centred). Escape runs the back button.
class AccountPage : public QWidget {
  Q_OBJECT
 public:
  AccountPage(const QString& title, const QString& backKey, QWidget* parent = nullptr);

  V4Header* header() const { return m_header; }
  // None without a back action.
  V4IconButton* backButton() const { return m_back; }
  QVBoxLayout* column() const { return m_column; }
  void setTitle(const QString& title);
  // None shows no back button.
  void setBackAction(std::function<void()> action);
  void setBackEnabled(bool enabled);
  void setContentMargins(int horizontal, int top, int bottom);
  void setMaxContentWidth(int width);
  // Pops the page from the nearest route stack with the result.
  void popPage(const QVariant& result = {});

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  V4Header* m_header;
  QString m_backKey;
  V4IconButton* m_back = nullptr;
  std::function<void()> m_backAction;
  QWidget* m_content;
  QVBoxLayout* m_column;
};

// A one-target row: a 36 × 36 icon box, the title with an optional subtitle, an optional trailing text in the
// accent colour and a chevron. At least 76 high.
class AccountSecurityTile : public QAbstractButton {
  Q_OBJECT
 public:
  AccountSecurityTile(const IconGlyph& icon, const QString& title, QWidget* parent = nullptr);

  void setSubtitle(const std::optional<QString>& subtitle);
  void setTrailing(const std::optional<QString>& trailing);
  void setTitleColor(std::optional<QColor> color);
  void setIconColor(std::optional<QColor> color);
  QString title() const { return m_title; }
  std::optional<QString> subtitle() const { return m_subtitle; }
  std::optional<QString> trailing() const { return m_trailing; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  IconGlyph m_icon;
  QString m_title;
  std::optional<QString> m_subtitle;
  std::optional<QString> m_trailing;
  std::optional<QColor> m_titleColor;
  std::optional<QColor> m_iconColor;
};

namespace account_style {
QString label(const QColor& color);
// A text field on the panel colour; error outlines it in the danger colour.
QString input(const V4ThemeColors& colors, double radius = 12, bool error = false);
QString filledButton(const QColor& fill, const V4ThemeColors& colors, double radius = 14);
QString tonalButton(const V4ThemeColors& colors, double radius = 14);
QString outlinedButton(const V4ThemeColors& colors, const QColor& text, double radius = 14);
QString textButton(const V4ThemeColors& colors);
}  // namespace account_style

// Lays the page out to fill the owner.
void fillWithAccountPage(QWidget* owner, AccountPage* page);
// A thin indeterminate bar standing for the progress indicator, centred in a box with the given margins.
QWidget* accountProgressIndicator(const QMargins& margins, QWidget* parent = nullptr);

// A transparent pixmap of the given size at the widget's pixel ratio with the glyph painted into box.
QPixmap accountGlyphPixmap(const QWidget* widget, QSize size, const QRectF& box, const IconGlyph& glyph,
                           const QColor& color);

// A labelled text field: the label above the field.
QWidget* accountLabeledField(const QString& label, QLineEdit* field, QLabel** labelOut = nullptr);

}  // namespace tovan
