/*
 * Shows an agent's description, either as an editable field with a save button or as selectable
 * text. The view model holds the state: edits and the save click go to it, and its changed signal
 * brings handleChange to copy the state back into the widgets. The choice between the two layouts
 * is made once, in the constructor. A successful save is reported through the callback at most
 * once per page.
 */
#include "features/agents/presentation/pages/agent_description_page.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/async/detached.h"
#include "features/agents/presentation/providers/agent_description_view_model.h"
#include "features/agents/presentation/widgets/agent_permission_controls.h"
#include "features/agents/presentation/widgets/character_limited_text_edit.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/nearest_navigator.h"
#include "shared/widgets/style_sheet_color.h"
#include "shared/widgets/v4_header.h"
#include "shared/widgets/v4_icon_button.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {

AgentDescriptionPage::AgentDescriptionPage(AgentDescriptionViewModel* viewModel, std::function<void(QString)> onSaved,
                                           QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel), m_onSaved(std::move(onSaved)) {
  setObjectName(QStringLiteral("agentDescriptionPage"));
  // Reparenting ties the view model's lifetime to the page, which deletes it along with its other
  // children.
  if (m_viewModel) m_viewModel->setParent(this);
  auto* header = new V4Header(QStringLiteral("Agent简介"), this);
  auto* back = new V4IconButton(glyphs::arrowBack(), QStringLiteral("返回"), true);
  back->setObjectName(QStringLiteral("agentDescriptionBack"));
  back->setOnPressed([this] { leave(); });
  header->setLeading(back);

  auto* scroll = new QScrollArea(this);
  // The content follows the viewport's width, which lets the labels wrap while the horizontal
  // scroll bar is off.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
  scroll->viewport()->setAutoFillBackground(false);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(20, 12, 20, 24);
  column->setSpacing(0);

  // Read once: if canEdit changes later, the widgets built here stay as they are.
  const bool canEdit = m_viewModel && m_viewModel->state().canEdit;
  if (canEdit) {
    const auto& state = m_viewModel->state();
    m_field =
        new CharacterLimitedTextEdit(int(qBound<qint64>(qint64(0), state.maxLength, qint64(1000000))), 6, 10, content);
    m_field->setObjectName(QStringLiteral("agentDescriptionField"));
    m_field->setPlaceholderText(kHint);
    m_field->setText(state.draft);
    // Connected after the draft is set, so the initial fill cannot come back as an edit.
    connect(m_field, &CharacterLimitedTextEdit::textEdited, this, [this](const QString& text) {
      if (m_viewModel) m_viewModel->updateDraft(text);
    });
    column->addWidget(m_field);
  } else {
    const QString description = m_viewModel ? m_viewModel->state().description : QString();
    const bool empty = description.trimmed().isEmpty();
    m_readOnlyText = new QLabel(empty ? kEmptyDescription : description, content);
    m_readOnlyText->setObjectName(QStringLiteral("agentDescriptionText"));
    m_readOnlyText->setWordWrap(true);
    m_readOnlyText->setTextFormat(Qt::PlainText);
    m_readOnlyText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Captures the label and the flag by value, because followAppearance receives this function
    // too and may run it after the constructor's locals are gone.
    auto restyle = [label = m_readOnlyText, empty] {
      const V4ThemeColors colors = V4ThemeColors::of(label);
      label->setFont(kitFont(15));
      // Line height 1.5 of the body size.
      label->setStyleSheet(QStringLiteral("color:%1;background:transparent;")
                               .arg(styleSheetColor(empty ? colors.tertiaryText : colors.primaryText)));
    };
    restyle();
    followAppearance(m_readOnlyText, restyle);
    // Qt style sheets have no line height for a label, so the text is wrapped in rich text that
    // sets it. Escaping comes first: it makes markup in the description show literally, and done
    // after the newline replacement it would also escape the inserted breaks.
    if (!empty) {
      m_readOnlyText->setTextFormat(Qt::RichText);
      m_readOnlyText->setText(QStringLiteral("<div style=\"line-height:150%;\">") +
                              description.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")) +
                              QStringLiteral("</div>"));
    }
    column->addWidget(m_readOnlyText);
  }

  m_error = new QLabel(content);
  m_error->setObjectName(QStringLiteral("agentDescriptionError"));
  m_error->setWordWrap(true);
  auto styleError = [label = m_error] {
    label->setFont(kitFont(13));
    label->setStyleSheet(
        QStringLiteral("color:%1;background:transparent;").arg(styleSheetColor(V4ThemeColors::of(label).danger)));
  };
  styleError();
  followAppearance(m_error, styleError);
  m_error->hide();
  column->addSpacing(12);
  column->addWidget(m_error);

  if (canEdit) {
    column->addSpacing(20);
    m_save = new AgentFilledActionButton(IconGlyph{QStringLiteral("assets/images/icons/save.svg")},
                                         QStringLiteral("保存"), QStringLiteral("保存中..."), content);
    m_save->setObjectName(QStringLiteral("agentDescriptionSave"));
    connect(m_save, &QAbstractButton::clicked, this, [this] {
      // A click handler cannot await the task, so it is run detached; the progress and outcome
      // reach the page as view model state.
      if (m_viewModel) runDetached(m_viewModel->save(), QStringLiteral("agent description save"));
    });
    column->addWidget(m_save);
  }
  column->addStretch(1);
  scroll->setWidget(content);
  // Must follow setWidget, which turns this property on; otherwise the content would cover the
  // background the page paints.
  content->setAutoFillBackground(false);

  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  page->addWidget(header);
  page->addWidget(scroll, 1);
  if (m_viewModel) connect(m_viewModel, &AgentDescriptionViewModel::changed, this, [this] { handleChange(); });
  // The first call fills in the error line and the button state without waiting for a change. If
  // the state is already saved, the callback runs during construction.
  handleChange();
  if (m_field) setFocusProxy(m_field->editor());
}

AgentDescriptionPage::~AgentDescriptionPage() {
  // The view model is a child and outlives this class's own members, as the base class destroys
  // children later. Disconnecting here keeps a late change from calling into a partly destroyed
  // page.
  if (m_viewModel) m_viewModel->disconnect(this);
}

void AgentDescriptionPage::handleChange() {
  if (!m_viewModel) return;
  const AgentDescriptionState& state = m_viewModel->state();
  if (m_field) {
    // Typed text returns here as an equal draft. Skipping it avoids resetting the field while the
    // user is editing.
    if (m_field->text() != state.draft) m_field->setText(state.draft);
    m_field->setErrorText(state.isOverLimit() ? AgentDescriptionViewModel::overLimitLine(state.maxLength) : QString());
  }
  m_error->setText(state.errorMessage.value_or(QString()));
  m_error->setVisible(state.errorMessage.has_value());
  if (m_save) {
    m_save->setBusy(state.saving);
    m_save->setEnabled(state.canSave());
  }
  if (state.saved && !m_toldSaved) {
    // Set before the callback, so a further change triggered from inside it does not report the
    // save again.
    m_toldSaved = true;
    if (m_onSaved) m_onSaved(state.description);
  }
}

void AgentDescriptionPage::leave() {
  // Pops only while this page is on top, so a repeated back press or Escape cannot remove a
  // different page.
  if (Navigator* navigator = nearestNavigator(this); navigator && navigator->currentPage() == this) navigator->pop();
}

void AgentDescriptionPage::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    leave();
    return;
  }
  // Other keys keep the default handling, which lets them propagate to the parent.
  QWidget::keyPressEvent(event);
}

void AgentDescriptionPage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The colour is looked up on each paint, so a repaint after a theme change uses the new one.
  painter.fillRect(rect(), V4ThemeColors::of(this).pageBackground);
}

}  // namespace tovan
