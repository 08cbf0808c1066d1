/*
 * Draws an agent's questions by hand and collects the answers in a draft; real child widgets exist
 * just for the free-text questions. Size hints, painting, hit tests and field placement all go
 * through layoutFor, so they agree as long as fonts and insets match between measuring and
 * drawing. Chip clicks and text edits both end in the draft, and submit passes a copy of the
 * answers to the handler in a detached coroutine. While that runs, m_submitting locks input, and
 * finishSubmit lifts the lock after success and failure alike.
 */
#include "features/chat/presentation/agent_cards/guided_question_card.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <cmath>

#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "core/theme/appearance.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {

namespace {

constexpr int kQuestionPadding = 12;
constexpr int kQuestionChipGap = 8;

// Measures wrapped text in a box of practically unlimited height. The width is kept at 1 or more,
// so a very narrow card still gives a usable rectangle. The font must be the one paintEvent draws
// with, or text would overrun its slot.
double questionTextHeight(const QString& text, double px, double width) {
  const QFontMetricsF metrics(kitFont(px));
  return std::ceil(metrics.boundingRect(QRectF(0, 0, std::max(1.0, width), 1e6), Qt::TextWordWrap, text).height());
}

// Falls back to the accent colour when the theme defines no valid primary.
QColor questionThemePrimary() {
  const AppColorScheme& scheme = Appearance::instance().theme().colors;
  return scheme.primary.isValid() ? scheme.primary : V4ThemeColors::of().accent;
}

// Falls back twice: container, then primary, then the accent.
QColor questionThemePrimaryContainer() {
  const AppColorScheme& scheme = Appearance::instance().theme().colors;
  return scheme.primaryContainer.isValid() ? scheme.primaryContainer : questionThemePrimary();
}

// Grows with the text from one line to three, after which the field scrolls. With a line spacing
// of 20, one line gives 20 + 22 = 42 px, and three or more give 82.
int questionFieldHeight(const QPlainTextEdit* field) {
  const QFontMetricsF metrics(field->font());
  const int lines = std::clamp(field->document()->lineCount(), 1, 3);
  return int(std::ceil(lines * metrics.lineSpacing())) + 20 + 2;
}

}  // namespace

// m_draft is built from m_snapshot, which works because the header declares m_snapshot first and
// members are initialised in that order.
GuidedQuestionCard::GuidedQuestionCard(GuidedQuestionSnapshot snapshot, SubmitHandler onSubmit, QWidget* parent)
    : QWidget(parent), m_snapshot(std::move(snapshot)), m_onSubmit(std::move(onSubmit)), m_draft(m_snapshot) {
  setObjectName(QStringLiteral("guided-question-card"));
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Layouts ask for heightForWidth when the policy carries this flag; the height depends on how
  // texts and chips wrap.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  resetDraft();
}

GuidedQuestionCard::~GuidedQuestionCard() = default;

// Starts over with an empty draft and new fields. m_submitting is left alone, so a send in flight
// still ends through finishSubmit.
void GuidedQuestionCard::resetDraft() {
  // deleteLater keeps a field alive until the event loop runs, so a reset reached from one of its
  // own signals does not destroy it while it is emitting.
  for (QPlainTextEdit* field : std::as_const(m_fields)) field->deleteLater();
  m_fields.clear();
  m_draft = GuidedQuestionAnswerDraft(m_snapshot);
  const V4ThemeColors colors = V4ThemeColors::of(this);
  for (int i = 0; i < m_snapshot.questions.size(); ++i) {
    const GuidedQuestionItem& item = m_snapshot.questions[i];
    // Questions with options are answered by chips. A repeated question text reuses the first
    // field, since both the fields and the draft are keyed by that text.
    if (!item.options.isEmpty() || m_fields.contains(item.question)) continue;
    auto* field = new QPlainTextEdit(this);
    field->setObjectName(QStringLiteral("guided-question-field-%1").arg(i));
    field->setPlaceholderText(QStringLiteral("输入回答"));
    field->setFont(kitFont(14));
    // Tab moves on to the next widget instead of typing a tab character into the answer.
    field->setTabChangesFocus(true);
    field->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    field->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    field->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: 1px solid %3;"
                                        " border-radius: 8px; padding: 4px 6px; }"
                                        "QPlainTextEdit:focus { border: 1px solid %4; }")
                             .arg(colors.alternatePanel.name(QColor::HexArgb), colors.primaryText.name(QColor::HexArgb),
                                  colors.border.name(QColor::HexArgb), colors.accent.name(QColor::HexArgb)));
    const QString question = item.question;
    connect(field, &QPlainTextEdit::textChanged, this, [this, field, question] {
      // The draft is frozen once the snapshot takes no answer or a send is running, even if the
      // text is changed from code.
      if (m_snapshot.canAnswer() && !m_submitting) {
        m_draft.selectOption(question, field->toPlainText());
      }
      // Most keystrokes leave the line count alone; a new layout and contentChanged are needed
      // just when the field gains or loses a line between one and three.
      if (field->height() != questionFieldHeight(field)) {
        updateGeometry();
        placeFields();
        Q_EMIT contentChanged();
      }
      update();
    });
    m_fields.insert(item.question, field);
    field->show();
  }
  refresh();
}

void GuidedQuestionCard::setSnapshot(GuidedQuestionSnapshot snapshot) {
  if (snapshot == m_snapshot) return;
  // A refreshed snapshot of the same task in the same state must not wipe what the user has typed
  // or chosen. A new status, such as from pending to completed, does start over.
  const bool keep = snapshot.taskId == m_snapshot.taskId && snapshot.status == m_snapshot.status;
  m_snapshot = std::move(snapshot);
  if (keep) {
    refresh();
  } else {
    resetDraft();
  }
  Q_EMIT contentChanged();
}

bool GuidedQuestionCard::canSubmit() const { return m_snapshot.canAnswer() && m_draft.isComplete() && !m_submitting; }

// Decides whether fields are enabled and chip clicks are looked at. The status is compared trimmed
// and in lower case, so " Completed " locks the card too. choose and canSubmit test canAnswer
// separately.
bool GuidedQuestionCard::questionsEnabled() const {
  const QString status = m_snapshot.status.trimmed().toLower();
  return !m_snapshot.isAnswered() && status != QLatin1String("completed") && status != QLatin1String("failed") &&
         !m_submitting;
}

QString GuidedQuestionCard::buttonLabel() const {
  if (m_submitting) return QStringLiteral("提交中");
  return m_snapshot.canAnswer() ? QStringLiteral("提交回答") : QStringLiteral("已回答");
}

QString GuidedQuestionCard::headerText() const {
  return m_snapshot.question.trimmed().isEmpty() ? QStringLiteral("智能体需要确认") : m_snapshot.question;
}

// Lays the card out from top to bottom with y as the running edge, in widget coordinates. Nothing
// is cached: each caller gets a fresh result from the snapshot, the fields' contents and the
// width.
GuidedQuestionCard::Geometry GuidedQuestionCard::layoutFor(int width) const {
  Geometry g;
  const double inner = std::max(1, width - 2 * kQuestionPadding);
  double y = kQuestionPadding;
  // The 26 px are the 18 px icon plus an 8 px gap; the minimum of 18 keeps the first question
  // clear of the icon when the title is a single short line.
  const double titleHeight = std::max(18.0, questionTextHeight(headerText(), 14, inner - 26));
  g.title = QRectF(kQuestionPadding + 26, y, inner - 26, titleHeight);
  y += titleHeight;
  for (const GuidedQuestionItem& item : m_snapshot.questions) {
    QuestionGeometry q;
    y += 12;
    // A blank header takes no space and leaves q.header null, which paintEvent uses to skip it.
    if (!item.header.trimmed().isEmpty()) {
      const double h = questionTextHeight(item.header, 12, inner);
      q.header = QRectF(kQuestionPadding, y, inner, h);
      y += h + 5;
    }
    const double qh = questionTextHeight(item.question, 13, inner);
    q.question = QRectF(kQuestionPadding, y, inner, qh);
    y += qh + 8;
    if (item.options.isEmpty()) {
      const QPlainTextEdit* field = m_fields.value(item.question);
      // A question without a field in m_fields still reserves 40 px, so the rest of the layout
      // holds.
      const int h = field ? questionFieldHeight(field) : 40;
      q.field = QRect(kQuestionPadding, int(y), int(inner), h);
      y += h;
    } else {
      const QFontMetricsF label(kitFont(13));
      const QFontMetricsF small(kitFont(11));
      double x = kQuestionPadding;
      double rowTop = y;
      double rowHeight = 0;
      for (const GuidedQuestionOption& option : item.options) {
        double w = std::ceil(label.horizontalAdvance(option.label));
        double h = std::ceil(label.height());
        if (!option.description.trimmed().isEmpty()) {
          w = std::max(w, std::ceil(small.horizontalAdvance(option.description)));
          h += 2 + std::ceil(small.height());
        }
        // The 22 px cover the 10 px insets and the border that paintEvent takes off on both sides.
        // A longer label is capped at the row width and elided when drawn.
        w = std::min(inner, w + 20 + 2);
        h = std::max(36.0, h + 16 + 2);
        // Starts a new row when the chip would cross the right edge. On a 360 px card the edge is
        // at 12 + 336 = 348: chips of 150, 150 and 100 start at 12, 170 and 328, and since 328 +
        // 100 = 428 the third moves down to x = 12.
        if (x > kQuestionPadding && x + w > kQuestionPadding + inner) {
          x = kQuestionPadding;
          rowTop += rowHeight + kQuestionChipGap;
          rowHeight = 0;
        }
        q.chips.append(QRect(int(x), int(rowTop), int(w), int(h)));
        x += w + kQuestionChipGap;
        // Chips with a description are taller, so the next row starts below the tallest chip of
        // this one.
        rowHeight = std::max(rowHeight, h);
      }
      y = rowTop + rowHeight;
    }
    g.questions.append(q);
  }
  y += 12;
  g.submit = QRect(kQuestionPadding, int(y), int(inner), 40);
  y += 40;
  g.height = int(std::ceil(y + kQuestionPadding));
  return g;
}

// Measures at most kMaxWidth: an offer of 500 px gets the height of a 360 px card.
int GuidedQuestionCard::heightForWidth(int width) const { return layoutFor(std::min(width, kMaxWidth)).height; }

QSize GuidedQuestionCard::sizeHint() const { return {kMaxWidth, heightForWidth(kMaxWidth)}; }

// Indices out of range give an empty rectangle, which contains no point.
QRect GuidedQuestionCard::chipRect(int question, int option) const {
  const Geometry g = layoutFor(width());
  if (question < 0 || question >= g.questions.size()) return {};
  const QList<QRect>& chips = g.questions[question].chips;
  return option >= 0 && option < chips.size() ? chips[option] : QRect();
}

QRect GuidedQuestionCard::submitRect() const { return layoutFor(width()).submit; }

QPlainTextEdit* GuidedQuestionCard::textField(int question) const {
  if (question < 0 || question >= m_snapshot.questions.size()) return nullptr;
  const GuidedQuestionItem& item = m_snapshot.questions[question];
  return item.options.isEmpty() ? m_fields.value(item.question) : nullptr;
}

void GuidedQuestionCard::placeFields() {
  const Geometry g = layoutFor(width());
  for (int i = 0; i < m_snapshot.questions.size() && i < g.questions.size(); ++i) {
    if (QPlainTextEdit* field = textField(i)) field->setGeometry(g.questions[i].field);
  }
}

// Run after a change to the snapshot or m_submitting: field enablement, size hint, field positions
// and painting all depend on them.
void GuidedQuestionCard::refresh() {
  const bool enabled = questionsEnabled();
  for (QPlainTextEdit* field : std::as_const(m_fields)) field->setEnabled(enabled);
  updateGeometry();
  placeFields();
  update();
}

void GuidedQuestionCard::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeFields();
}

// Clicks on chips end here. A label outside multi-select goes through selectOption, the same call
// that typed text uses; an ignored call leaves the draft as it was.
void GuidedQuestionCard::choose(int question, const QString& label) {
  if (!m_snapshot.canAnswer() || m_submitting) return;
  if (question < 0 || question >= m_snapshot.questions.size()) return;
  const GuidedQuestionItem& item = m_snapshot.questions[question];
  if (item.multiSelect) {
    m_draft.toggleOption(item.question, label);
  } else {
    m_draft.selectOption(item.question, label);
  }
  update();
}

void GuidedQuestionCard::typeAnswer(int question, const QString& text) {
  // Writes to the field rather than the draft: setPlainText fires textChanged, and that handler
  // stores the answer and adjusts the height.
  if (QPlainTextEdit* field = textField(question)) field->setPlainText(text);
}

void GuidedQuestionCard::submit() {
  if (!canSubmit()) return;
  // Set before the coroutine starts, so a second click fails in canSubmit and the fields are
  // disabled at once. The submission is built from the draft here, so later changes to the draft
  // do not reach it.
  m_submitting = true;
  refresh();
  runDetached(runSubmit(GuidedQuestionSubmission::fromDraft(m_draft)), QStringLiteral("guided question answer"));
}

QCoro::Task<void> GuidedQuestionCard::runSubmit(GuidedQuestionSubmission submission) {
  AwaitGuard guard(this);
  // The copy keeps the callable and its captures alive through the await, even if the card and
  // m_onSubmit are destroyed meanwhile.
  const SubmitHandler handler = m_onSubmit;
  std::exception_ptr failure;
  try {
    if (handler) co_await handler(std::move(submission));
  } catch (...) {
    failure = std::current_exception();
  }
  if (guard) guard->finishSubmit();
  // The card does not catch the handler's failure: it goes on to the caller (logged by the detached runner).
  if (failure) std::rethrow_exception(failure);
}

// Runs after success as well: until setSnapshot brings an answered state, the button offers to
// submit again with the draft intact.
void GuidedQuestionCard::finishSubmit() {
  m_submitting = false;
  refresh();
}

void GuidedQuestionCard::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  const QPoint point = event->position().toPoint();
  const Geometry g = layoutFor(width());
  // The button comes before the questionsEnabled test because submit has its own check; a click on
  // it while locked simply does nothing.
  if (g.submit.contains(point)) {
    submit();
    return;
  }
  if (!questionsEnabled()) return;
  for (int i = 0; i < g.questions.size() && i < m_snapshot.questions.size(); ++i) {
    const QList<QRect>& chips = g.questions[i].chips;
    for (int j = 0; j < chips.size() && j < m_snapshot.questions[i].options.size(); ++j) {
      if (chips[j].contains(point)) {
        choose(i, m_snapshot.questions[i].options[j].label);
        return;
      }
    }
  }
}

void GuidedQuestionCard::paintEvent(QPaintEvent*) {
  const V4ThemeColors colors = V4ThemeColors::of(this);
  const Geometry g = layoutFor(width());
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setPen(QPen(colors.border, 1));
  painter.setBrush(colors.panel);
  // The half-pixel inset centres the 1 px border on pixels, so it stays sharp and inside the
  // widget.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);

  // Question-mark icon.
  const QRectF icon(kQuestionPadding, kQuestionPadding, 18, 18);
  const QColor primary = questionThemePrimary();
  painter.setPen(QPen(primary, 1.6));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(icon.adjusted(1, 1, -1, -1));
  painter.setFont(kitFont(12, QFont::DemiBold));
  painter.setPen(primary);
  painter.drawText(icon, Qt::AlignCenter, QStringLiteral("?"));

  painter.setFont(kitFont(14));
  painter.setPen(colors.primaryText);
  painter.drawText(g.title, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, headerText());

  for (int i = 0; i < g.questions.size() && i < m_snapshot.questions.size(); ++i) {
    const GuidedQuestionItem& item = m_snapshot.questions[i];
    const QuestionGeometry& q = g.questions[i];
    if (!q.header.isNull()) {
      painter.setFont(kitFont(12));
      painter.setPen(colors.secondaryText);
      painter.drawText(q.header, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, item.header);
    }
    painter.setFont(kitFont(13));
    painter.setPen(colors.primaryText);
    painter.drawText(q.question, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, item.question);
    // Selection is matched by label text, so two options with the same label in one question light
    // up together.
    const QStringList chosen = m_draft.selection(item.question);
    for (int j = 0; j < q.chips.size() && j < item.options.size(); ++j) {
      const GuidedQuestionOption& option = item.options[j];
      const bool selected = chosen.contains(option.label);
      const QRectF chip = QRectF(q.chips[j]).adjusted(0.5, 0.5, -0.5, -0.5);
      painter.setPen(QPen(selected ? primary : colors.border, 1));
      painter.setBrush(selected ? withOpacity(questionThemePrimaryContainer(), 0.42) : colors.alternatePanel);
      painter.drawRoundedRect(chip, 8, 8);
      const QRectF inner = chip.adjusted(10, 8, -10, -8);
      painter.setFont(kitFont(13));
      painter.setPen(selected ? primary : colors.primaryText);
      const QFontMetricsF metrics(painter.font());
      const double labelHeight = std::ceil(metrics.height());
      // A lone label is centred vertically in the chip; with a description the label moves to the
      // top and the description sits 2 px below, the gap layoutFor added to the height.
      if (option.description.trimmed().isEmpty()) {
        painter.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(option.label, Qt::ElideRight, inner.width()));
      } else {
        painter.drawText(QRectF(inner.left(), inner.top(), inner.width(), labelHeight), Qt::AlignLeft | Qt::AlignTop,
                         metrics.elidedText(option.label, Qt::ElideRight, inner.width()));
        painter.setFont(kitFont(11));
        painter.setPen(colors.secondaryText);
        const QFontMetricsF small(painter.font());
        painter.drawText(QRectF(inner.left(), inner.top() + labelHeight + 2, inner.width(), small.height()),
                         Qt::AlignLeft | Qt::AlignTop,
                         small.elidedText(option.description, Qt::ElideRight, inner.width()));
      }
    }
  }

  // The button takes the accent colour just while a click would really send, so an incomplete
  // draft shows it muted with the label "提交回答".
  const bool enabled = canSubmit();
  painter.setPen(Qt::NoPen);
  painter.setBrush(enabled ? colors.accent : colors.alternatePanel);
  painter.drawRoundedRect(QRectF(g.submit), 8, 8);
  painter.setFont(kitFont(14, QFont::Medium));
  painter.setPen(enabled ? colors.onAccent : colors.tertiaryText);
  painter.drawText(QRectF(g.submit), Qt::AlignCenter, buttonLabel());
}

}  // namespace tovan
