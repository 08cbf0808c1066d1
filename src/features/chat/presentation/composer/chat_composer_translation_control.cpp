/*
 * Shows the composer's automatic translation state as an icon with a label, and lets the user
 * change it from a pop-up menu. A click toggles the menu, whose rows are built anew from
 * entryValues() and the current m_settings at each opening. Picking a row runs choose(), which
 * closes the menu and hands new settings to the callback without storing them. The control
 * therefore looks different only after setSettings() is called with the result. m_popup is the
 * only record of whether the menu is open.
 */
#include "features/chat/presentation/composer/chat_composer_translation_control.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "shared/widgets/anchored_popup.h"
#include "shared/widgets/icon_glyph.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {

namespace {

constexpr int kTranslationIconSize = 22;
constexpr int kTranslationLabelGap = 3;
constexpr int kTranslationPadding = 4;
constexpr int kTranslationLabelPx = 12;

const IconGlyph kComposerTranslateIcon{QStringLiteral("assets/images/profile_settings/translate.svg")};

QString translationOffValue() { return QStringLiteral("off"); }

// One row of the menu: a label, the whole row tappable.
class TranslationMenuEntry : public QAbstractButton {
 public:
  // The row has a fixed height but only a minimum width, so the column can stretch it and the
  // hover fill and tap area then span the panel.
  TranslationMenuEntry(const QString& text, bool selected, QWidget* parent)
      : QAbstractButton(parent), m_selected(selected) {
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(ChatComposerTranslationControl::kEntryHeight);
    setMinimumWidth(180);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const V4ThemeColors colors = V4ThemeColors::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (underMouse() || isDown()) painter.fillRect(rect(), colors.alternatePanel);
    painter.setFont(kitFont(14, m_selected ? QFont::DemiBold : QFont::Normal));
    painter.setPen(m_selected ? colors.accent : colors.primaryText);
    painter.drawText(rect().adjusted(16, 0, -16, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
  }
  // paintEvent() picks the hover fill from underMouse(), so the row has to ask for a repaint when
  // the pointer enters and when it leaves.
  void enterEvent(QEnterEvent*) override { update(); }
  void leaveEvent(QEvent*) override { update(); }

 private:
  bool m_selected;
};

class TranslationMenuPanel : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    const V4ThemeColors colors = V4ThemeColors::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colors.border, 1));
    painter.setBrush(colors.surface);
    // The half-pixel inset puts the centre of the 1 px border on pixel centres, so the line stays
    // sharp and inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
  }
};

class TranslationMenuDivider : public QWidget {
 public:
  explicit TranslationMenuDivider(QWidget* parent) : QWidget(parent) {
    setFixedHeight(ChatComposerTranslationControl::kDividerHeight);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // The widget is taller than its line to leave space around it: at a height of 16 the 1 px line
    // lies at y = 8, 12 px in from both sides.
    painter.fillRect(QRect(12, height() / 2, width() - 24, 1), V4ThemeColors::of(this).hairline);
  }
};

}  // namespace

ChatComposerTranslationControl::ChatComposerTranslationControl(std::function<void(ComposerSettings)> onChanged,
                                                               QWidget* parent)
    : QAbstractButton(parent), m_onChanged(std::move(onChanged)) {
  setObjectName(QStringLiteral("chat-composer-translation-menu"));
  setCursor(Qt::PointingHandCursor);
  // Going through setSettings() gives the tooltip and accessible name a value before the owner
  // supplies real settings.
  setSettings(ComposerSettings::defaults());
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (isMenuOpen()) {
      closeMenu();
    } else {
      openMenu();
    }
  });
}

// The menu panel is created without the control as its parent, so an open menu is closed here
// explicitly.
ChatComposerTranslationControl::~ChatComposerTranslationControl() { closeMenu(); }

void ChatComposerTranslationControl::setSettings(const ComposerSettings& settings) {
  m_settings = settings;
  const QString language = composerTranslationLanguageLabel(settings.language);
  setToolTip(isActive() ? QStringLiteral("自动翻译：") + language : QStringLiteral("自动翻译已关闭"));
  setAccessibleName(toolTip());
  // The label's width depends on the language, so the layout must ask for sizeHint() again; a
  // repaint alone would keep the old width.
  updateGeometry();
  update();
}

QString ChatComposerTranslationControl::label() const {
  return isActive() ? composerTranslationLanguageLabel(m_settings.language) : QStringLiteral("翻译");
}

// Measures with the same font paintEvent() draws with; changing one without the other would cut
// the label or leave a gap. The fixed parts add up to 4 + 22 + 3 + 4 = 33 px, so a label 24 px
// wide gives 57 px.
QSize ChatComposerTranslationControl::sizeHint() const {
  const int labelWidth = QFontMetrics(kitFont(kTranslationLabelPx)).horizontalAdvance(label());
  return {
      qMax(32, kTranslationPadding + kTranslationIconSize + kTranslationLabelGap + labelWidth + kTranslationPadding),
      32};
}

QStringList ChatComposerTranslationControl::entryValues() {
  QStringList values{translationOffValue()};
  for (const ComposerTranslationLanguage language : allComposerTranslationLanguages()) {
    // The automatic language gets no row of its own, so settings that are active with that
    // language leave every row unmarked.
    if (language != ComposerTranslationLanguage::automatic) values.append(composerTranslationLanguageName(language));
  }
  return values;
}

void ChatComposerTranslationControl::choose(const QString& value) {
  // Closing first means isMenuOpen() is already false when the callback runs.
  closeMenu();
  ComposerSettings settings;
  if (value == translationOffValue()) {
    settings = ComposerSettings{ComposerTranslationMode::off, ComposerTranslationLanguage::automatic};
  } else {
    // A value that is no known language name still turns translation on, with the automatic
    // language.
    settings =
        ComposerSettings{ComposerTranslationMode::automatic,
                         composerTranslationLanguageFromName(value).value_or(ComposerTranslationLanguage::automatic)};
  }
  if (m_onChanged) m_onChanged(settings);
}

void ChatComposerTranslationControl::openMenu() {
  // Drops a menu that is still open, so m_popup never has to track two.
  closeMenu();
  auto* panel = new TranslationMenuPanel;
  panel->setObjectName(QStringLiteral("chat-composer-translation-menu-panel"));
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(0, 6, 0, 6);
  column->setSpacing(0);
  const QPointer<ChatComposerTranslationControl> self(this);
  for (const QString& value : entryValues()) {
    const bool off = value == translationOffValue();
    QString text = QStringLiteral("关闭自动翻译");
    bool selected = !isActive();
    if (!off) {
      // Dereferenced without a check: each name that entryValues() writes must be readable by
      // composerTranslationLanguageFromName().
      const ComposerTranslationLanguage language = *composerTranslationLanguageFromName(value);
      text = QStringLiteral("自动翻译为 ") + composerTranslationLanguageLabel(language);
      selected = isActive() && m_settings.language == language;
    }
    auto* entry = new TranslationMenuEntry(text, selected, panel);
    entry->setObjectName(QStringLiteral("chat-composer-translation-entry-") + value);
    connect(entry, &QAbstractButton::clicked, this, [self, value] {
      if (self) self->choose(value);
    });
    column->addWidget(entry);
    // The divider follows the "off" row alone and so separates it from the languages.
    if (off) column->addWidget(new TranslationMenuDivider(panel));
  }
  // Settles the panel's size before it is handed to the popup. Margins, "off" row and divider take
  // 6 + 48 + 16 + 6 = 76 px, and each language adds 48, so three languages make 220 px.
  panel->adjustSize();
  // Above the control (the composer sits at the bottom of the page), its left edges aligned.
  m_popup = AnchoredPopup::open(
      this, panel,
      [](const QRect& anchor, const QSize& size, const QRect& overlay) {
        // Shifts the panel left when it would pass the overlay's right edge: with an overlay from
        // 0 to 799, an anchor at 700 and a panel 180 wide, x is 619.
        const int x = qBound(overlay.left(), anchor.left(), overlay.right() - size.width());
        const int above = anchor.top() - 6 - size.height();
        // Falls back to below the control when there is no space above. A panel 200 high over an
        // anchor top of 500 starts at 294; with an anchor top of 100 it would start at -106, so it
        // goes under the anchor instead.
        return QPoint(x, above >= overlay.top() ? above : anchor.bottom() + 6);
      },
      AnchoredPopup::OutsidePress::block);
  if (m_popup) {
    connect(m_popup, &AnchoredPopup::dismissRequested, this, [self] {
      if (self) self->closeMenu();
    });
  }
}

void ChatComposerTranslationControl::closeMenu() {
  // m_popup is a QPointer and may already be null if the popup was destroyed elsewhere. Resetting
  // it makes isMenuOpen() false at once, whenever the popup object itself goes away.
  if (m_popup) m_popup->close();
  m_popup = nullptr;
}

void ChatComposerTranslationControl::paintEvent(QPaintEvent*) {
  const V4ThemeColors colors = V4ThemeColors::of(this);
  const QColor color = isActive() ? colors.accent : colors.secondaryText;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (underMouse() || isDown()) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors.alternatePanel);
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
  }
  const QRectF icon(kTranslationPadding, (height() - kTranslationIconSize) / 2.0, kTranslationIconSize,
                    kTranslationIconSize);
  paintIconGlyph(painter, icon, kComposerTranslateIcon, color);
  painter.setFont(kitFont(kTranslationLabelPx));
  painter.setPen(color);
  painter.drawText(
      QRectF(icon.right() + kTranslationLabelGap, 0, width() - icon.right() - kTranslationLabelGap, height()),
      Qt::AlignVCenter | Qt::AlignLeft, label());
}

}  // namespace tovan
