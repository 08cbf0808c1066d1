/*
 * Lays out the page's header, scrolling sections and footer once, then keeps the widgets in step
 * with the view model. Data runs in a circle: a click or an edit calls the view model, and refresh
 * copies its state back into the controls. The handlers listen to signals sent for user input and
 * not for programmatic changes, which keeps that circle from feeding itself. The build methods
 * have to run before restyle and refresh, since both use the widgets made there.
 */
#include "features/dev_debug/presentation/dev_debug_sheet_content.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/async/detached.h"
#include "core/network/api_config.h"
#include "core/theme/appearance.h"
#include "features/dev_debug/domain/dev_debug_settings_view_model.h"
#include "features/dev_debug/presentation/dev_debug_controls.h"
#include "shared/widgets/icon_glyph.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/v4_header.h"
#include "shared/widgets/v4_icon_button.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

const QString kNoAuthData = QStringLiteral("当前没有登录成功数据。");

// A named key is used only while the number of the selection equals the row index, so the order of
// the enum and of ApiConfig::environments() has to match. A row at index 2 whose address maps to
// selection 0 gets the key made from its address.
QString choiceKey(DevDebugEnvironmentSelection selection, int row, const QString& baseUrl) {
  // A row whose address an earlier row already has is told apart by its address.
  if (static_cast<int>(selection) == row) {
    switch (selection) {
      case DevDebugEnvironmentSelection::production: return QStringLiteral("devDebugPublicBaseUrlChoice");
      case DevDebugEnvironmentSelection::testServer: return QStringLiteral("devDebugTestServerBaseUrlChoice");
      case DevDebugEnvironmentSelection::devServerA: return QStringLiteral("devDebugDevServerABaseUrlChoice");
      case DevDebugEnvironmentSelection::devServerB: return QStringLiteral("devDebugDevServerBBaseUrlChoice");
      // Custom has no fixed name here and falls through to the key made from the address.
      case DevDebugEnvironmentSelection::custom: break;
    }
  }
  return QStringLiteral("devDebugFixedBaseUrlChoice-") + baseUrl;
}

// Turns field text into an optional line: " 8443 " gives "8443", while empty text or spaces give
// nothing, so the choice leaves that line out.
std::optional<QString> nonBlank(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return trimmed;
}

void styleContentLabel(QLabel* label, double px, QFont::Weight weight, const QColor& color) {
  label->setFont(kitFont(px, weight));
  label->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }").arg(devDebugCssColor(color)));
}

QLabel* wrappedLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  return label;
}

// QLineEdit::setText moves the cursor to the end and drops the selection and undo history.
// Skipping equal text lets refresh run after each keystroke without disturbing someone who is
// typing in the middle of the field.
void setTextIfDifferent(QLineEdit* field, const QString& text) {
  if (field->text() != text) field->setText(text);
}

// isHidden reads the widget's own flag, so the comparison also works before the page is on screen,
// when isVisible is false for all of its widgets. Equal values mean the flag is the opposite of
// what is wanted.
void showIf(QWidget* widget, bool shown) {
  if (widget->isHidden() == shown) widget->setVisible(shown);
}

// The dark block that shows the stored login data.
class AuthDataBlock : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  // The inner block ends the first painter before QLabel opens its own, since a widget cannot have
  // two active painters. The label's style sheet has a transparent background, so the rounded box
  // drawn first stays visible under the text.
  void paintEvent(QPaintEvent* event) override {
    {
      QPainter painter(this);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setPen(Qt::NoPen);
      painter.setBrush(background());
      painter.drawRoundedRect(QRectF(rect()), 12, 12);
    }
    QLabel::paintEvent(event);
  }

 public:
  // Background and foreground branch on the same isDark test and have to stay a pair, or the text
  // could lose its contrast. In the dark theme the box is the surface colour darkened or tinted by
  // 45% of the scrim.
  static QColor background() {
    const AppTheme& theme = Appearance::instance().theme();
    return theme.isDark() ? alphaBlend(withOpacity(theme.colors.scrim, 0.45), theme.colors.surface)
                          : theme.colors.inverseSurface;
  }
  static QColor foreground() {
    const AppTheme& theme = Appearance::instance().theme();
    return theme.isDark() ? theme.colors.onSurface : theme.colors.onInverseSurface;
  }
};

}  // namespace

DevDebugSheetContent::DevDebugSheetContent(DevDebugSettingsViewModel* viewModel, const QString& resolvedBaseUrl,
                                           std::function<void()> onBack, std::function<void()> onClearAllLocalData,
                                           QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel) {
  setObjectName(QStringLiteral("devDebugSheetContent"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(buildHeader(std::move(onBack)));

  m_list = new QScrollArea(this);
  m_list->setObjectName(QStringLiteral("devDebugSettingsList"));
  // The body follows the width of the viewport, which makes the texts wrap; sideways scrolling is
  // turned off to match.
  m_list->setWidgetResizable(true);
  m_list->setFrameShape(QFrame::NoFrame);
  m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* sections = new QWidget();
  sections->setObjectName(QStringLiteral("devDebugSettingsListBody"));
  auto* sectionColumn = new QVBoxLayout(sections);
  sectionColumn->setContentsMargins(20, 8, 20, 24);
  sectionColumn->setSpacing(22);
  sectionColumn->addWidget(buildNetworkSection(resolvedBaseUrl));
  sectionColumn->addWidget(buildConsoleLogSection());
  sectionColumn->addWidget(buildWebSocketLogSection());
  sectionColumn->addWidget(buildLocalDataSection(std::move(onClearAllLocalData)));
  sectionColumn->addWidget(buildAuthSection());
  // The stretch takes up spare height, so the sections keep together at the top of a tall window.
  sectionColumn->addStretch(1);
  m_list->setWidget(sections);
  // The list alone has a stretch factor, so the header and the footer with its save button stay in
  // place while the sections scroll.
  column->addWidget(m_list, 1);
  column->addWidget(buildFooter());

  followAppearance(this, [this] { restyle(); });
  // restyle and refresh use members that the build methods fill in, so both come after the last of
  // those.
  restyle();
  refresh();
}

QWidget* DevDebugSheetContent::buildHeader(std::function<void()> onBack) {
  auto* header = new V4Header(QStringLiteral("开发调试"), this);
  header->setObjectName(QStringLiteral("devDebugHeader"));
  auto* back = new V4IconButton(glyphs::arrowBack(), QStringLiteral("返回"), true);
  back->setObjectName(QStringLiteral("devDebugBackButton"));
  back->setOnPressed([onBack = std::move(onBack)] {
    if (onBack) onBack();
  });
  header->setLeading(back);
  return header;
}

// Creates a field together with its hidden error label and returns the label through the
// reference. Neither is put into a layout; the caller does that. The label's object name is the
// field's name plus "Error", as in "devDebugWebSocketPortFieldError".
QLineEdit* DevDebugSheetContent::buildField(QWidget* parent, const QString& objectName, QLabel*& error) {
  auto* field = new QLineEdit(parent);
  field->setObjectName(objectName);
  error = wrappedLabel(QString(), parent);
  error->setObjectName(objectName + QStringLiteral("Error"));
  error->hide();
  return field;
}

QWidget* DevDebugSheetContent::buildNetworkSection(const QString& resolvedBaseUrl) {
  auto* section = new DevDebugSection(QStringLiteral("BaseUrl"), this);
  section->setObjectName(QStringLiteral("devDebugNetworkSection"));
  auto* current = new DevDebugReadonlyLine(QStringLiteral("当前生效"), resolvedBaseUrl);
  current->setObjectName(QStringLiteral("devDebugResolvedBaseUrl"));
  section->addItem(current);

  auto* choices = new QWidget();
  auto* choiceColumn = new QVBoxLayout(choices);
  choiceColumn->setContentsMargins(0, 0, 0, 0);
  choiceColumn->setSpacing(8);
  const QList<ApiEnvironment> rows = ApiConfig::environments();
  for (int i = 0; i < rows.size(); ++i) {
    // The row is a copy that the click handler captures by value, because the local list is gone
    // when the handler runs.
    const ApiEnvironment row = rows[i];
    auto* choice = new DevDebugEnvironmentChoice(row.label, choices);
    choice->setObjectName(choiceKey(devDebugSelectionForBaseUrl(row.baseUrl), i, row.baseUrl));
    // refresh reads this property back to find out which selection the choice stands for.
    choice->setProperty("baseUrl", row.baseUrl);
    // The 443 is display text for a row without a port. The row passed to selectEnvironment still
    // has none.
    choice->setLines(row.baseUrl, row.webSocketPort ? QString::number(*row.webSocketPort) : QStringLiteral("443"));
    // The click just asks the view model for the environment. The mark moves when refresh sets the
    // checked states, because the choice does not check itself.
    connect(choice, &QAbstractButton::clicked, this, [this, row] {
      if (m_viewModel) m_viewModel->selectEnvironment(row);
    });
    choiceColumn->addWidget(choice);
    m_fixedChoices.append(choice);
  }
  // The custom choice is kept out of m_fixedChoices, since it has no fixed address for refresh to
  // compare; it is checked by the selection value instead.
  m_customChoice = new DevDebugEnvironmentChoice(QStringLiteral("自定义"), choices);
  m_customChoice->setObjectName(QStringLiteral("devDebugCustomBaseUrlChoice"));
  connect(m_customChoice, &QAbstractButton::clicked, this, [this] {
    if (m_viewModel) m_viewModel->selectCustom();
  });
  choiceColumn->addWidget(m_customChoice);
  section->addItem(choices);

  m_customEndpoint = new QWidget();
  m_customEndpoint->setObjectName(QStringLiteral("devDebugCustomEndpoint"));
  auto* endpoint = new QVBoxLayout(m_customEndpoint);
  endpoint->setContentsMargins(0, 4, 0, 0);
  endpoint->setSpacing(6);
  auto* baseUrlLabel = new QLabel(QStringLiteral("自定义 BaseUrl"), m_customEndpoint);
  m_customBaseUrlField =
      buildField(m_customEndpoint, QStringLiteral("devDebugCustomBaseUrlField"), m_customBaseUrlError);
  m_customBaseUrlField->setAccessibleName(QStringLiteral("自定义 BaseUrl"));
  m_customBaseUrlField->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoPredictiveText |
                                            Qt::ImhNoAutoUppercase);
  // textEdited is sent for typing but not for setText, so the text that refresh writes into the
  // field is not reported as a new edit.
  connect(m_customBaseUrlField, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (m_viewModel) m_viewModel->updateCustomBaseUrl(text);
  });
  auto* portLabel = new QLabel(QStringLiteral("WS 端口"), m_customEndpoint);
  m_webSocketPortField =
      buildField(m_customEndpoint, QStringLiteral("devDebugWebSocketPortField"), m_webSocketPortError);
  m_webSocketPortField->setAccessibleName(QStringLiteral("WS 端口"));
  // The hint shapes on-screen keyboards and does not filter the input. Other characters still
  // reach the view model as raw text, and refresh shows the error it reports.
  m_webSocketPortField->setInputMethodHints(Qt::ImhDigitsOnly);
  connect(m_webSocketPortField, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (m_viewModel) m_viewModel->updateCustomWebSocketPort(text);
  });
  // These labels are kept because their font and colour are set in restyle and have to be renewed
  // there.
  m_fieldLabels = {baseUrlLabel, portLabel};
  endpoint->addWidget(baseUrlLabel);
  endpoint->addWidget(m_customBaseUrlField);
  endpoint->addWidget(m_customBaseUrlError);
  endpoint->addSpacing(6);
  endpoint->addWidget(portLabel);
  endpoint->addWidget(m_webSocketPortField);
  endpoint->addWidget(m_webSocketPortError);
  // The line starts empty; refresh fills it and shows it when the view model can give an address
  // for the custom endpoint.
  m_pendingWebSocketUri = new DevDebugReadonlyLine(QStringLiteral("WS 地址"), QString(), m_customEndpoint);
  m_pendingWebSocketUri->setObjectName(QStringLiteral("devDebugPendingWebSocketUri"));
  endpoint->addSpacing(6);
  endpoint->addWidget(m_pendingWebSocketUri);
  // The label, field and error rows share one container, so refresh can show or hide the whole
  // custom endpoint with a single call.
  section->addItem(m_customEndpoint);

  auto* hint = wrappedLabel(QStringLiteral("保存后需重启 App 才会生效"), section);
  m_hints.append(hint);
  section->addItem(hint);
  return section;
}

QWidget* DevDebugSheetContent::buildConsoleLogSection() {
  auto* section = new DevDebugSection(QStringLiteral("控制台日志"), this);
  section->setObjectName(QStringLiteral("devDebugConsoleLogSection"));
  m_httpLog = new DevDebugSwitchRow(QStringLiteral("HTTP 网络请求回调打印"), std::nullopt, [this](bool on) {
    if (m_viewModel) m_viewModel->setHttpLogEnabled(on);
  });
  // The object name goes on the inner switch and not on the row, so a lookup by name finds the
  // control that can be clicked.
  m_httpLog->toggle()->setObjectName(QStringLiteral("devDebugHttpLogSwitch"));
  m_parsedLog = new DevDebugSwitchRow(QStringLiteral("解析结果双打印"),
                                      QStringLiteral("默认只打印原始数据；开启后 HTTP 和 WebSocket 会追加解析结果。"),
                                      [this](bool on) {
                                        if (m_viewModel) m_viewModel->setParsedLogEnabled(on);
                                      });
  m_parsedLog->toggle()->setObjectName(QStringLiteral("devDebugParsedLogSwitch"));
  m_chatSendLog = new DevDebugSwitchRow(QStringLiteral("ChatSendLog 打印"), std::nullopt, [this](bool on) {
    if (m_viewModel) m_viewModel->setChatSendLogEnabled(on);
  });
  m_chatSendLog->toggle()->setObjectName(QStringLiteral("devDebugChatSendLogSwitch"));
  section->addItem(m_httpLog);
  section->addItem(m_parsedLog);
  section->addItem(m_chatSendLog);
  return section;
}

QWidget* DevDebugSheetContent::buildWebSocketLogSection() {
  auto* section = new DevDebugSection(QStringLiteral("WebSocket 日志"), this);
  section->setObjectName(QStringLiteral("devDebugWebSocketLogSection"));
  auto* note = wrappedLabel(QStringLiteral("presence 实时事件可能持续刷屏，排查在线状态时再单独开启。"), section);
  m_hints.append(note);
  // This switch and the presence switch below are reported and stored separately; turning one on
  // does not touch the other.
  m_webSocketLog = new DevDebugSwitchRow(QStringLiteral("连接与收发消息打印"), std::nullopt, [this](bool on) {
    if (m_viewModel) m_viewModel->setWebSocketLogEnabled(on);
  });
  m_webSocketLog->toggle()->setObjectName(QStringLiteral("devDebugWebSocketLogSwitch"));
  m_presenceLog = new DevDebugSwitchRow(QStringLiteral("presence 实时事件打印"), std::nullopt, [this](bool on) {
    if (m_viewModel) m_viewModel->setWebSocketPresenceLogEnabled(on);
  });
  m_presenceLog->toggle()->setObjectName(QStringLiteral("devDebugWebSocketPresenceLogSwitch"));
  section->addItem(note);
  section->addItem(m_webSocketLog);
  section->addItem(m_presenceLog);
  return section;
}

QWidget* DevDebugSheetContent::buildLocalDataSection(std::function<void()> onClearAllLocalData) {
  auto* section = new DevDebugSection(QStringLiteral("本地数据"), this);
  section->setObjectName(QStringLiteral("devDebugLocalDataSection"));
  auto* text = wrappedLabel(QStringLiteral("清除登录、缓存、附件文件和临时文件，完成后会回到登录页。"), section);
  m_hints.append(text);
  m_clearButton = new QPushButton(QStringLiteral("清除所有本地数据"), section);
  m_clearButton->setObjectName(QStringLiteral("devDebugClearAllLocalDataButton"));
  m_clearButton->setProperty("tone", QStringLiteral("outlined"));
  m_clearButton->setCursor(Qt::PointingHandCursor);
  m_clearButton->setIconSize(QSize(18, 18));
  // The button just calls back. The confirmation and the reset itself are started by the sheet
  // that passed the callback in.
  connect(m_clearButton, &QPushButton::clicked, this, [onClear = std::move(onClearAllLocalData)] {
    if (onClear) onClear();
  });
  auto* buttonRow = new QHBoxLayout();
  buttonRow->setContentsMargins(0, 0, 0, 0);
  buttonRow->addWidget(m_clearButton);
  // The stretch keeps the button at its natural width on the left instead of filling the row.
  buttonRow->addStretch(1);
  // addItem takes a widget, so the row layout needs a plain widget to carry it.
  auto* buttonBox = new QWidget();
  buttonBox->setLayout(buttonRow);
  section->addItem(text);
  section->addItem(buttonBox);
  return section;
}

QWidget* DevDebugSheetContent::buildAuthSection() {
  auto* section = new DevDebugSection(QStringLiteral("当前登录成功数据"), this);
  section->setObjectName(QStringLiteral("devDebugAuthSection"));
  m_authData = new AuthDataBlock(kNoAuthData, section);
  m_authData->setObjectName(QStringLiteral("devDebugAuthData"));
  m_authData->setTextFormat(Qt::PlainText);
  m_authData->setWordWrap(true);
  m_authData->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  // The margins hold the text away from the rounded corners of the box that AuthDataBlock paints.
  m_authData->setContentsMargins(14, 12, 14, 12);
  section->addItem(m_authData);
  return section;
}

QWidget* DevDebugSheetContent::buildFooter() {
  m_footer = new QWidget(this);
  m_footer->setObjectName(QStringLiteral("devDebugFooter"));
  auto* column = new QVBoxLayout(m_footer);
  column->setContentsMargins(20, 12, 20, 16);
  column->setSpacing(10);
  m_message = wrappedLabel(QString(), m_footer);
  m_message->setObjectName(QStringLiteral("devDebugMessage"));
  m_message->setAlignment(Qt::AlignCenter);
  // The label stays hidden, and takes no space above the button, until the state carries a
  // message.
  m_message->hide();
  m_saveButton = new QPushButton(QStringLiteral("保存配置"), m_footer);
  m_saveButton->setObjectName(QStringLiteral("devDebugSaveButton"));
  m_saveButton->setProperty("tone", QStringLiteral("filled"));
  m_saveButton->setCursor(Qt::PointingHandCursor);
  m_saveButton->setMinimumHeight(48);
  // save returns a coroutine task and a click handler cannot wait for it, so it runs detached. Its
  // progress becomes visible through the view model's state and refresh.
  connect(m_saveButton, &QPushButton::clicked, this, [this] {
    if (m_viewModel) runDetached(m_viewModel->save(), QStringLiteral("Saving the developer settings failed"));
  });
  column->addWidget(m_message);
  column->addWidget(m_saveButton);
  return m_footer;
}

void DevDebugSheetContent::restyle() {
  const auto colors = V4ThemeColors::of(this);
  const auto& theme = Appearance::instance().theme();
  // The second selector reaches the viewport and the body widget inside it; both would otherwise
  // paint a background over the page surface.
  m_list->setStyleSheet(
      QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }\n"
                     "QScrollBar:vertical { background: transparent; width: 8px; margin: 4px 2px 4px 0px; }\n"
                     "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 32px; }\n"
                     "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }\n"
                     "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }\n")
          .arg(devDebugCssColor(withOpacity(colors.tertiaryText, 0.5))));
  for (QLabel* label : std::as_const(m_fieldLabels)) styleContentLabel(label, 13, QFont::Medium, colors.secondaryText);
  for (QLabel* hint : std::as_const(m_hints)) styleContentLabel(hint, 12, QFont::Normal, colors.tertiaryText);
  styleContentLabel(m_customBaseUrlError, 12, QFont::Normal, colors.danger);
  styleContentLabel(m_webSocketPortError, 12, QFont::Normal, colors.danger);

  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  // setPixelSize takes a whole number, so the scaled size is rounded rather than cut off.
  mono.setPixelSize(static_cast<int>(std::lround(kitTextPx(13))));
  m_authData->setFont(mono);
  m_authData->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }")
                                .arg(devDebugCssColor(AuthDataBlock::foreground())));

  const QColor clearForeground = theme.components.outlinedButton.foreground;
  // 36 by 36 pixels at a device pixel ratio of 2 give an icon of 18 by 18 logical units, which
  // matches the button's icon size. The painter works in logical units, hence the 18 in the
  // rectangles below.
  QPixmap icon(QSize(36, 36));
  icon.setDevicePixelRatio(2);
  icon.fill(Qt::transparent);
  {
    // The painter lives in its own block so that it has finished before the pixmap is handed to
    // the icon.
    QPainter painter(&icon);
    paintIconGlyph(painter, QRectF(0, 0, 18, 18), glyphs::cleaningServices(), clearForeground);
  }
  QIcon clearIcon;
  clearIcon.addPixmap(icon, QIcon::Normal);
  QPixmap disabled(icon.size());
  disabled.setDevicePixelRatio(2);
  disabled.fill(Qt::transparent);
  {
    QPainter painter(&disabled);
    paintIconGlyph(painter, QRectF(0, 0, 18, 18), glyphs::cleaningServices(), withOpacity(clearForeground, 0.38));
  }
  // With its own pixmap for the disabled state, the icon uses the theme colour at 38% opacity
  // instead of the greyed version Qt would generate.
  clearIcon.addPixmap(disabled, QIcon::Disabled);
  m_clearButton->setIcon(clearIcon);

  m_footer->setStyleSheet(
      QStringLiteral("#devDebugFooter { border-top: 1px solid %1; }").arg(devDebugCssColor(colors.hairline)));
  // A plain QWidget draws a style sheet border only with this attribute set. The selector names
  // the footer, so the label and the button inside do not get the line too.
  m_footer->setAttribute(Qt::WA_StyledBackground, true);
  // The colour of the message is picked in refresh, so a change of appearance has to pass through
  // it as well.
  refresh();
}

void DevDebugSheetContent::refresh() {
  // The pointer is checked here and in the handlers, so the page does nothing once there is no
  // view model.
  if (!m_viewModel) return;
  const DevDebugSettingsViewModel& vm = *m_viewModel;
  const DevDebugSettingsViewState& state = vm.state();
  // Saving and clearing lock the same controls, so neither the settings nor the endpoint can be
  // edited from here while one of them runs.
  const bool busy = state.saving || state.clearing;
  const bool custom = state.selection == DevDebugEnvironmentSelection::custom;

  for (DevDebugEnvironmentChoice* choice : std::as_const(m_fixedChoices)) {
    const QString baseUrl = choice->property("baseUrl").toString();
    // The comparison goes by selection and not by row, so two rows whose addresses map to the same
    // selection are both shown as checked.
    choice->setChecked(devDebugSelectionForBaseUrl(baseUrl) == state.selection);
    choice->setEnabled(!busy);
  }
  m_customChoice->setChecked(custom);
  m_customChoice->setEnabled(!busy);
  // The custom choice repeats what is typed in the fields, trimmed, and drops the line of a blank
  // field, which also changes its height.
  m_customChoice->setLines(nonBlank(state.customBaseUrl), nonBlank(state.customWebSocketPort));

  showIf(m_customEndpoint, custom);
  setTextIfDifferent(m_customBaseUrlField, state.customBaseUrl);
  setTextIfDifferent(m_webSocketPortField, state.customWebSocketPort);
  m_customBaseUrlField->setEnabled(!busy);
  m_webSocketPortField->setEnabled(!busy);
  const auto baseUrlError = vm.customBaseUrlError();
  // An absent error clears the text before the label is hidden, so no old wording is left behind.
  m_customBaseUrlError->setText(baseUrlError.value_or(QString()));
  showIf(m_customBaseUrlError, baseUrlError.has_value());
  const auto portError = vm.customWebSocketPortError();
  m_webSocketPortError->setText(portError.value_or(QString()));
  showIf(m_webSocketPortError, portError.has_value());
  // The pending address is asked for only with the custom endpoint selected; otherwise the line is
  // emptied and hidden.
  const auto pendingUri = custom ? vm.pendingWebSocketUri() : std::nullopt;
  m_pendingWebSocketUri->setValue(pendingUri.value_or(QString()));
  showIf(m_pendingWebSocketUri, pendingUri.has_value());

  const DevDebugSettings& settings = state.settings;
  // Pairs each switch row with its stored flag, so one loop sets value and enabled state. A new
  // log switch needs an entry here, or it would not follow the view model.
  const std::pair<DevDebugSwitchRow*, bool> switches[] = {
      {m_httpLog, settings.httpLogEnabled},
      {m_parsedLog, settings.parsedLogEnabled},
      {m_chatSendLog, settings.chatSendLogEnabled},
      {m_webSocketLog, settings.webSocketLogEnabled},
      {m_presenceLog, settings.webSocketPresenceLogEnabled},
  };
  for (const auto& [row, on] : switches) {
    // setValue changes the switch without sending clicked, so this does not call the view model's
    // setters again.
    row->setValue(on);
    row->toggle()->setEnabled(!busy);
  }

  m_clearButton->setText(state.clearing ? QStringLiteral("清除中...") : QStringLiteral("清除所有本地数据"));
  m_clearButton->setEnabled(!busy);

  const auto colors = V4ThemeColors::of(this);
  if (state.message) {
    // The message carries no separate kind, so its wording decides the colour: text containing
    // "失败" is shown in the danger colour and anything else in the success colour. Rewording a
    // failure message without that word would turn it into the success colour.
    const bool failed = state.message->contains(QStringLiteral("失败"));
    m_message->setText(*state.message);
    styleContentLabel(m_message, 13, QFont::Medium, failed ? colors.danger : colors.success);
  }
  // Without a message the old text stays in the hidden label and is replaced before the label is
  // shown again.
  showIf(m_message, state.message.has_value());
  m_saveButton->setText(state.saving ? QStringLiteral("保存中...") : QStringLiteral("保存配置"));
  // The save button follows canSave and not the busy flag above, so the view model alone decides
  // when saving is possible.
  m_saveButton->setEnabled(vm.canSave());
}

}  // namespace tovan
