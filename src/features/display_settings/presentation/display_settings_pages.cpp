/*
 * Builds the display and translation settings pages from custom-painted rows, a switch, dropdowns
 * and a slider. A user action is wrapped as a coroutine and handed to runSettingAction, which
 * awaits the controller's save. On success the controller's changed() signal leads to refresh(),
 * which copies the current preferences back into the widgets; on failure a toast is shown and the
 * same refresh() undoes what the control displayed. Refreshing must not start another save, so it
 * sets values in ways that do not reach the save handlers. Theme colours are handled apart from
 * this, by callbacks registered with followAppearance.
 */
#include "features/display_settings/presentation/display_settings_pages.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "core/theme/app_theme.h"
#include "core/theme/appearance.h"
#include "features/display_settings/domain/display_preferences_controller.h"
#include "shared/widgets/app_toast.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/navigator.h"
#include "shared/widgets/nearest_navigator.h"
#include "shared/widgets/v4_continuous_panel.h"
#include "shared/widgets/v4_divider.h"
#include "shared/widgets/v4_header.h"
#include "shared/widgets/v4_icon_button.h"
#include "shared/widgets/v4_page_background.h"
#include "shared/widgets/v4_theme_colors.h"
#include "shared/widgets/wheel_focus_guard.h"

namespace tovan {

namespace {

// Row geometry in logical pixels, shared by painting and by the placement of the trailing widget,
// so that both keep the same right margin.
constexpr int kSettingsRowIcon = 22;
constexpr int kSettingsRowPadding = 16;

// The name is the file's base name without folder or extension: "cloud" gives
// assets/images/display_settings/cloud.svg.
IconGlyph settingsGlyph(const char* name) {
  return IconGlyph{QStringLiteral("assets/images/display_settings/") + QLatin1String(name) + QStringLiteral(".svg")};
}

// This icon lives in the profile_settings folder, so settingsGlyph cannot build its path.
const IconGlyph kSettingsTranslateGlyph{QStringLiteral("assets/images/profile_settings/translate.svg")};

// A label whose font and colour role are applied again at every appearance change.
class SettingsText : public QLabel {
 public:
  enum class Role { primary, secondary, tertiary, accent };

  SettingsText(const QString& text, double px, Role role, QFont::Weight weight, QWidget* parent)
      : QLabel(text, parent), m_px(px), m_role(role), m_weight(weight) {
    restyle();
    followAppearance(this, [this] { restyle(); });
  }
  // The override is stored and not just applied, because restyle() runs again at the next
  // appearance change and would otherwise go back to the kit font. Passing nullopt returns to the
  // kit font.
  void setFontOverride(std::optional<QFont> font) {
    m_font = std::move(font);
    restyle();
  }

 private:
  // Works out colour and font from the stored role, size and weight each time, so it can be
  // repeated after any theme or scale change.
  void restyle() {
    const V4ThemeColors colors = V4ThemeColors::of(this);
    QColor color = colors.primaryText;
    if (m_role == Role::secondary) color = colors.secondaryText;
    if (m_role == Role::tertiary) color = colors.tertiaryText;
    if (m_role == Role::accent) color = colors.accent;
    setKeptPaletteColor(this, QPalette::WindowText, color);
    if (m_font) {
      setFont(*m_font);
    } else {
      setFont(kitFont(m_px, m_weight));
    }
  }

  double m_px;
  Role m_role;
  QFont::Weight m_weight;
  // When set, it replaces the font that m_px and m_weight would give; the colour still comes from
  // m_role.
  std::optional<QFont> m_font;
};

QString roundedSize(double size) { return QString::number(std::lround(size)); }

// The dropdown draws its label with more padding than its size hint leaves; the extra keeps the label whole.
QSize settingsTrailingSize(const QWidget* trailing) {
  // A dropdown with a hint of 90 x 32 gets 106 x 32; another widget, such as the switch, keeps its
  // own hint.
  const QSize hint = trailing->sizeHint();
  return qobject_cast<const V4DropdownButtonBase*>(trailing) ? QSize(hint.width() + 16, hint.height()) : hint;
}

}  // namespace

// The order matters: refresh() matches the font rows to this list by index, and the index is also
// part of each row's object name. The first entry has no family, which stands for the system font.
QList<DisplayFontPreset> DisplayFontPreset::all() {
  const auto preset = [](const QString& family) { return DisplayFontPreset{family, family}; };
  return {DisplayFontPreset{QStringLiteral("跟随系统"), std::nullopt},
          preset(QStringLiteral("Noto Sans CJK SC")),
          preset(QStringLiteral("Microsoft YaHei")),
          preset(QStringLiteral("PingFang SC")),
          preset(QStringLiteral("Inter")),
          preset(QStringLiteral("Source Han Sans SC"))};
}

// ---- rows ----

DisplaySettingRow::DisplaySettingRow(const IconGlyph& icon, const QString& title, const QString& subtitle,
                                     QWidget* parent)
    : QAbstractButton(parent), m_icon(icon), m_title(title), m_subtitle(subtitle) {
  // A row is a real button, so it takes keyboard focus and is activated like one. Its text is
  // painted by hand, so the accessible name and description have to be set explicitly.
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(title);
  setAccessibleDescription(subtitle);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  followAppearance(this);
}

// Passing nullopt returns the row to the theme colours. The colour is kept as given, so a caller
// using a theme colour must set it again when the theme changes.
void DisplaySettingRow::setTitleColor(std::optional<QColor> color) {
  m_titleColor = std::move(color);
  update();
}

// The mark takes space from the text as well as being drawn; a row with a trailing widget ignores
// this setting.
void DisplaySettingRow::setShowsMark(bool shows) {
  m_showsMark = shows;
  update();
}

void DisplaySettingRow::setSelected(bool selected) {
  // Refreshing sets the selection of the rows again after each change, so an unchanged row returns
  // here without a repaint or an accessibility update.
  if (m_selected == selected) return;
  m_selected = selected;
  // The mark is only painted, so the selected state is added to the description for assistive
  // technology. It is rebuilt from m_subtitle, which keeps the suffix from piling up.
  setAccessibleDescription(m_subtitle + (selected ? QStringLiteral("，已选择") : QString()));
  update();
}

// The row takes ownership: the previous trailing widget is deleted and the new one becomes a
// child. Null removes the trailing widget.
void DisplaySettingRow::setTrailing(QWidget* trailing) {
  delete m_trailing;
  m_trailing = trailing;
  if (trailing) {
    trailing->setParent(this);
    trailing->show();
  }
  updateGeometry();
  // Setting a trailing widget need not change the row's size, so no resize event can be relied on
  // to place it. The handler ignores its event argument, which makes null acceptable here.
  resizeEvent(nullptr);
}

// Width kept free at the right edge, without the gap to the text. A trailing widget wins over the
// mark, and 0 means that the text may run up to the padding.
int DisplaySettingRow::trailingWidth() const {
  if (m_trailing) return settingsTrailingSize(m_trailing).width();
  return m_showsMark ? 22 : 0;
}

QSize DisplaySettingRow::sizeHint() const {
  // Title height, a gap of 4, subtitle height and 24 of vertical padding, but not less than
  // kMinHeight. The fonts are asked for afresh, so the hint follows the current text scale.
  const int text = qMax(QFontMetrics(kitFont(16)).height() + QFontMetrics(kitFont(13)).height() + 4 + 24, kMinHeight);
  // The extra 16 leaves 8 above and below a tall trailing widget, which resizeEvent centres
  // vertically.
  const int trailingHeight = m_trailing ? m_trailing->sizeHint().height() + 16 : 0;
  return {320, qMax(text, trailingHeight)};
}

// Only the width may shrink below the hint, since long text is elided; the height must still fit
// both lines.
QSize DisplaySettingRow::minimumSizeHint() const { return {200, sizeHint().height()}; }

void DisplaySettingRow::resizeEvent(QResizeEvent*) {
  if (!m_trailing) return;
  const QSize size = settingsTrailingSize(m_trailing);
  // Right-aligned inside the padding and centred vertically: in a 320 x 64 row, a 44 x 28 widget
  // goes to x = 320 - 16 - 44 = 260 and y = 18.
  m_trailing->setGeometry(width() - kSettingsRowPadding - size.width(), (height() - size.height()) / 2, size.width(),
                          size.height());
}

// Paints from left to right: pressed background, icon, two lines of text, then the selection mark.
// Colours are looked up at every paint, so nothing cached has to be renewed after a theme change.
void DisplaySettingRow::paintEvent(QPaintEvent*) {
  const V4ThemeColors colors = V4ThemeColors::of(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (isDown()) painter.fillRect(rect(), withOpacity(colors.alternatePanel, 0.8));
  // A title colour equal to the light theme's primary text counts as no custom colour, so such a
  // row still takes the current theme's text colour in dark mode. A real custom colour tints the
  // icon as well as the title.
  const bool customColor = m_titleColor && *m_titleColor != V4ThemeColors::light().primaryText;
  const QColor titleColor = customColor ? *m_titleColor : colors.primaryText;
  const QColor iconColor = customColor ? *m_titleColor : colors.secondaryText;

  const QRectF icon(kSettingsRowPadding, (height() - kSettingsRowIcon) / 2.0, kSettingsRowIcon, kSettingsRowIcon);
  paintIconGlyph(painter, icon, m_icon, iconColor);

  // The icon ends at 16 + 22 = 38, so the text starts at 52.
  const int textLeft = int(icon.right()) + 14;
  const int trailing = trailingWidth();
  // The gap of 12 is added only when something stands at the right. In a 320 wide row with the
  // mark, the text ends at 320 - 16 - 34 = 270, which leaves 218 for it.
  const int textRight = width() - kSettingsRowPadding - (trailing > 0 ? trailing + 12 : 0);
  const QFont titleFont = kitFont(16, QFont::Medium);
  const QFont subtitleFont = kitFont(13);
  const QFontMetrics titleMetrics(titleFont);
  const QFontMetrics subtitleMetrics(subtitleFont);
  // A very narrow row would give a negative width, so it is held at 0 before it is used for
  // eliding and drawing.
  const int textWidth = qMax(0, textRight - textLeft);
  // Both lines and their gap are centred as one block. With line heights of 20 and 17 the block is
  // 41 high and starts at y = 11 in a 64 high row.
  const int block = titleMetrics.height() + 4 + subtitleMetrics.height();
  const int top = (height() - block) / 2;
  painter.setFont(titleFont);
  painter.setPen(titleColor);
  painter.drawText(QRect(textLeft, top, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   titleMetrics.elidedText(m_title, Qt::ElideRight, textWidth));
  painter.setFont(subtitleFont);
  painter.setPen(colors.secondaryText);
  painter.drawText(QRect(textLeft, top + titleMetrics.height() + 4, textWidth, subtitleMetrics.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, subtitleMetrics.elidedText(m_subtitle, Qt::ElideRight, textWidth));

  if (m_trailing || !m_showsMark) return;
  // The mark's box is 22 square, matching trailingWidth(). The inset of 1.5 on each side leaves a
  // circle of 19 and room for half the width of the outline pen.
  const QRectF mark(width() - kSettingsRowPadding - 22 + 1.5, (height() - 22) / 2.0 + 1.5, 19, 19);
  if (m_selected) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors.accent);
    painter.drawEllipse(mark);
    QPen check(colors.onAccent, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(check);
    painter.setBrush(Qt::NoBrush);
    const QPointF c = mark.center();
    // The tick's three points are offsets from the circle's centre, so it moves with the mark.
    painter.drawPolyline(QList<QPointF>{c + QPointF(-4.5, 0.2), c + QPointF(-1.2, 3.5), c + QPointF(4.8, -3.2)});
  } else {
    painter.setPen(QPen(colors.tertiaryText, 1.8));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(mark);
  }
}

DisplaySettingSwitch::DisplaySettingSwitch(QWidget* parent) : QAbstractButton(parent) {
  // Being checkable, the switch flips itself when clicked, before clicked() is emitted. The
  // translation panel relies on this to receive the new state.
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  followAppearance(this);
}

// The whole appearance comes from isChecked() and the current theme, so a refresh that changes the
// checked state is enough to move the knob.
void DisplaySettingSwitch::paintEvent(QPaintEvent*) {
  const V4ThemeColors colors = V4ThemeColors::of(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The inset of 1 keeps the smoothed edge inside the widget. For a 44 x 24 switch the track is 42
  // x 22 and the knob 18 wide, with its left edge at 3 when off and 23 when on.
  const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
  painter.setPen(Qt::NoPen);
  painter.setBrush(isChecked() ? colors.accent : colors.border);
  painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
  const double knob = track.height() - 4;
  const double x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
  painter.setBrush(colors.switchKnob);
  painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}

// ---- translation panel ----

DisplayTranslationPanel::DisplayTranslationPanel(DisplayPreferencesController* controller, Run run, QWidget* parent)
    : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // The actions below may run when the controller is already gone, so they hold it weakly and do
  // nothing once it is null.
  const QPointer<DisplayPreferencesController> owner(controller);

  auto* online = new DisplaySettingRow(settingsGlyph("cloud"), QStringLiteral("在线翻译"),
                                       QStringLiteral("关闭后将显示无法翻译"), this);
  online->setObjectName(QStringLiteral("displaySettingsOnlineTranslation"));
  m_online = new DisplaySettingSwitch;
  m_online->setObjectName(QStringLiteral("displaySettingsOnlineSwitch"));
  m_online->setAccessibleName(QStringLiteral("在线翻译"));
  online->setTrailing(m_online);
  // The inner lambda is a coroutine that reads its captures from the closure object, not from its
  // own frame. The run callback therefore has to keep the action alive until its task has
  // finished, as runSettingAction does.
  const auto toggle = [run, owner](bool enabled) {
    run([owner, enabled]() -> QCoro::Task<void> {
      if (owner) co_await owner->setOnlineTranslationEnabled(enabled);
    });
  };
  // Listens to clicked and not to toggled: setChecked() in refresh() emits only toggled, so
  // showing a stored value never starts a save.
  connect(m_online, &QAbstractButton::clicked, this, toggle);
  // A click on the row outside the switch leaves the switch as it is and asks for the opposite
  // state. The switch moves when the controller's change reaches refresh().
  connect(online, &QAbstractButton::clicked, this, [this, toggle] { toggle(!m_online->isChecked()); });

  auto* engine = new DisplaySettingRow(kSettingsTranslateGlyph, QStringLiteral("翻译引擎"),
                                       QStringLiteral("翻译失败时会在当前消息下方显示错误"), this);
  engine->setObjectName(QStringLiteral("displaySettingsEngine"));
  // Created without a parent; setTrailing() below makes the row its owner. The same holds for the
  // other dropdowns and the switch.
  m_engine = new V4DropdownButton<TranslationEngine>(translationEngineValues(),
                                                     [](const TranslationEngine& e) { return labelOf(e); });
  m_engine->setObjectName(QStringLiteral("displaySettingsEngineDropdown"));
  m_engine->setOnChanged([run, owner](const TranslationEngine& value) {
    run([owner, value]() -> QCoro::Task<void> {
      if (owner) co_await owner->setTranslationEngine(value);
    });
  });
  engine->setTrailing(m_engine);

  QList<TranslationLanguage> sources = translationLanguageValues();
  // The system entry is not offered as a source, since refresh() shows it as autoDetect and two
  // entries with one meaning would confuse.
  sources.removeAll(TranslationLanguage::system);
  auto* source =
      new DisplaySettingRow(settingsGlyph("language"), QStringLiteral("源语言"), QStringLiteral("默认自动检测"), this);
  source->setObjectName(QStringLiteral("displaySettingsSource"));
  m_source =
      new V4DropdownButton<TranslationLanguage>(sources, [](const TranslationLanguage& l) { return labelOf(l); });
  m_source->setObjectName(QStringLiteral("displaySettingsSourceDropdown"));
  m_source->setOnChanged([run, owner](const TranslationLanguage& value) {
    run([owner, value]() -> QCoro::Task<void> {
      if (owner) co_await owner->setTranslationSourceLanguage(value);
    });
  });
  source->setTrailing(m_source);

  auto* target = new DisplaySettingRow(settingsGlyph("record_voice"), QStringLiteral("目标语言"),
                                       QStringLiteral("默认使用操作系统语言"), this);
  target->setObjectName(QStringLiteral("displaySettingsTarget"));
  // Only languages that pass isTranslationTarget are offered, so neither system nor autoDetect can
  // be picked here.
  m_target = new V4DropdownButton<TranslationLanguage>(translationTargetValues(),
                                                       [](const TranslationLanguage& l) { return labelOf(l); });
  m_target->setObjectName(QStringLiteral("displaySettingsTargetDropdown"));
  m_target->setOnChanged([run, owner](const TranslationLanguage& value) {
    run([owner, value]() -> QCoro::Task<void> {
      if (owner) co_await owner->setTranslationTargetLanguage(value);
    });
  });
  target->setTrailing(m_target);

  // The panel separates its own rows because the page's section() sees it as a single widget and
  // draws no dividers inside it.
  const QList<QWidget*> rows{online, engine, source, target};
  for (int i = 0; i < rows.size(); ++i) {
    if (i > 0) column->addWidget(new V4Divider(54, this));
    column->addWidget(rows[i]);
  }
}

// Copies the preferences into the four controls without saving anything. Call it after every
// change and after a failed save, when a control may show a value that was not kept.
void DisplayTranslationPanel::refresh(const DisplayPreferences& preferences) {
  m_online->setChecked(preferences.onlineTranslationEnabled());
  m_engine->setValue(preferences.translationEngine());
  // A stored "跟随系统" source detects the language, as "自动检测" does.
  const TranslationLanguage source = preferences.translationSourceLanguage();
  m_source->setValue(source == TranslationLanguage::system ? TranslationLanguage::autoDetect : source);
  const TranslationLanguage target = preferences.translationTargetLanguage();
  // The target dropdown lists only real targets, so a stored value such as system is shown as the
  // platform's default language. This affects the display only and leaves the stored preference
  // alone.
  m_target->setValue(isTranslationTarget(target) ? target : platformDefaultTranslationTarget());
}

// ---- page frame ----

DisplaySettingsPageBase::DisplaySettingsPageBase(const QString& title, DisplayPreferencesController* controller,
                                                 DisplaySettingsPageOptions options, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_options(std::move(options)) {
  // Builds the frame shared by the pages: a background holding the header and a scrolling list.
  // Derived constructors fill the list and then call refresh() themselves, because their widgets
  // do not exist yet at this point.
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* column = new QWidget;
  auto* columnLayout = new QVBoxLayout(column);
  columnLayout->setContentsMargins(0, 0, 0, 0);
  columnLayout->setSpacing(0);
  outer->addWidget(new V4PageBackground(column, this));

  auto* header = new V4Header(title, column);
  header->setObjectName(QStringLiteral("displaySettingsHeader"));
  header->setLevel(V4HeaderLevel::page);
  auto* back = new V4IconButton(glyphs::arrowBack(), QStringLiteral("返回"), true);
  back->setObjectName(QStringLiteral("displaySettingsBack"));
  back->setOnPressed([this] { this->back(); });
  header->setLeading(back);
  columnLayout->addWidget(header);

  auto* scroll = new QScrollArea(column);
  scroll->setObjectName(QStringLiteral("displaySettingsList"));
  scroll->setFrameShape(QFrame::NoFrame);
  // Lets the content follow the viewport's width; with the horizontal bar switched off, wider
  // content could not be scrolled into view.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  auto* content = new QWidget;
  content->setAutoFillBackground(false);
  m_list = new QVBoxLayout(content);
  m_list->setContentsMargins(20, 8, 20, 28);
  m_list->setSpacing(20);
  content->setObjectName(QStringLiteral("displaySettingsListContent"));
  scroll->setWidget(content);
  columnLayout->addWidget(scroll, 1);
  // The page background shows through the list; the scroll bar takes the theme's colours.
  const auto styleList = [scroll] {
    const V4ThemeColors colors = V4ThemeColors::of(scroll);
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea#displaySettingsList, QWidget#displaySettingsListContent{background:transparent;}"
                       "QScrollBar:vertical{background:transparent;width:8px;margin:2px;}"
                       "QScrollBar::handle:vertical{background:%1;border-radius:2px;min-height:32px;}"
                       "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0;}"
                       "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:transparent;}")
            .arg(colors.border.name(QColor::HexArgb)));
  };
  // The style sheet contains fixed colour values, so it is built once now and again at each
  // appearance change.
  styleList();
  followAppearance(scroll, styleList);

  // A page may be created without a controller; it then shows the defaults and receives no
  // updates.
  if (m_controller) {
    connect(m_controller, &DisplayPreferencesController::changed, this, [this] { refresh(); });
  }
  // Sizes and colours follow the interface at once.
  followAppearance(this, [this] {
    updateGeometry();
    update();
  });
}

// The supplied callback replaces navigation completely. Without it the nearest navigator pops the
// page, and with neither of them nothing happens.
void DisplaySettingsPageBase::back() {
  if (m_options.onBack) {
    m_options.onBack();
    return;
  }
  if (Navigator* navigator = nearestNavigator(this)) navigator->pop();
}

// Escape acts like the back button. It arrives here only if the focused child did not use the key
// itself; other keys go on to the base class.
void DisplaySettingsPageBase::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    back();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

// Wraps the rows in a titled panel and returns it without a parent, so the caller must add it to a
// layout, which then takes ownership.
QWidget* DisplaySettingsPageBase::section(const QString& title, const QList<QWidget*>& rows) {
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  auto* heading = new SettingsText(title, 15, SettingsText::Role::primary, QFont::DemiBold, box);
  heading->setContentsMargins(4, 0, 0, 0);
  layout->addWidget(heading);
  auto* panelColumn = new QWidget;
  auto* panelLayout = new QVBoxLayout(panelColumn);
  panelLayout->setContentsMargins(0, 0, 0, 0);
  panelLayout->setSpacing(0);
  for (int i = 0; i < rows.size(); ++i) {
    // A divider goes only above a DisplaySettingRow that is not the first entry. Composite content
    // such as the translation panel or the slider box gets none.
    if (i > 0 && qobject_cast<DisplaySettingRow*>(rows[i])) panelLayout->addWidget(new V4Divider(54, panelColumn));
    panelLayout->addWidget(rows[i]);
  }
  layout->addWidget(new V4ContinuousPanel(panelColumn, 18, box));
  return box;
}

// Runs a save without blocking the interface. Success needs no work here, since the controller's
// changed() signal already refreshes the page.
void DisplaySettingsPageBase::runSettingAction(std::function<QCoro::Task<void>()> action) {
  const QPointer<DisplaySettingsPageBase> page(this);
  // The coroutine lambda captures nothing and gets the page and the action as parameters, because
  // parameters are moved into the coroutine frame while captures would vanish with this temporary
  // lambda. Holding the action in the frame also keeps its own captures valid across the wait.
  runDetached(
      [](QPointer<DisplaySettingsPageBase> self, std::function<QCoro::Task<void>()> run) -> QCoro::Task<void> {
        bool failed = false;
        try {
          co_await run();
        } catch (...) {
          // Only the fact of the failure is kept, as the user sees the same message whatever the
          // error was.
          failed = true;
        }
        // A page closed before its save finished shows nothing.
        if (!failed || !self) co_return;
        // The page was checked after the wait, not before it, since it can be closed while the
        // save is running.
        AppToast::showWithContext(self.data(), kSaveFailed);
        // The controller kept the stored value: the control shows it again.
        self->refresh();
      }(page, std::move(action)),
      QStringLiteral("Saving a display setting failed"));
}

// ---- display page ----

DisplayFontSettingsPage::DisplayFontSettingsPage(DisplayPreferencesController* controller,
                                                 DisplaySettingsPageOptions options, QWidget* parent)
    : DisplaySettingsPageBase(QStringLiteral("显示与字体"), controller, std::move(options), parent) {
  setObjectName(QStringLiteral("displayFontSettingsPage"));
  const QPointer<DisplayPreferencesController> owner(controller);
  // Holds a plain pointer to the page, which is enough because the handlers and the panel using it
  // belong to the page and go with it.
  const auto run = [this](std::function<QCoro::Task<void>()> action) { runSettingAction(std::move(action)); };

  // Summary.
  auto* summary = new QWidget;
  summary->setObjectName(QStringLiteral("displaySettingsSummary"));
  auto* summaryRow = new QHBoxLayout(summary);
  summaryRow->setContentsMargins(16, 14, 16, 14);
  summaryRow->setSpacing(14);
  auto* tile = new QLabel(summary);
  tile->setFixedSize(44, 44);
  tile->setObjectName(QStringLiteral("displaySettingsSummaryTile"));
  // The tile is a pixmap with the accent colour baked in, so it has to be drawn again after a
  // theme change.
  const auto paintTile = [tile] {
    const qreal dpr = tile->devicePixelRatioF();
    // The pixmap has physical pixels, 88 x 88 for a ratio of 2. Setting the ratio before painting
    // lets the drawing code below keep using logical coordinates from 0 to 44.
    QPixmap pixmap(QSize(44, 44) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QColor accent = V4ThemeColors::of(tile).accent;
    painter.setBrush(withOpacity(accent, 0.12));
    painter.drawRoundedRect(QRectF(0, 0, 44, 44), 14, 14);
    paintIconGlyph(painter, QRectF(11, 11, 22, 22), settingsGlyph("text_size"), accent);
    // Painting has to be finished before the pixmap is handed to the label.
    painter.end();
    tile->setPixmap(pixmap);
  };
  paintTile();
  followAppearance(tile, paintTile);
  summaryRow->addWidget(tile);
  auto* summaryText = new QVBoxLayout;
  summaryText->setSpacing(2);
  summaryText->addWidget(
      new SettingsText(QStringLiteral("当前显示"), 16, SettingsText::Role::primary, QFont::DemiBold, summary));
  m_summary = new SettingsText(QString(), 13, SettingsText::Role::secondary, QFont::Normal, summary);
  m_summary->setObjectName(QStringLiteral("displaySettingsSummaryLine"));
  summaryText->addWidget(m_summary);
  summaryRow->addLayout(summaryText, 1);
  list()->addWidget(new V4ContinuousPanel(summary, 18));

  // Theme.
  const QList<std::pair<const char*, const char*>> themeLook{
      {"brightness_auto", "自动跟随系统外观"}, {"light_mode", "始终使用浅色外观"}, {"dark_mode", "始终使用深色外观"}};
  QList<QWidget*> themeRows;
  const QList<DisplayThemeMode> modes = displayThemeModeValues();
  for (int i = 0; i < modes.size(); ++i) {
    const DisplayThemeMode mode = modes[i];
    auto* row =
        new DisplaySettingRow(settingsGlyph(themeLook[i].first), labelOf(mode), QString::fromUtf8(themeLook[i].second));
    row->setObjectName(QStringLiteral("displaySettingsTheme-") + nameOf(mode));
    connect(row, &QAbstractButton::clicked, this, [run, owner, mode] {
      run([owner, mode]() -> QCoro::Task<void> {
        if (owner) co_await owner->setThemeMode(mode);
      });
    });
    // Kept in mode order for refresh(), which selects rows by index. The second list holds the
    // same rows as plain widgets, the type that section() accepts.
    m_themeRows.append(row);
    themeRows.append(row);
  }
  list()->addWidget(section(QStringLiteral("主题"), themeRows));

  // Font.
  QList<QWidget*> fontRows;
  const QList<DisplayFontPreset> presets = DisplayFontPreset::all();
  for (int i = 0; i < presets.size(); ++i) {
    const DisplayFontPreset preset = presets[i];
    auto* row = new DisplaySettingRow(
        settingsGlyph("font"), preset.label,
        preset.fontFamily ? QStringLiteral("如果系统缺失，将自动回退") : QStringLiteral("使用系统默认字体"));
    row->setObjectName(QStringLiteral("displaySettingsFont-%1").arg(i));
    // The preset is captured by value because the local list is gone by the time of a click. An
    // empty family is passed on as nullopt and selects the system font.
    connect(row, &QAbstractButton::clicked, this, [run, owner, preset] {
      run([owner, preset]() -> QCoro::Task<void> {
        if (owner) co_await owner->setFontFamily(preset.fontFamily);
      });
    });
    m_fontRows.append(row);
    fontRows.append(row);
  }
  list()->addWidget(section(QStringLiteral("字体"), fontRows));

  // Size.
  auto* sizeBox = new QWidget;
  auto* sizeColumn = new QVBoxLayout(sizeBox);
  sizeColumn->setContentsMargins(16, 14, 16, 12);
  sizeColumn->setSpacing(8);
  auto* sizeLine = new QHBoxLayout;
  sizeLine->setSpacing(10);
  auto* sizeIcon = new QLabel(sizeBox);
  sizeIcon->setFixedSize(22, 22);
  const auto paintSizeIcon = [sizeIcon] {
    const qreal dpr = sizeIcon->devicePixelRatioF();
    QPixmap pixmap(QSize(22, 22) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    paintIconGlyph(painter, QRectF(0, 0, 22, 22), settingsGlyph("text_fields"),
                   V4ThemeColors::of(sizeIcon).secondaryText);
    painter.end();
    sizeIcon->setPixmap(pixmap);
  };
  paintSizeIcon();
  followAppearance(sizeIcon, paintSizeIcon);
  sizeLine->addWidget(sizeIcon);
  sizeLine->addWidget(
      new SettingsText(QStringLiteral("当前字号"), 16, SettingsText::Role::primary, QFont::Medium, sizeBox), 1);
  m_sizeValue = new SettingsText(QString(), 16, SettingsText::Role::accent, QFont::DemiBold, sizeBox);
  m_sizeValue->setObjectName(QStringLiteral("displaySettingsSizeValue"));
  sizeLine->addWidget(m_sizeValue);
  sizeColumn->addLayout(sizeLine);
  m_slider = new QSlider(Qt::Horizontal, sizeBox);
  m_slider->setObjectName(QStringLiteral("displaySettingsSizeSlider"));
  // The range is set before valueChanged is connected, so the clamping of the slider's initial
  // value cannot start a save.
  m_slider->setRange(int(DisplayPreferences::kMinFontSize), int(DisplayPreferences::kMaxFontSize));
  m_slider->setSingleStep(1);
  m_slider->setPageStep(1);
  m_slider->setTickInterval(1);
  m_slider->setTickPosition(QSlider::NoTicks);
  m_slider->setMinimumHeight(28);
  // Scrolling the page over the slider must not change the size.
  takeWheelOnlyWhenFocused(m_slider);
  // The negative margin lets the handle stand out from the groove: 4 + 8 + 8 gives the height of
  // 20. The colours are fixed in the text, so it is rebuilt when the appearance changes.
  const auto styleSlider = [this] {
    const V4ThemeColors colors = V4ThemeColors::of(this);
    m_slider->setStyleSheet(
        QStringLiteral("QSlider::groove:horizontal{height:4px;border-radius:2px;background:%1;}"
                       "QSlider::sub-page:horizontal{height:4px;border-radius:2px;background:%2;}"
                       "QSlider::handle:horizontal{width:20px;height:20px;margin:-8px 0;border-radius:10px;"
                       "background:%2;border:3px solid %3;}")
            .arg(colors.border.name(QColor::HexArgb), colors.accent.name(), colors.surface.name()));
  };
  styleSlider();
  followAppearance(m_slider, styleSlider);
  // Runs at every step of a drag or key press, so each whole size passed on the way is saved in
  // turn and the interface follows the handle.
  connect(m_slider, &QSlider::valueChanged, this, [this, run, owner](int value) {
    m_slider->setToolTip(QString::number(value) + QStringLiteral(" 号"));
    m_slider->setAccessibleDescription(m_slider->toolTip());
    // The comparison uses the rounded size: with 14.4 stored the slider stands at 14, and arriving
    // at 14 does not overwrite the stored value.
    if (!owner || std::lround(owner->preferences().fontSize()) == value) return;
    const double size = value;
    run([owner, size]() -> QCoro::Task<void> {
      if (owner) co_await owner->setFontSize(size);
    });
  });
  sizeColumn->addWidget(m_slider);
  auto* ends = new QHBoxLayout;
  // The end labels are fixed text and are not taken from the slider's range, so they must be
  // changed together with kMinFontSize and kMaxFontSize.
  ends->addWidget(new SettingsText(QStringLiteral("12"), 12, SettingsText::Role::tertiary, QFont::Normal, sizeBox));
  ends->addStretch(1);
  ends->addWidget(new SettingsText(QStringLiteral("18"), 12, SettingsText::Role::tertiary, QFont::Normal, sizeBox));
  sizeColumn->addLayout(ends);
  list()->addWidget(section(QStringLiteral("字体大小"), {sizeBox}));

  // Translation.
  m_translation = new DisplayTranslationPanel(controller, run);
  list()->addWidget(section(QStringLiteral("翻译"), {m_translation}));

  // Preview.
  m_preview = new QWidget;
  m_preview->setObjectName(QStringLiteral("displaySettingsPreview"));
  auto* previewRow = new QHBoxLayout(m_preview);
  previewRow->setContentsMargins(16, 14, 16, 16);
  previewRow->setSpacing(14);
  previewRow->setAlignment(Qt::AlignTop);
  auto* letter = new SettingsText(QStringLiteral("A"), 18, SettingsText::Role::accent, QFont::DemiBold, m_preview);
  // refresh() finds the preview labels by object name and casts them to SettingsText, so these
  // names and that type must stay in step with it.
  letter->setObjectName(QStringLiteral("displaySettingsPreviewLetter"));
  letter->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  letter->setMinimumWidth(24);
  previewRow->addWidget(letter, 0, Qt::AlignTop);
  auto* previewText = new QVBoxLayout;
  previewText->setSpacing(6);
  auto* previewTitle =
      new SettingsText(QStringLiteral("Tovan 消息预览"), 16, SettingsText::Role::primary, QFont::DemiBold, m_preview);
  previewTitle->setObjectName(QStringLiteral("displaySettingsPreviewTitle"));
  previewText->addWidget(previewTitle);
  // Starts empty; refresh() supplies the text together with the font. Rich text is needed for the
  // line height given in the markup.
  auto* body = new SettingsText(QString(), 14, SettingsText::Role::secondary, QFont::Normal, m_preview);
  body->setObjectName(QStringLiteral("displaySettingsPreviewBody"));
  body->setWordWrap(true);
  body->setTextFormat(Qt::RichText);
  previewText->addWidget(body);
  previewRow->addLayout(previewText, 1);
  list()->addWidget(section(QStringLiteral("预览"), {m_preview}));

  // Reset.
  m_reset = new DisplaySettingRow(settingsGlyph("restart"), QStringLiteral("恢复默认"),
                                  QStringLiteral("跟随系统字体，字号恢复为标准"));
  m_reset->setObjectName(QStringLiteral("displaySettingsReset"));
  // The row stores the colour it is given, so the danger colour is looked up again for each theme.
  const auto paintReset = [reset = m_reset] { reset->setTitleColor(V4ThemeColors::of(reset).danger); };
  paintReset();
  followAppearance(m_reset, paintReset);
  // Reset is an action and not a choice, so it has no selection circle and its text may use the
  // full width.
  m_reset->setShowsMark(false);
  connect(m_reset, &QAbstractButton::clicked, this, [run, owner] {
    run([owner]() -> QCoro::Task<void> {
      if (owner) co_await owner->reset();
    });
  });
  list()->addWidget(new V4ContinuousPanel(m_reset, 18));
  list()->addStretch(1);

  // Fills the widgets for the first time, which is possible only now that they all exist.
  refresh();
  // The preview fonts use the text scale held by Appearance and not by the controller, so a change
  // there needs a refresh of its own.
  connect(&Appearance::instance(), &Appearance::changed, this, [this] { refresh(); });
}

QString DisplayFontSettingsPage::summaryText() const { return m_summary->text(); }

QString DisplayFontSettingsPage::currentSizeText() const { return m_sizeValue->text(); }

// Rewrites everything on the page that depends on the preferences. It can be repeated at any time,
// and it runs after saves, failed saves and appearance changes.
void DisplayFontSettingsPage::refresh() {
  const DisplayPreferences preferences = m_controller ? m_controller->preferences() : DisplayPreferences::defaults();
  // Without a callback the platform's text scale counts as 1.0.
  const double platform = m_options.platformTextScale ? m_options.platformTextScale() : 1.0;
  // The effective scale is shown as a whole percentage: 1.0 gives 100 and 1.125 gives 113.
  const long percent = std::lround(preferences.effectiveTextScale(platform) * 100);
  const QString size = roundedSize(preferences.fontSize());
  m_summary->setText(preferences.fontFamily().value_or(QStringLiteral("跟随系统")) + QStringLiteral(" · ") + size +
                     QStringLiteral(" 号 · ") + QString::number(percent) + QStringLiteral("%"));

  const QList<DisplayThemeMode> modes = displayThemeModeValues();
  for (int i = 0; i < m_themeRows.size(); ++i) m_themeRows[i]->setSelected(modes[i] == preferences.themeMode());
  const QList<DisplayFontPreset> presets = DisplayFontPreset::all();
  // The optional families are compared directly, so no family matches the first row. A stored
  // family that is not among the presets leaves every font row unselected.
  for (int i = 0; i < m_fontRows.size(); ++i)
    m_fontRows[i]->setSelected(presets[i].fontFamily == preferences.fontFamily());

  m_sizeValue->setText(size + QStringLiteral(" 号"));
  // A drag in progress keeps the handle under the pointer; its own saves catch up.
  if (!m_slider->isSliderDown()) {
    // Without the blocker, setting the value would call the valueChanged handler and its save
    // logic. The blocker lasts only until the end of this block.
    const QSignalBlocker block(m_slider);
    m_slider->setValue(int(std::lround(preferences.fontSize())));
  }
  // Set here too, because the blocked signal above skips the handler that normally updates the
  // tooltip.
  m_slider->setToolTip(QString::number(m_slider->value()) + QStringLiteral(" 号"));
  m_slider->setAccessibleDescription(m_slider->toolTip());

  m_translation->refresh(preferences);

  // The preview uses the chosen family at fixed base sizes; the chosen size has its effect through
  // Appearance's text scale.
  AppTextStyle style = CorvaneAppTheme::appFontStyle(preferences.fontFamily());
  style.size = 14;
  const QFont bodyFont = style.font(Appearance::instance().textScale());
  if (auto* body = m_preview->findChild<QLabel*>(QStringLiteral("displaySettingsPreviewBody"))) {
    body->setFont(bodyFont);
    // Stored as the override as well, so that the label's own restyling at an appearance change
    // keeps the chosen family.
    static_cast<SettingsText*>(body)->setFontOverride(bodyFont);
    body->setText(QStringLiteral(
        "<div style=\"line-height:145%\">这是一段聊天与列表中常见的正文，调整后会立即应用到全局界面。</div>"));
  }
  for (const char* key : {"displaySettingsPreviewTitle", "displaySettingsPreviewLetter"}) {
    if (auto* label = static_cast<SettingsText*>(m_preview->findChild<QLabel*>(QLatin1String(key)))) {
      AppTextStyle titleStyle = CorvaneAppTheme::appFontStyle(preferences.fontFamily());
      // These are the same base sizes that the constructor gives the two labels: 18 for the letter
      // and 16 for the title.
      titleStyle.size = QLatin1String(key) == QLatin1String("displaySettingsPreviewLetter") ? 18 : 16;
      QFont font = titleStyle.font(Appearance::instance().textScale());
      // Set after the font is built, because the style it comes from is made from the family and
      // does not carry the heavier weight asked for here.
      font.setWeight(QFont::DemiBold);
      label->setFontOverride(font);
    }
  }
}

// ---- translation page ----

TranslationSettingsPage::TranslationSettingsPage(DisplayPreferencesController* controller,
                                                 DisplaySettingsPageOptions options, QWidget* parent)
    : DisplaySettingsPageBase(QStringLiteral("翻译"), controller, std::move(options), parent) {
  setObjectName(QStringLiteral("translationSettingsPage"));
  // The panel is the same one the display page uses; only the page around it differs, and its
  // saves go through this page's runSettingAction.
  m_translation = new DisplayTranslationPanel(
      controller, [this](std::function<QCoro::Task<void>()> action) { runSettingAction(std::move(action)); });
  list()->addWidget(section(QStringLiteral("翻译"), {m_translation}));
  list()->addStretch(1);
  refresh();
}

// The panel is the only content that depends on preferences, so passing them on is enough; without
// a controller it shows the defaults.
void TranslationSettingsPage::refresh() {
  m_translation->refresh(m_controller ? m_controller->preferences() : DisplayPreferences::defaults());
}

}  // namespace tovan
