/*
 * Builds the sign-in screen: an animated backdrop, and over it a scrolled column with the brand
 * header and a form card that works in a code mode and a password mode. User edits go from the
 * fields to the view model; its changed signal runs refresh(), which writes the model's state back
 * into the widgets. Sending a code and signing in are coroutines that wait on the same model and
 * report through toasts and the form message. The painted helper classes keep finished pictures or
 * laid-out text, because the moving bands make them repaint often.
 */
#include "features/auth/presentation/auth_screen.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStaticText>
#include <QSvgRenderer>
#include <QVBoxLayout>
#include <cmath>

#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "core/memory/mapped_file_pages.h"
#include "core/network/api_exception.h"
#include "core/theme/appearance.h"
#include "core/theme/fixed_colors.h"
#include "features/auth/domain/auth_controller.h"
#include "features/auth/domain/auth_entry_view_model.h"
#include "features/auth/presentation/auth_flow_background.h"
#include "features/auth/presentation/privacy_policy_page.h"
#include "features/invitations/domain/invitation_registration_view_model.h"
#include "features/invitations/presentation/widgets/invitation_code_field.h"
#include "shared/widgets/app_toast.h"
#include "shared/widgets/frame_scheduler.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/navigator.h"
#include "shared/widgets/nearest_navigator.h"
#include "shared/widgets/soft_shadow.h"
#include "shared/widgets/style_sheet_color.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

// The brand mark is the application icon, drawn from its vector source so it stays sharp at any pixel ratio.
const QString kBrandIcon = QStringLiteral(":/assets/images/app_icon/app_icon.svg");

// The transparent background lets the card's painted colour show behind the text.
QString labelStyle(const QColor& color) {
  return QStringLiteral("QLabel { color: %1; background: transparent; }").arg(styleSheetColor(color));
}

// A field ends up 48 px high: 46 px of content plus a 1 px border above and below. That is the
// fixed height of the send-code button beside it, so the two line up; change them together.
QString inputStyle(const V4ThemeColors& colors) {
  return QStringLiteral(
             "QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 12px; padding: 0 12px;"
             " min-height: 46px; selection-background-color: %4; }"
             "QLineEdit:focus { border: 1px solid %4; }"
             "QLineEdit:disabled { color: %5; }")
      .arg(styleSheetColor(colors.panel), styleSheetColor(colors.primaryText), styleSheetColor(colors.border),
           styleSheetColor(colors.accent), styleSheetColor(colors.tertiaryText));
}

// The card behind the form: glass colour, 18 px corners, a border.
class AuthCard : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent* event) override {
    const V4ThemeColors colors = V4ThemeColors::of(this);
    // Opaque: the backdrop draws no band under the card (it would show through the glass only near the edge).
    const QColor fill = alphaBlend(colors.glass, colors.pageBackground);
    const double ratio = devicePixelRatioF();
    // The backdrop's bands pass the card's corners and sides on every frame: it is drawn from the picture of a
    // small card, made once per pixel ratio and colours, its sides stretched (a fractional ratio draws the whole
    // card, where a stretched part could fall between device pixels).
    const QSize small(2 * kEdge + 1, 2 * kEdge + 1);
    // A small picture is 41 × 41. At ratio 2 a 340 × 500 card is stretched from that one; at ratio
    // 1.5 the floor is 1, the test fails and the picture has the card's full size. A card no
    // larger than 41 px in either direction also gets a full picture, as it has no middle to
    // stretch.
    const bool stretched = ratio == std::floor(ratio) && width() > small.width() && height() > small.height();
    const QSize pictureSize = stretched ? small : size();
    // Everything the picture depends on is compared here, so a new input to the drawing must join
    // the test or stale pixels stay. While stretched, the picture size is constant and resizing
    // the card rebuilds nothing; otherwise each new size does.
    if (m_picture.isNull() || m_pictureSize != pictureSize || m_picture.devicePixelRatio() != ratio || m_fill != fill ||
        m_border != colors.border) {
      // Rounded up so that a fractional ratio does not cut off the last row or column: 301 px at
      // 1.25 is 376.25, which becomes 377 device pixels.
      m_picture =
          QPixmap(QSize(int(std::ceil(pictureSize.width() * ratio)), int(std::ceil(pictureSize.height() * ratio))));
      m_picture.setDevicePixelRatio(ratio);
      // A new pixmap has undefined contents, and the corners outside the rounded path are not
      // painted over.
      m_picture.fill(Qt::transparent);
      QPainter painter(&m_picture);
      painter.setRenderHint(QPainter::Antialiasing);
      QPainterPath path;
      // The half pixel inset puts the middle of the 1 px pen on pixel centres. Without it half of
      // the border would fall outside the picture and the rest would look blurred.
      path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(pictureSize)).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
      painter.fillPath(path, fill);
      painter.setPen(QPen(colors.border, 1));
      painter.drawPath(path);
      m_pictureSize = pictureSize;
      m_fill = fill;
      m_border = colors.border;
    }
    QPainter painter(this);
    if (stretched) {
      paintStretchedBox(painter, m_picture, QRectF(rect()), kEdge, event->region());
    } else {
      painter.drawPixmap(0, 0, m_picture);
    }
  }

 private:
  // Must stay below kEdge, or part of the curve would lie in the stretched middle. The same 18 is
  // given to the card's shadow and to the backdrop's cover, so all of them change together.
  static constexpr double kRadius = 18;
  // Beyond this many pixels from a corner the card's sides are straight.
  static constexpr int kEdge = 20;
  QPixmap m_picture;
  // The size asked for, kept apart from the pixmap because rounding up can make the two differ:
  // 377 device pixels at 1.25 are 301.6, not 301.
  QSize m_pictureSize;
  QColor m_fill;
  QColor m_border;
};

// The card's soft shadow.
const BoxShadow kCardShadow{QColor::fromRgba(fixed_colors::kAuthCardShadow), QPointF(0, 8), 24, 0};

// The scrolled column; it paints the card's shadow behind the card from a picture made once per card size.
class AuthColumn : public QWidget {
 public:
  // The column borrows the card; ownership comes from the layout it is added to. The column paints
  // the shadow itself, so it has to watch the card's events to know when to repaint.
  void setCard(QWidget* card) {
    m_card = card;
    card->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The shadow reaches beyond the card: what the card leaves or takes is repainted with it.
    const QEvent::Type type = event->type();
    if (watched == m_card &&
        (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Show || type == QEvent::Hide)) {
      // This just schedules a paint; paintEvent() reads the card's geometry and visibility afresh
      // when it runs.
      update();
    }
    // False passes the event on to the card; true would swallow its moves and resizes.
    return false;
  }
  void paintEvent(QPaintEvent* event) override {
    if (!m_card || !m_card->isVisible()) return;
    const QRect box = m_card->geometry();
    // The card's box is grown by the shadow's reach before the test, so a repaint beside the card
    // still draws its shadow while one farther away costs nothing.
    if (!event->rect().intersects(box.marginsAdded(SoftShadow::reach(kCardShadow)))) return;
    QPainter painter(this);
    m_shadow.paint(painter, box, 18, kCardShadow, devicePixelRatioF(), event->region());
  }

 private:
  QWidget* m_card = nullptr;
  SoftShadow m_shadow;
};

// The brand mark drawn at 56 × 56 with 16 px corners, from a picture made once per pixel ratio: the backdrop's
// bands pass behind it on every frame.
class BrandMark : public QWidget {
 public:
  explicit BrandMark(QWidget* parent) : QWidget(parent) { setFixedSize(56, 56); }

 protected:
  void paintEvent(QPaintEvent*) override {
    const double ratio = devicePixelRatioF();
    if (m_picture.isNull() || m_picture.devicePixelRatio() != ratio || m_picture.deviceIndependentSize() != size()) {
      // Sized in device pixels: 56 at ratio 2 gives 112 × 112. With the ratio set on the picture,
      // the drawing code below keeps working in 56 × 56 units.
      m_picture = QPixmap(size() * ratio);
      m_picture.setDevicePixelRatio(ratio);
      m_picture.fill(Qt::transparent);
      QPainter painter(&m_picture);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setRenderHint(QPainter::SmoothPixmapTransform);
      QPainterPath path;
      path.addRoundedRect(QRectF(rect()), 16, 16);
      painter.setClipPath(path);
      // The icon's own rounded square is inset by 8/256; scale it so the clip above gives the corners.
      const double inset = width() * 8.0 / 240.0;
      // Worked out for 56 px: the inset is 56 × 8 / 240, about 1.87, so the icon is drawn about
      // 59.73 wide. Its own margin of 8/256 is then also about 1.87 and falls just outside the
      // widget.
      QSvgRenderer(kBrandIcon).render(&painter, QRectF(rect()).adjusted(-inset, -inset, inset, inset));
    }
    QPainter(this).drawPixmap(0, 0, m_picture);
  }

 private:
  QPixmap m_picture;
};

}  // namespace

// One centred line of the brand header, laid out once per text and font: the backdrop's bands pass behind it on
// every frame, and a style-sheet label would shape and lay out its text at each of them.
class AuthBrandText : public QWidget {
 public:
  AuthBrandText(const QString& text, QWidget* parent) : QWidget(parent), m_text(text) {
    // Fixes the format, as a static text otherwise guesses from its content whether it is rich
    // text.
    m_text.setTextFormat(Qt::PlainText);
    // The text is painted and not held by a label, so assistive tools learn it from this name.
    setAccessibleName(text);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  }

  QString text() const { return m_text.text(); }
  void setColor(const QColor& color) {
    // The colour is applied as the pen at paint time, so changing it needs a repaint but no new
    // layout.
    m_color = color;
    update();
  }
  QSize sizeHint() const override {
    // Measured from the widget's font and not from m_text, so the hint does not depend on when the
    // text was last laid out.
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(m_text.text()), metrics.height()};
  }
  // Keeps a layout from squeezing the line below the size of its text.
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void changeEvent(QEvent* event) override {
    // setFont() leads here. The text is laid out again at once because paintEvent() centres it by
    // m_text.size(), which would otherwise still be measured with the former font; the size hint
    // changes too, so the layout is told.
    if (event->type() == QEvent::FontChange) {
      m_text.prepare(QTransform(), font());
      updateGeometry();
    }
    QWidget::changeEvent(event);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(m_color);
    const QSizeF size = m_text.size();
    // The point is the text's top left, not its baseline. Half the free space goes on each side: a
    // 100 px text in a 300 px widget starts at 100.
    painter.drawStaticText(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), m_text);
  }

 private:
  QStaticText m_text;
  QColor m_color;
};

namespace {

// Sets no font or colour; restyle() does that for the labels made here.
QLabel* fieldLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  return label;
}

}  // namespace

// A given scopeInvitation is borrowed and stays with its owner; without one the screen creates its
// own as a child. The view model and the backdrop are children as well.
AuthScreen::AuthScreen(OnAuthenticated onAuthenticated, std::function<QCoro::Task<void>()> warmUp,
                       InvitationRegistrationViewModel* scopeInvitation, Clock* clock, QWidget* parent)
    : QWidget(parent),
      m_onAuthenticated(std::move(onAuthenticated)),
      m_viewModel(new AuthEntryViewModel(AuthController(AuthRepository::create()), clock, this)),
      m_invitation(scopeInvitation ? scopeInvitation : new InvitationRegistrationViewModel(this)),
      m_background(new AuthFlowBackground(this)) {
  setObjectName(QStringLiteral("authScreen"));

  // Created after the backdrop, which puts it on top of that sibling.
  m_scroll = new QScrollArea(this);
  m_scroll->setObjectName(QStringLiteral("authScroll"));
  m_scroll->setFrameShape(QFrame::NoFrame);
  m_scroll->setWidgetResizable(true);
  m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Covers the scroll area, its viewport and the column inside. An opaque background on one of
  // them would hide the backdrop.
  m_scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  auto* content = new AuthColumn();
  content->setObjectName(QStringLiteral("authContent"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(22, 28, 22, 28);
  column->setSpacing(0);

  auto* brand = new QWidget(content);
  brand->setObjectName(QStringLiteral("authBrandHeader"));
  auto* brandColumn = new QVBoxLayout(brand);
  brandColumn->setContentsMargins(0, 0, 0, 0);
  brandColumn->setSpacing(8);
  brandColumn->addWidget(new BrandMark(brand), 0, Qt::AlignHCenter);
  auto* name = new AuthBrandText(QStringLiteral("Tovan"), brand);
  name->setObjectName(QStringLiteral("authBrandName"));
  auto* tagline = new AuthBrandText(QStringLiteral("让Agent加入社交！"), brand);
  tagline->setObjectName(QStringLiteral("authBrandTagline"));
  for (AuthBrandText* text : {name, tagline}) brandColumn->addWidget(text);
  // The order counts: restyle() takes index 0 as the name and index 1 as the tagline.
  m_brandTexts = {name, tagline};
  // Free height is shared 1 to 2 with the stretch at the end, so the form sits above the middle:
  // of 300 spare pixels, 100 go above and 200 below. With none to spare, the column scrolls.
  column->addStretch(1);
  column->addWidget(brand);
  column->addSpacing(22);
  // Sets m_card, which the next two calls need.
  column->addWidget(buildCard());
  content->setCard(m_card);
  // The radius is taken off every side of the card: a 340 × 500 card hides the bands in its inner
  // 304 × 464, and they still show behind the rounded corners.
  m_background->setCover(m_card, 18);
  // The screen's glyphs are drawn and cached with its first frame, and the start's code has run: the pages of the
  // font files and of the program read until then are released once that frame is done (queued), and only what
  // later steps read comes back.
  connect(
      m_background, &AuthFlowBackground::firstFramePainted, this,
      [] { MappedFilePages::release(MappedFilePages::Files::fontsAndProgram); }, Qt::QueuedConnection);
  column->addStretch(2);
  // The scroll area takes ownership of the column, which was created without a parent.
  m_scroll->setWidget(content);

  // The form is brought up to date before a toast appears over it.
  connect(m_viewModel, &AuthEntryViewModel::changed, this, [this] {
    refresh();
    handleNotice();
  });
  // An invitation model from outside may outlive the screen; with the screen as context, the
  // connection ends with it.
  connect(m_invitation, &InvitationRegistrationViewModel::changed, this, [this] { refresh(); });
  followAppearance(this, [this] { restyle(); });
  restyle();
  // buildCard() leaves the buttons without text and shows the rows of both modes; this first call
  // sets the texts, the visible rows and the enabled states.
  refresh();

  // The warm-up is put off until after a frame so that it does not delay the first picture, and is
  // dropped if the screen is gone or hidden by then. The lambda holds its own copy of the
  // function, as the parameter ends with the constructor.
  if (warmUp) {
    const AwaitGuard guard(this);
    FrameScheduler::instance().afterNextFrame(this, [guard, warmUp] {
      if (guard && guard->isVisible()) runDetached(warmUp(), QStringLiteral("Network warm-up failed"));
    });
  }
}

// Called by hand because the model is a child object, deleted later by the base class destructor.
AuthScreen::~AuthScreen() { m_viewModel->dispose(); }

// Creates the card and its widgets and connects them. Creation order is also the default tab
// order, so moving a block changes how the keyboard walks through the form.
QWidget* AuthScreen::buildCard() {
  m_card = new AuthCard();
  m_card->setObjectName(QStringLiteral("authEntryForm"));
  // The card keeps its content's height; the column's stretches take the rest.
  m_card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  auto* form = new QVBoxLayout(m_card);
  form->setContentsMargins(18, 18, 18, 18);
  form->setSpacing(14);

  m_title = new QLabel(QStringLiteral("欢迎回来"), m_card);
  m_title->setObjectName(QStringLiteral("authTitle"));
  form->addWidget(m_title);

  auto* identifierBox = new QVBoxLayout();
  identifierBox->setSpacing(6);
  m_identifierLabel = fieldLabel(QStringLiteral("邮箱/手机号"), m_card);
  m_identifier = new QLineEdit(m_card);
  m_identifier->setObjectName(QStringLiteral("authIdentifierField"));
  m_identifier->setPlaceholderText(QStringLiteral("请输入邮箱或手机号"));
  m_identifier->setAccessibleName(QStringLiteral("邮箱/手机号"));
  m_identifier->setMaxLength(64);
  // Empty and partial input count as acceptable here. That matters because a line edit emits
  // returnPressed only for acceptable input; a stricter pattern would silence Enter while the text
  // is incomplete.
  m_identifier->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9A-Za-z@._%+-]{0,64}")), m_identifier));
  identifierBox->addWidget(m_identifierLabel);
  identifierBox->addWidget(m_identifier);
  form->addLayout(identifierBox);

  // Label, field and button share one widget, so refresh() can hide the whole row and the layout
  // closes the gap.
  m_codeRow = new QWidget(m_card);
  auto* codeBox = new QVBoxLayout(m_codeRow);
  codeBox->setContentsMargins(0, 0, 0, 0);
  codeBox->setSpacing(6);
  m_codeLabel = fieldLabel(QStringLiteral("验证码"), m_codeRow);
  auto* codeLine = new QHBoxLayout();
  codeLine->setSpacing(10);
  m_code = new QLineEdit(m_codeRow);
  m_code->setObjectName(QStringLiteral("authCodeField"));
  m_code->setPlaceholderText(QStringLiteral("输入 6 位验证码"));
  m_code->setAccessibleName(QStringLiteral("验证码"));
  m_code->setMaxLength(6);
  m_code->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), m_code));
  m_sendCode = new QPushButton(m_codeRow);
  m_sendCode->setObjectName(QStringLiteral("authSendCodeButton"));
  m_sendCode->setFixedHeight(48);
  m_sendCode->setMinimumWidth(104);
  m_sendCode->setCursor(Qt::PointingHandCursor);
  codeLine->addWidget(m_code, 1);
  codeLine->addWidget(m_sendCode);
  codeBox->addWidget(m_codeLabel);
  codeBox->addLayout(codeLine);
  form->addWidget(m_codeRow);

  m_passwordRow = new QWidget(m_card);
  auto* passwordBox = new QVBoxLayout(m_passwordRow);
  passwordBox->setContentsMargins(0, 0, 0, 0);
  passwordBox->setSpacing(6);
  m_passwordLabel = fieldLabel(QStringLiteral("登录密码"), m_passwordRow);
  m_password = new QLineEdit(m_passwordRow);
  m_password->setObjectName(QStringLiteral("authPasswordField"));
  m_password->setPlaceholderText(QStringLiteral("输入登录密码"));
  m_password->setAccessibleName(QStringLiteral("登录密码"));
  m_password->setEchoMode(QLineEdit::Password);
  passwordBox->addWidget(m_passwordLabel);
  passwordBox->addWidget(m_password);
  form->addWidget(m_passwordRow);

  m_invitationField = new InvitationCodeField(m_invitation, m_card);
  form->addWidget(m_invitationField);

  m_privacyRow = new QWidget(m_card);
  auto* privacyLine = new QHBoxLayout(m_privacyRow);
  privacyLine->setContentsMargins(0, 0, 0, 0);
  privacyLine->setSpacing(0);
  m_privacy = new QCheckBox(QStringLiteral("我已阅读并同意"), m_privacyRow);
  m_privacy->setObjectName(QStringLiteral("authPrivacyCheckbox"));
  m_privacyLink = new QPushButton(QStringLiteral("《隐私协议》"), m_privacyRow);
  m_privacyLink->setObjectName(QStringLiteral("authPrivacyLink"));
  m_privacyLink->setFlat(true);
  m_privacyLink->setCursor(Qt::PointingHandCursor);
  privacyLine->addWidget(m_privacy);
  privacyLine->addWidget(m_privacyLink);
  privacyLine->addStretch(1);
  form->addWidget(m_privacyRow);

  m_message = new QLabel(m_card);
  m_message->setObjectName(QStringLiteral("authFormMessage"));
  m_message->setWordWrap(true);
  form->addWidget(m_message);
  m_primary = new QPushButton(m_card);
  m_primary->setObjectName(QStringLiteral("authPrimaryButton"));
  m_primary->setFixedHeight(48);
  m_primary->setCursor(Qt::PointingHandCursor);
  form->addWidget(m_primary);
  m_modeSwitch = new QPushButton(m_card);
  m_modeSwitch->setObjectName(QStringLiteral("authModeSwitchButton"));
  m_modeSwitch->setFlat(true);
  m_modeSwitch->setCursor(Qt::PointingHandCursor);
  form->addWidget(m_modeSwitch, 0, Qt::AlignHCenter);

  // textEdited reports what the user types and not setText(), so refresh() can write to the fields
  // without sending the text back to the model.
  connect(m_identifier, &QLineEdit::textEdited, this, [this](const QString& text) {
    m_viewModel->onIdentifierChanged(text);
    if (m_invitation) m_invitation->clearError();
  });
  connect(m_code, &QLineEdit::textEdited, this, [this](const QString& text) { m_viewModel->onCodeChanged(text); });
  connect(m_password, &QLineEdit::textEdited, this,
          [this](const QString& text) { m_viewModel->onPasswordChanged(text); });
  connect(m_privacy, &QCheckBox::toggled, this, [this](bool on) { m_viewModel->setPrivacyAccepted(on); });
  connect(m_privacyLink, &QPushButton::clicked, this, [this] { openPrivacyPolicy(); });
  connect(m_sendCode, &QPushButton::clicked, this,
          [this] { runDetached(sendCode(), QStringLiteral("Requesting a verification code failed")); });
  connect(m_primary, &QPushButton::clicked, this,
          [this] { runDetached(submit(), QStringLiteral("Signing in failed")); });
  connect(m_modeSwitch, &QPushButton::clicked, this, [this] { switchMode(); });
  // Enter goes through the button, so the enabled state that refresh() takes from canSubmit()
  // governs both ways of submitting.
  for (QLineEdit* field : {m_identifier, m_code, m_password}) {
    connect(field, &QLineEdit::returnPressed, this, [this] {
      if (m_primary->isEnabled()) m_primary->click();
    });
  }
  return m_card;
}

void AuthScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The backdrop and the scroll area overlap and are in no layout, so both are sized here.
  m_background->setGeometry(rect());
  m_scroll->setGeometry(rect());
}

// Safe to run on every change, since it derives everything from the model. What it sets must not
// signal back into the model, or each change would start another.
void AuthScreen::refresh() {
  const AuthEntryViewModel& model = *m_viewModel;
  const bool codeMode = model.mode() == AuthEntryMode::code;
  const bool submitting = model.isSubmitting();
  // Equal text is left alone because setText() moves the cursor to the end. A digit typed in the
  // middle of a number comes back from the model unchanged, and the cursor stays where it was.
  const auto sync = [](QLineEdit* field, const QString& text) {
    if (field->text() == text) return;
    const QSignalBlocker block(field);
    field->setText(text);
  };
  sync(m_identifier, model.identifierText());
  sync(m_code, model.codeText());
  sync(m_password, model.passwordText());
  m_identifier->setEnabled(!submitting);
  m_code->setEnabled(!submitting);
  m_password->setEnabled(!submitting);
  m_invitationField->setEnabled(!submitting);
  // Code mode shows the code, invitation and privacy rows; password mode shows the password row in
  // their place. Hidden fields keep their text.
  m_codeRow->setVisible(codeMode);
  m_passwordRow->setVisible(!codeMode);
  m_invitationField->setVisible(codeMode);
  m_privacyRow->setVisible(codeMode);
  {
    // toggled also fires for setChecked(), unlike textEdited for setText(), so it has to be
    // blocked here.
    const QSignalBlocker block(m_privacy);
    m_privacy->setChecked(model.privacyAccepted());
  }
  // Sending comes before the countdown: during a request the button says so even with 30 seconds
  // left. Otherwise 30 reads as 30s, and 0 brings back the request text.
  if (model.isSendingCode()) {
    m_sendCode->setText(QStringLiteral("发送中..."));
  } else if (model.secondsLeft() >= 1) {
    m_sendCode->setText(QString::number(model.secondsLeft()) + QStringLiteral("s"));
  } else {
    m_sendCode->setText(QStringLiteral("获取验证码"));
  }
  m_sendCode->setEnabled(!submitting && model.canSendCode() && model.secondsLeft() == 0 && !model.isSendingCode());
  m_message->setText(model.message());
  // An empty label would still take up a line and the form's spacing.
  m_message->setVisible(!model.message().isEmpty());
  m_primary->setText(submitting ? model.submittingText() : model.primaryButtonText());
  m_primary->setEnabled(model.canSubmit());
  m_modeSwitch->setText(model.modeSwitchText());
  m_modeSwitch->setEnabled(!submitting);
}

// Runs at construction and again on appearance changes. Colours are baked into the style sheet
// strings, so a new theme reaches these widgets only by building the strings anew.
void AuthScreen::restyle() {
  const V4ThemeColors colors = V4ThemeColors::of(this);
  m_brandTexts[0]->setFont(kitFont(28, QFont::DemiBold));
  m_brandTexts[0]->setColor(colors.primaryText);
  m_brandTexts[1]->setFont(kitFont(14));
  m_brandTexts[1]->setColor(colors.secondaryText);
  m_title->setFont(kitFont(20, QFont::DemiBold));
  m_title->setStyleSheet(labelStyle(colors.primaryText));
  for (QLabel* label : {m_identifierLabel, m_codeLabel, m_passwordLabel}) {
    label->setFont(kitFont(13, QFont::Medium));
    label->setStyleSheet(labelStyle(colors.primaryText));
  }
  const QString input = inputStyle(colors);
  for (QLineEdit* field : {m_identifier, m_code, m_password}) {
    field->setFont(kitFont(15));
    field->setStyleSheet(input);
  }
  m_invitationField->setInputStyleSheet(input);
  m_invitationField->input()->setFont(kitFont(15));
  m_sendCode->setFont(kitFont(14, QFont::Medium));
  m_sendCode->setStyleSheet(
      QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %1; border-radius: 12px;"
                     " padding: 0 12px; }"
                     "QPushButton:disabled { color: %2; border-color: %3; }")
          .arg(styleSheetColor(colors.accent), styleSheetColor(colors.tertiaryText), styleSheetColor(colors.border)));
  m_privacy->setFont(kitFont(13));
  m_privacy->setStyleSheet(
      QStringLiteral("QCheckBox { color: %1; background: transparent; spacing: 6px; }"
                     "QCheckBox::indicator { width: 14px; height: 14px; border: 1px solid %2; border-radius: 4px;"
                     " background: %3; }"
                     "QCheckBox::indicator:checked { border-color: %4; background: %4; }")
          .arg(styleSheetColor(colors.secondaryText), styleSheetColor(colors.tertiaryText),
               styleSheetColor(colors.panel), styleSheetColor(colors.accent)));
  const QString link = QStringLiteral(
                           "QPushButton { color: %1; background: transparent; border: none; padding: 0; }"
                           "QPushButton:disabled { color: %2; }")
                           .arg(styleSheetColor(colors.accent), styleSheetColor(colors.tertiaryText));
  m_privacyLink->setFont(kitFont(13));
  m_privacyLink->setStyleSheet(link);
  m_modeSwitch->setFont(kitFont(14));
  m_modeSwitch->setStyleSheet(link);
  m_message->setFont(kitFont(13));
  m_message->setStyleSheet(labelStyle(colors.danger));
  m_primary->setFont(kitFont(16, QFont::DemiBold));
  // Placeholders are filled by number, not by their place in the text, so %5 in the first rule is
  // the last value. The pressed colour is darker by a factor of 1.15: a brightness of 230 becomes
  // 200.
  m_primary->setStyleSheet(
      QStringLiteral("QPushButton { background: %1; color: %5; border: none; border-radius: 14px; }"
                     "QPushButton:pressed { background: %2; }"
                     "QPushButton:disabled { background: %3; color: %4; }")
          .arg(styleSheetColor(colors.accent), styleSheetColor(colors.accent.darker(115)),
               styleSheetColor(withOpacity(colors.accent, 0.35)), styleSheetColor(withOpacity(colors.onAccent, 0.9)),
               styleSheetColor(colors.onAccent)));
  setStyleSheet(QString());
  update();
}

void AuthScreen::handleNotice() {
  // Tested before the notice is consumed, so a hidden screen does not use it up; the next change
  // while visible asks again.
  if (!isVisible()) return;
  if (m_viewModel->consumeLoginMethodSwitchNotice()) {
    AppToast::showWithContext(this, QStringLiteral("登录方式已切换，请重新获取验证码"));
  }
}

void AuthScreen::switchMode() {
  // Cleared before the switch, so an old error does not reappear when code mode shows the
  // invitation field again.
  if (m_invitation) m_invitation->clearError();
  m_viewModel->switchMode();
}

void AuthScreen::openPrivacyPolicy() {
  // The page is created only once a navigator is found, so without one the link does nothing and
  // no page is left unowned.
  if (Navigator* navigator = nearestNavigator(this)) navigator->pushPage(new PrivacyPolicyPage());
}

QCoro::Task<void> AuthScreen::sendCode() {
  // Taken before the wait: the screen, and the model it owns, may be deleted meanwhile, so the
  // guard is tested before any member is used again.
  const AwaitGuard guard(this);
  try {
    const AuthCodeSendResult result = co_await m_viewModel->sendCode();
    if (!guard) co_return;
    switch (result) {
      case AuthCodeSendResult::sent:
        AppToast::showWithContext(this, QStringLiteral("验证码已发送，请留意短信或邮箱。"));
        break;
      case AuthCodeSendResult::invalidPhone:
        AppToast::showWithContext(this, QStringLiteral("请输入正确的手机号"));
        break;
      case AuthCodeSendResult::invalidEmail: AppToast::showWithContext(this, QStringLiteral("请输入正确的邮箱")); break;
      // Nothing was sent and there is nothing to tell the user.
      case AuthCodeSendResult::ignored: break;
    }
  } catch (const ApiException& error) {
    if (!guard) co_return;
    // The error goes both into the form, where it stays readable, and into a passing toast.
    guard->m_viewModel->setMessage(error.message());
    AppToast::showWithContext(guard.get(), error.message());
  }
}

QCoro::Task<void> AuthScreen::submit() {
  const AwaitGuard guard(this);
  // Read before the wait, so that an error is handled by the mode the request was sent in.
  const bool codeMode = m_viewModel->mode() == AuthEntryMode::code;
  // Password mode passes no code at all, even if one was typed before the switch.
  const std::optional<QString> invitationCode =
      codeMode && m_invitation ? std::optional(m_invitation->code()) : std::nullopt;
  // Copied into the coroutine because the callback may lead to this screen being deleted, and the
  // member with it, while it is still running.
  const OnAuthenticated onAuthenticated = m_onAuthenticated;
  try {
    const std::optional<AuthSession> session = co_await m_viewModel->submit(invitationCode);
    if (!session || !guard) co_return;
    const AuthenticatedUser user = AuthController::authenticatedUserFromSession(*session, session->created);
    // No member is used after this wait. An ApiException from the callback lands in the same
    // handler as one from signing in.
    if (onAuthenticated) co_await onAuthenticated(user, session->created);
  } catch (const ApiException& error) {
    if (!guard) co_return;
    // In code mode the invitation model is offered the server's error code first. If it accepts
    // it, the general message and toast are skipped; any other error falls through to them.
    if (codeMode && error.code() && guard->m_invitation && guard->m_invitation->applyServerError(*error.code())) {
      co_return;
    }
    guard->m_viewModel->setMessage(error.message());
    AppToast::showWithContext(guard.get(), error.message());
  }
}

}  // namespace tovan
