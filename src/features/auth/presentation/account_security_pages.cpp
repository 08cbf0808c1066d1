/*
 * Builds the account security screens: a hub page of tiles, a form for a new password and a form
 * for binding or replacing an e-mail or phone. Each page owns a view model as its child; edits and
 * clicks go down to it, and its changed signal comes back to refresh(), which shows the model's
 * state. Requests run as coroutines, so code after an await first checks that the page still
 * exists. A form that succeeds pops itself with true, and the hub reloads its credentials when the
 * binding form does so. Colours are baked into style sheets and pixmaps, which restyle() rebuilds.
 */
#include "features/auth/presentation/account_security_pages.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "features/auth/data/auth_repository.h"
#include "features/auth/presentation/account_cancellation_pages.h"
#include "features/auth/presentation/account_page_kit.h"
#include "shared/widgets/app_toast.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/navigator.h"
#include "shared/widgets/nearest_navigator.h"
#include "shared/widgets/style_sheet_color.h"
#include "shared/widgets/v4_divider.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

// The parent owns the field. The key becomes its object name, and the echo mode masks what is
// typed while text() still returns the real characters.
QLineEdit* passwordField(const QString& key, const QString& hint, QWidget* parent) {
  auto* field = new QLineEdit(parent);
  field->setObjectName(key);
  field->setPlaceholderText(hint);
  field->setEchoMode(QLineEdit::Password);
  return field;
}

// Keeps the field's text equal to the model's without reporting it as an edit.
void syncText(QLineEdit* field, const QString& text) {
  // Leaves an equal text alone, because setText() would clear the selection and undo history and
  // move the cursor on each keystroke. That is the usual case: the model has just stored what the
  // user typed.
  if (field->text() == text) return;
  // Blocks the field's signals for the rest of the function, so a correction made here is not
  // taken for user input and sent back to the model.
  const QSignalBlocker block(field);
  field->setText(text);
  // Typing "12a" into the code field makes the model hold "12"; the field is then rewritten to
  // "12" with the cursor at 2, ready for the next digit.
  field->setCursorPosition(static_cast<int>(text.size()));
}

}  // namespace

// ---- error panel ----

AccountSecurityErrorPanel::AccountSecurityErrorPanel(std::function<void()> onRetry, QWidget* parent)
    : QWidget(parent), m_panel(new AccountPanel(8, 18, this)) {
  setObjectName(QStringLiteral("accountSecurityErrorPanel"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_panel);
  m_icon = new QLabel(m_panel);
  m_icon->setFixedSize(32, 32);
  m_message = new QLabel(m_panel);
  m_message->setObjectName(QStringLiteral("accountSecurityErrorMessage"));
  m_message->setAlignment(Qt::AlignCenter);
  m_message->setWordWrap(true);
  m_retry = new QPushButton(QStringLiteral("重试"), m_panel);
  m_retry->setObjectName(QStringLiteral("accountSecurityRetryButton"));
  m_retry->setFixedHeight(40);
  m_retry->setCursor(Qt::PointingHandCursor);
  // The callback is moved into the connection, which lives as long as the button and this panel.
  // An empty callback is allowed and makes the click do nothing.
  connect(m_retry, &QPushButton::clicked, this, [onRetry = std::move(onRetry)] {
    if (onRetry) onRetry();
  });
  QVBoxLayout* column = m_panel->column();
  column->addWidget(m_icon, 0, Qt::AlignHCenter);
  column->addSpacing(10);
  column->addWidget(m_message);
  column->addSpacing(12);
  column->addWidget(m_retry, 0, Qt::AlignHCenter);
  // Registers for later appearance changes only after the widgets exist, since restyle()
  // dereferences them; the direct call below gives the panel its first look.
  followAppearance(this, [this] { restyle(); });
  restyle();
}

void AccountSecurityErrorPanel::setMessage(const QString& message) { m_message->setText(message); }

QString AccountSecurityErrorPanel::message() const { return m_message->text(); }

// Reads the theme anew on each call and replaces the pixmap as well as the style sheets, because
// the icon's colour is painted into its pixels and would otherwise stay that of the old theme.
void AccountSecurityErrorPanel::restyle() {
  const V4ThemeColors colors = V4ThemeColors::of(this);
  m_icon->setPixmap(
      accountGlyphPixmap(this, QSize(32, 32), QRectF(0, 0, 32, 32), glyphs::errorOutline(), colors.secondaryText));
  m_message->setFont(kitFont(15));
  m_message->setStyleSheet(account_style::label(colors.primaryText));
  m_retry->setFont(kitFont(14, QFont::Medium));
  m_retry->setStyleSheet(account_style::tonalButton(colors, 20));
}

// ---- security page ----

AccountSecurityPage::AccountSecurityPage(std::shared_ptr<AuthRepository> repository,
                                         std::function<void()> onPasswordSet,
                                         std::function<void(AuthUser user)> onUserUpdated, std::function<void()> onBack,
                                         AccountCancellationCompleted onCancellationCompleted, Clock* clock,
                                         QWidget* parent)
    : QWidget(parent),
      m_repository(std::move(repository)),
      m_onPasswordSet(std::move(onPasswordSet)),
      m_onUserUpdated(std::move(onUserUpdated)),
      m_onCancellationCompleted(std::move(onCancellationCompleted)),
      m_clock(clock),
      m_viewModel(new AccountSecurityViewModel(m_repository, this)),
      m_page(new AccountPage(QStringLiteral("账号安全"), QStringLiteral("accountSecurityBackButton"), this)) {
  setObjectName(QStringLiteral("accountSecurityPage"));
  fillWithAccountPage(this, m_page);
  // A caller that supplies onBack decides itself how the page closes. Without one, the page pops
  // itself from the route stack with an empty result.
  if (onBack) {
    m_page->setBackAction(std::move(onBack));
  } else {
    m_page->setBackAction([this] { m_page->popPage(); });
  }
  QVBoxLayout* column = m_page->column();
  // The horizontal margin is 0 because the panels get their side margins from the inset boxes
  // below, while the loading indicator is added without one.
  m_page->setContentMargins(0, 10, 24);
  // Wraps a panel in a plain box with side margins of 16. Adding the panel to the box's layout
  // makes the box its parent, and refresh() relies on this: it hides parentWidget(), so removing
  // the wrapper would make it hide a much larger part of the page.
  const auto inset = [](QWidget* widget) {
    auto* box = new QWidget();
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(16, 0, 16, 0);
    layout->addWidget(widget);
    return box;
  };

  // Created without a parent; the box made by inset() adopts it, and the page's column then adopts
  // the box.
  auto* passwordPanel = new AccountPanel(8, 0);
  auto* password = new AccountSecurityTile(account_icons::lock(), QStringLiteral("修改密码"), passwordPanel);
  password->setObjectName(QStringLiteral("accountSecurityPasswordTile"));
  connect(password, &QAbstractButton::clicked, this, [this] { openChangePassword(); });
  passwordPanel->column()->addWidget(password);
  column->addWidget(inset(passwordPanel));
  column->addSpacing(12);

  m_loading = accountProgressIndicator(QMargins(24, 24, 24, 24));
  m_loading->setObjectName(QStringLiteral("accountSecurityLoading"));
  column->addWidget(m_loading);
  // Retry runs the same load() as the first display. It clears the error and reports loading at
  // once, so refresh() replaces this panel with the progress indicator while the request runs.
  m_error = new AccountSecurityErrorPanel(
      [this] { runDetached(m_viewModel->load(), QStringLiteral("Loading credentials failed")); });
  column->addWidget(inset(m_error));
  m_credentials = new AccountPanel(8, 0);
  m_email = new AccountSecurityTile(account_icons::alternateEmail(), QStringLiteral("邮箱"), m_credentials);
  m_email->setObjectName(QStringLiteral("accountSecurityEmailTile"));
  m_phone = new AccountSecurityTile(account_icons::phone(), QStringLiteral("手机号"), m_credentials);
  m_phone->setObjectName(QStringLiteral("accountSecurityPhoneTile"));
  // The display is read from the view model at the time of the click, not when the tile is built,
  // so the binding page gets the bound state of the latest load.
  connect(m_email, &QAbstractButton::clicked, this,
          [this] { openCredentialBinding(m_viewModel->email(), CredentialBindingType::email); });
  connect(m_phone, &QAbstractButton::clicked, this,
          [this] { openCredentialBinding(m_viewModel->phone(), CredentialBindingType::phone); });
  m_credentials->column()->addWidget(m_email);
  m_credentials->column()->addWidget(new V4Divider(72, m_credentials));
  m_credentials->column()->addWidget(m_phone);
  column->addWidget(inset(m_credentials));
  column->addSpacing(12);

  auto* dangerPanel = new AccountPanel(8, 0);
  auto* cancel = new AccountSecurityTile(account_icons::personOff(), QStringLiteral("注销账号"), dangerPanel);
  cancel->setObjectName(QStringLiteral("accountSecurityCancellationTile"));
  cancel->setSubtitle(QStringLiteral("提交后进入 7 天待注销流程"));
  // The tile's title colour is a fixed value taken from the theme, so it has to be set again on an
  // appearance change. The lambda is registered for that and called once for the initial colour.
  const auto paintDanger = [cancel] { cancel->setTitleColor(V4ThemeColors::of(cancel).danger); };
  followAppearance(cancel, paintDanger);
  paintDanger();
  connect(cancel, &QAbstractButton::clicked, this, [this] { openAccountCancellation(); });
  dangerPanel->column()->addWidget(cancel);
  column->addWidget(inset(dangerPanel));
  column->addStretch(1);

  // Same pattern for the two credential icons, which are drawn in the secondary text colour.
  const auto paintIcons = [this] {
    const QColor secondary = V4ThemeColors::of(this).secondaryText;
    m_email->setIconColor(secondary);
    m_phone->setIconColor(secondary);
  };
  followAppearance(this, paintIcons);
  paintIcons();
  // Connected before load() is started: load() emits changed for the loading state before it waits
  // for the repository, and a later connection would miss that signal.
  connect(m_viewModel, &AccountSecurityViewModel::changed, this, [this] { refresh(); });
  // Fills the tiles and sets the visibility of the three alternatives once, before the first
  // signal arrives.
  refresh();
  runDetached(m_viewModel->load(), QStringLiteral("Loading credentials failed"));
}

// Shows exactly one of three alternatives: the indicator while loading, otherwise the error panel
// if there is an error, otherwise the credential tiles. With loading true and an old error still
// set, for example, just the indicator would be visible.
void AccountSecurityPage::refresh() {
  const bool loading = m_viewModel->isLoading();
  const std::optional<QString> error = m_viewModel->error();
  m_loading->setVisible(loading);
  // Hides the inset box rather than the panel inside it, so the box leaves the layout together
  // with its content.
  m_error->parentWidget()->setVisible(!loading && error.has_value());
  m_credentials->parentWidget()->setVisible(!loading && !error);
  if (error) m_error->setMessage(*error);
  const auto show = [](AccountSecurityTile* tile, const AccountCredentialDisplay& display) {
    tile->setSubtitle(display.value);
    tile->setTrailing(display.action);
  };
  // The tiles are updated even while hidden, so they are already current when they are shown
  // again.
  show(m_email, m_viewModel->email());
  show(m_phone, m_viewModel->phone());
}

void AccountSecurityPage::openChangePassword() {
  // The page is created only once a route stack has been found, so there is never an unowned page;
  // with no stack the click has no effect.
  if (Navigator* navigator = nearestNavigator(this)) {
    navigator->pushPage(new ChangePasswordPage(m_repository, m_onPasswordSet));
  }
}

// A click handler cannot await, so the coroutine is started here and left to run by itself, with a
// text describing the failure.
void AccountSecurityPage::openCredentialBinding(AccountCredentialDisplay display, CredentialBindingType type) {
  runDetached(pushCredentialBinding(std::move(display), type), QStringLiteral("Credential binding failed"));
}

// Opens the binding page and waits until it is popped, then reloads the credentials if something
// was bound.
QCoro::Task<void> AccountSecurityPage::pushCredentialBinding(AccountCredentialDisplay display,
                                                             CredentialBindingType type) {
  Navigator* navigator = nearestNavigator(this);
  if (!navigator) co_return;
  const AwaitGuard guard(this);
  // An existing binding turns the page into its rebind form, with a notice and other titles. The
  // user callback and the clock are passed on unchanged.
  auto* page = new CredentialBindingPage(m_repository, type, display.bound, m_onUserUpdated, m_clock);
  // Suspends until the page leaves the stack. A successful binding pops with true; the back button
  // pops with an empty QVariant, whose toBool() is false, so going back causes no reload.
  const QVariant result = co_await navigator->push(page);
  // The guard is tested first because this page may itself have been destroyed while the binding
  // page was open, and its view model with it.
  if (!guard || !result.toBool()) co_return;
  co_await guard->m_viewModel->load();
}

void AccountSecurityPage::openAccountCancellation() {
  Navigator* navigator = nearestNavigator(this);
  if (!navigator) return;
  // The flow keeps this callback and may call it later, so the stack is held through a QPointer,
  // which becomes null when the navigator is destroyed.
  const QPointer<Navigator> stack(navigator);
  auto* flow = new AccountCancellationFlowCoordinator(
      m_repository,
      [stack] {
        if (stack) stack->pop();
      },
      m_onCancellationCompleted, m_clock);
  // The flow is put on the stack first and attached to that same stack afterwards.
  navigator->pushPage(flow);
  flow->attachTo(navigator);
}

// ---- change password ----

ChangePasswordPage::ChangePasswordPage(std::shared_ptr<AuthRepository> repository, std::function<void()> onPasswordSet,
                                       QWidget* parent)
    : QWidget(parent),
      m_onPasswordSet(std::move(onPasswordSet)),
      m_viewModel(new ChangePasswordViewModel(std::move(repository), this)),
      m_page(new AccountPage(QStringLiteral("修改密码"), QStringLiteral("changePasswordBackButton"), this)) {
  setObjectName(QStringLiteral("changePasswordPage"));
  fillWithAccountPage(this, m_page);
  m_page->setBackAction([this] { m_page->popPage(); });
  auto* panel = new AccountPanel(8, 18);
  QVBoxLayout* form = panel->column();
  m_password = passwordField(QStringLiteral("changePasswordField"), QStringLiteral("至少 6 位"), panel);
  m_confirmation = passwordField(QStringLiteral("changePasswordConfirmField"), QStringLiteral("再次输入新密码"), panel);
  // One variable serves both calls: accountLabeledField() hands out the label it made, which is
  // stored in m_labels before the next call overwrites the pointer. restyle() reaches the captions
  // through that list.
  QLabel* label = nullptr;
  form->addWidget(accountLabeledField(QStringLiteral("设置密码"), m_password, &label));
  m_labels << label;
  form->addSpacing(12);
  form->addWidget(accountLabeledField(QStringLiteral("确认密码"), m_confirmation, &label));
  m_labels << label;
  m_error = new QLabel(panel);
  m_error->setObjectName(QStringLiteral("changePasswordError"));
  m_error->setWordWrap(true);
  // The gap above the message is a margin inside the label, not a layout spacing, so it disappears
  // with the label when there is no error.
  m_error->setContentsMargins(0, 12, 0, 0);
  form->addWidget(m_error);
  form->addSpacing(16);
  m_save = new QPushButton(panel);
  m_save->setObjectName(QStringLiteral("changePasswordSaveButton"));
  m_save->setFixedHeight(48);
  m_save->setCursor(Qt::PointingHandCursor);
  form->addWidget(m_save);
  m_page->column()->addWidget(panel);
  m_page->column()->addStretch(1);

  // textEdited is emitted for user input but not for setText(), so the model hears just what the
  // user changes.
  connect(m_password, &QLineEdit::textEdited, m_viewModel, &ChangePasswordViewModel::updatePassword);
  connect(m_confirmation, &QLineEdit::textEdited, m_viewModel, &ChangePasswordViewModel::updateConfirmPassword);
  connect(m_save, &QPushButton::clicked, this,
          [this] { runDetached(submit(), QStringLiteral("Saving the password failed")); });
  // Enter in either field goes through the button's click, so keyboard and mouse share one path to
  // submit(). While saving is not possible the button is disabled and Enter does nothing.
  for (QLineEdit* field : {m_password, m_confirmation}) {
    connect(field, &QLineEdit::returnPressed, this, [this] {
      if (m_save->isEnabled()) m_save->click();
    });
  }
  // From here on the model drives the form: an edit updates it, it emits changed, and refresh()
  // sets the error and the button from it.
  connect(m_viewModel, &ChangePasswordViewModel::changed, this, [this] { refresh(); });
  followAppearance(this, [this] { restyle(); });
  restyle();
  refresh();
}

// Pure output from model to widgets. A missing error empties and hides the label, and the button's
// text and enabled state follow the model, so the page keeps no state of its own about saving.
void ChangePasswordPage::refresh() {
  const std::optional<QString> error = m_viewModel->error();
  m_error->setText(error.value_or(QString()));
  m_error->setVisible(error.has_value());
  m_save->setText(m_viewModel->isSaving() ? QStringLiteral("保存中...") : QStringLiteral("保存密码"));
  m_save->setEnabled(m_viewModel->canSubmit());
}

// Fonts and style sheets are set anew from the current theme. The error label always carries the
// danger colour; refresh() alone decides whether it is seen.
void ChangePasswordPage::restyle() {
  const V4ThemeColors colors = V4ThemeColors::of(this);
  for (QLabel* label : m_labels) {
    label->setFont(kitFont(13, QFont::Medium));
    label->setStyleSheet(account_style::label(colors.primaryText));
  }
  for (QLineEdit* field : {m_password, m_confirmation}) {
    field->setFont(kitFont(15));
    field->setStyleSheet(account_style::input(colors));
  }
  m_error->setFont(kitFont(13));
  m_error->setStyleSheet(account_style::label(colors.danger));
  m_save->setFont(kitFont(16, QFont::DemiBold));
  m_save->setStyleSheet(account_style::filledButton(colors.accent, colors));
}

// Saves through the view model, and on success notifies the owner, shows a toast and closes the
// page. On failure the model's error has already reached the label through changed, so nothing is
// left to do here.
QCoro::Task<void> ChangePasswordPage::submit() {
  const AwaitGuard guard(this);
  const bool saved = co_await m_viewModel->submit();
  // The guard comes first, as isVisible() may not be called on a destroyed page. A page that is no
  // longer shown neither raises a toast nor pops anything.
  if (!guard || !saved || !isVisible()) co_return;
  if (m_onPasswordSet) m_onPasswordSet();
  // The toast takes this page as its context, so it is shown before the page is popped.
  AppToast::showWithContext(this, QStringLiteral("密码已保存"));
  m_page->popPage(true);
}

// ---- credential binding ----

CredentialBindingPage::CredentialBindingPage(std::shared_ptr<AuthRepository> repository, CredentialBindingType type,
                                             bool rebind, std::function<void(AuthUser user)> onUserUpdated,
                                             Clock* clock, QWidget* parent)
    : QWidget(parent),
      m_onUserUpdated(std::move(onUserUpdated)),
      m_viewModel(new CredentialBindingViewModel(std::move(repository), type, rebind, clock, this)),
      m_page(new AccountPage(m_viewModel->title(), QStringLiteral("credentialBindingBackButton"), this)) {
  setObjectName(QStringLiteral("credentialBindingPage"));
  fillWithAccountPage(this, m_page);
  m_page->setBackAction([this] { m_page->popPage(); });
  const QString label = labelOf(type);
  auto* panel = new AccountPanel(8, 18);
  QVBoxLayout* form = panel->column();
  // Built only for a rebind; for a first binding m_notice and m_noticeText both stay null, which
  // restyle() checks for.
  if (rebind) {
    auto* notice = new AccountPanel(12, 12, panel);
    notice->setObjectName(QStringLiteral("credentialBindingRebindNotice"));
    m_noticeText = new QLabel(QStringLiteral("换绑成功后，新") + label + QStringLiteral("将替代当前绑定凭证"), notice);
    m_noticeText->setWordWrap(true);
    notice->column()->addWidget(m_noticeText);
    m_notice = notice;
    form->addWidget(notice);
    form->addSpacing(14);
  }
  m_identifier = new QLineEdit(panel);
  m_identifier->setObjectName(QStringLiteral("credentialBindingIdentifierField"));
  m_identifier->setPlaceholderText(QStringLiteral("请输入") + label);
  // A valid mobile number has exactly 11 digits (1, one of 3 to 9, then nine more), so the field
  // takes no further characters.
  m_identifier->setMaxLength(type == CredentialBindingType::phone ? 11 : 254);
  // These hints merely choose a suitable on-screen keyboard; they do not restrict the text.
  // Validity is decided by the view model's isIdentifierValid().
  if (type == CredentialBindingType::phone) {
    m_identifier->setInputMethodHints(Qt::ImhDialableCharactersOnly);
  } else {
    m_identifier->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
  }
  QLabel* fieldLabel = nullptr;
  form->addWidget(accountLabeledField(label, m_identifier, &fieldLabel));
  m_labels << fieldLabel;
  form->addSpacing(12);
  auto* codeRow = new QWidget(panel);
  auto* codeLine = new QHBoxLayout(codeRow);
  codeLine->setContentsMargins(0, 0, 0, 0);
  codeLine->setSpacing(12);
  m_code = new QLineEdit(codeRow);
  m_code->setObjectName(QStringLiteral("credentialBindingCodeField"));
  m_code->setPlaceholderText(QStringLiteral("请输入验证码"));
  // Again just a keyboard hint. Other characters are removed by updateCode(), and refresh() writes
  // the filtered code back into the field.
  m_code->setInputMethodHints(Qt::ImhDigitsOnly);
  // The stretch of 1 gives the field the remaining width of the row, while the button keeps its
  // own.
  codeLine->addWidget(accountLabeledField(QStringLiteral("验证码"), m_code, &fieldLabel), 1);
  m_labels << fieldLabel;
  m_send = new QPushButton(codeRow);
  m_send->setObjectName(QStringLiteral("credentialBindingSendCodeButton"));
  m_send->setFixedHeight(48);
  // The button's text changes between a caption and a short countdown such as "9s"; the minimum
  // keeps it from shrinking below 112.
  m_send->setMinimumWidth(112);
  m_send->setCursor(Qt::PointingHandCursor);
  // Aligned to the bottom so that the button sits beside the input field and not beside the
  // caption above it.
  codeLine->addWidget(m_send, 0, Qt::AlignBottom);
  form->addWidget(codeRow);
  form->addSpacing(16);
  m_submit = new QPushButton(panel);
  m_submit->setObjectName(QStringLiteral("credentialBindingSubmitButton"));
  m_submit->setFixedHeight(48);
  m_submit->setCursor(Qt::PointingHandCursor);
  form->addWidget(m_submit);
  m_page->column()->addWidget(panel);
  m_page->column()->addStretch(1);

  connect(m_identifier, &QLineEdit::textEdited, m_viewModel, &CredentialBindingViewModel::updateIdentifier);
  connect(m_code, &QLineEdit::textEdited, m_viewModel, &CredentialBindingViewModel::updateCode);
  connect(m_send, &QPushButton::clicked, this,
          [this] { runDetached(sendCode(), QStringLiteral("Requesting a code failed")); });
  connect(m_submit, &QPushButton::clicked, this, [this] { runDetached(submit(), QStringLiteral("Binding failed")); });
  // As on the password page, Enter acts as a click on the submit button, and only while that is
  // enabled.
  for (QLineEdit* field : {m_identifier, m_code}) {
    connect(field, &QLineEdit::returnPressed, this, [this] {
      if (m_submit->isEnabled()) m_submit->click();
    });
  }
  connect(m_viewModel, &CredentialBindingViewModel::changed, this, [this] { refresh(); });
  followAppearance(this, [this] { restyle(); });
  restyle();
  refresh();
}

// Stops the countdown while the page is still whole. The view model is a child and is deleted
// later, by the base class destructor, when the page's own members are already gone.
CredentialBindingPage::~CredentialBindingPage() { m_viewModel->dispose(); }

// Copies the model's state into the widgets after each change, countdown ticks included. Errors
// are not shown here, as this page has no label for them; sendCode() and submit() raise them as
// toasts.
void CredentialBindingPage::refresh() {
  const CredentialBindingViewModel& model = *m_viewModel;
  m_page->setTitle(model.title());
  syncText(m_identifier, model.identifier());
  syncText(m_code, model.code());
  // A running request takes precedence over the countdown. Once it succeeds the remaining seconds
  // are shown, for example "42s", and at 0 the caption returns.
  if (model.isSending()) {
    m_send->setText(QStringLiteral("发送中..."));
  } else if (model.secondsLeft() >= 1) {
    m_send->setText(QString::number(model.secondsLeft()) + QStringLiteral("s"));
  } else {
    m_send->setText(QStringLiteral("获取验证码"));
  }
  m_send->setEnabled(model.canSendCode());
  if (model.isSubmitting()) {
    m_submit->setText(QStringLiteral("提交中..."));
  } else {
    m_submit->setText(model.isRebind() ? QStringLiteral("确认换绑") : QStringLiteral("确认绑定"));
  }
  m_submit->setEnabled(model.canSubmit());
}

void CredentialBindingPage::restyle() {
  const V4ThemeColors colors = V4ThemeColors::of(this);
  for (QLabel* label : m_labels) {
    label->setFont(kitFont(13, QFont::Medium));
    label->setStyleSheet(account_style::label(colors.primaryText));
  }
  for (QLineEdit* field : {m_identifier, m_code}) {
    field->setFont(kitFont(15));
    field->setStyleSheet(account_style::input(colors));
  }
  // m_notice is declared as a plain QWidget but is only ever set to an AccountPanel, so the static
  // cast holds. A null pointer stays null and skips the block; m_noticeText is set together with
  // it and needs no check.
  if (auto* notice = static_cast<AccountPanel*>(m_notice)) {
    notice->setColors(withOpacity(colors.accentSoft, 0.72), withOpacity(colors.accent, 0.16));
    m_noticeText->setFont(kitFont(13));
    m_noticeText->setStyleSheet(account_style::label(colors.primaryText));
  }
  m_send->setFont(kitFont(14, QFont::Medium));
  m_send->setStyleSheet(account_style::tonalButton(colors, 12));
  m_submit->setFont(kitFont(16, QFont::DemiBold));
  m_submit->setStyleSheet(account_style::filledButton(colors.accent, colors));
}

// Asks the model for a code and reports the outcome in a toast. The model clears its error when a
// request starts and sets it again on failure, so a missing error means that the code was sent.
QCoro::Task<void> CredentialBindingPage::sendCode() {
  const AwaitGuard guard(this);
  co_await m_viewModel->sendCode();
  if (!guard || !isVisible()) co_return;
  const std::optional<QString> error = m_viewModel->error();
  AppToast::showWithContext(this, error.value_or(QStringLiteral("验证码已发送")));
}

// Three outcomes: an error is shown and the page stays open for another try, a missing user
// without an error ends silently, and a user completes the binding.
QCoro::Task<void> CredentialBindingPage::submit() {
  const AwaitGuard guard(this);
  const std::optional<AuthUser> user = co_await m_viewModel->submit();
  if (!guard || !isVisible()) co_return;
  if (const std::optional<QString> error = m_viewModel->error()) {
    AppToast::showWithContext(this, *error);
    co_return;
  }
  // The model returns no user when it refuses to start, and *user below needs a value.
  if (!user) co_return;
  // The owner receives the updated user before the page closes; the true passed to popPage() then
  // makes the security page reload its tiles.
  if (m_onUserUpdated) m_onUserUpdated(*user);
  AppToast::showWithContext(this, labelOf(m_viewModel->type()) + QStringLiteral("已保存"));
  m_page->popPage(true);
}

}  // namespace tovan
