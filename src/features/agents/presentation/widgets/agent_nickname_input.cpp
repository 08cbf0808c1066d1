/*
 * Builds a captioned line edit with an error text and a length counter beneath it, and colours
 * them by whether an error is showing. The error label's hidden flag is the single record of that
 * state: setErrorText() changes it, then restyle() reads it back to pick the colours. The counter
 * follows the edit's own textChanged signal, so owners deal only with the line edit and the error
 * text.
 */
#include "features/agents/presentation/widgets/agent_nickname_input.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "shared/widgets/kit_style.h"
#include "shared/widgets/style_sheet_color.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {

AgentNicknameInput::AgentNicknameInput(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  m_label = new QLabel(QStringLiteral("智能体昵称"), this);
  m_edit = new QLineEdit(this);
  m_edit->setObjectName(QStringLiteral("agentNicknameLineEdit"));
  m_edit->setAccessibleName(QStringLiteral("智能体昵称"));
  m_edit->setPlaceholderText(QStringLiteral("例如：编程助手、DM 自动回复"));
  m_edit->setMaxLength(kMaxLength);
  m_edit->setMinimumHeight(44);
  m_error = new QLabel(this);
  m_error->setObjectName(QStringLiteral("agentNicknameError"));
  m_error->setWordWrap(true);
  m_error->hide();
  m_counter = new QLabel(this);
  m_counter->setObjectName(QStringLiteral("agentNicknameCounter"));
  m_counter->setAlignment(Qt::AlignRight | Qt::AlignTop);
  auto* below = new QHBoxLayout;
  below->setContentsMargins(12, 0, 4, 0);
  below->addWidget(m_error, 1);
  // The error takes the spare width, so the counter keeps to the right edge even while the error
  // is hidden.
  below->addStretch(0);
  below->addWidget(m_counter, 0, Qt::AlignTop);
  column->addWidget(m_label);
  column->addWidget(m_edit);
  column->addLayout(below);
  // textChanged also fires for setText, so the count follows text set by code as well as typed
  // text.
  connect(m_edit, &QLineEdit::textChanged, this, [this] { updateCounter(); });
  updateCounter();
  restyle();
  followAppearance(this, [this] { restyle(); });
}

// Skips the restyle when both text and visibility already match. Setting the same error twice does
// nothing the second time, which suits callers that resend it on every model change.
void AgentNicknameInput::setErrorText(const QString& text) {
  // isHidden() reports the label's own flag. isVisible() would be false as long as the window is
  // not shown and would misjudge an error set before then.
  if (m_error->text() == text && m_error->isHidden() == text.isEmpty()) return;
  m_error->setText(text);
  m_error->setVisible(!text.isEmpty());
  restyle();
}

QString AgentNicknameInput::errorText() const { return m_error->isHidden() ? QString() : m_error->text(); }

void AgentNicknameInput::updateCounter() {
  // Counts UTF-16 units, as the maximum length does: three Chinese characters give "3/40", an
  // emoji outside the basic plane adds 2.
  m_counter->setText(QString::number(m_edit->text().size()) + QLatin1Char('/') + QString::number(kMaxLength));
}

void AgentNicknameInput::restyle() {
  const V4ThemeColors colors = V4ThemeColors::of(this);
  const bool error = !m_error->isHidden();
  m_label->setFont(kitFont(13, QFont::Medium));
  m_label->setStyleSheet(QStringLiteral("color:%1;background:transparent;")
                             .arg(styleSheetColor(error ? colors.danger : colors.secondaryText)));
  m_edit->setFont(kitFont(15));
  const QColor border = error ? colors.danger : colors.border;
  // With an error, both borders turn to the danger colour, so focusing the field does not hide the
  // error state.
  const QColor focus = error ? colors.danger : colors.accent;
  // The numbers name arguments, not positions: %5 is the selection colour although it stands
  // before %4, the focus border.
  m_edit->setStyleSheet(QStringLiteral("QLineEdit{background:%1;border:1px solid %2;border-radius:10px;padding:0 12px;"
                                       "color:%3;selection-background-color:%5;}"
                                       "QLineEdit:focus{border:2px solid %4;}")
                            .arg(styleSheetColor(colors.surface), styleSheetColor(border),
                                 styleSheetColor(colors.primaryText), styleSheetColor(focus),
                                 styleSheetColor(colors.accentSoft)));
  setKeptPaletteColor(m_edit, QPalette::PlaceholderText, colors.tertiaryText);
  m_error->setFont(kitFont(12));
  m_error->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(styleSheetColor(colors.danger)));
  m_counter->setFont(kitFont(12));
  m_counter->setStyleSheet(
      QStringLiteral("color:%1;background:transparent;").arg(styleSheetColor(colors.tertiaryText)));
}

}  // namespace tovan
