/*
 * Shows a fixed markdown text in a read-only browser under a header, and leaves through the
 * nearest navigator on the back button or Escape. The constructor builds the widgets once, while
 * colours, fonts and text formatting are applied in a restyle step that runs at construction and
 * again when the appearance changes. Each restyle loads the markdown anew, so formatting put on
 * the document has to be applied again after the load.
 */
#include "features/auth/presentation/privacy_policy_page.h"

#include <QKeyEvent>
#include <QTextBrowser>
#include <QTextFrame>
#include <QVBoxLayout>

#include "shared/widgets/kit_style.h"
#include "shared/widgets/navigator.h"
#include "shared/widgets/nearest_navigator.h"
#include "shared/widgets/style_sheet_color.h"
#include "shared/widgets/v4_header.h"
#include "shared/widgets/v4_icon_button.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {}  // namespace

QString PrivacyPolicyPage::markdown() {
  return QStringLiteral(
      "# 隐私协议\n\n"
      "## 我们如何收集和使用信息\n\n"
      "为了完成手机号或邮箱验证码登录、账号创建、会话保持和基础安全风控，我们会处理你主动提交的手机号、邮箱、验证码和登"
      "录会话信息。\n\n"
      "## 账号与资料\n\n"
      "新账号会由系统自动创建默认昵称和默认头像。你可以在进入应用后继续修改昵称、头像和其他资料。\n\n"
      "## 信息保护\n\n"
      "验证码仅用于本次身份验证。客户端不会展示验证码明文，也不会为验证码注册的新账号设置默认密码。\n\n"
      "## 联系我们\n\n"
      "如果你对账号或隐私保护有疑问，可以通过应用内反馈渠道联系我们。\n");
}

PrivacyPolicyPage::PrivacyPolicyPage(QWidget* parent) : QWidget(parent), m_document(new QTextBrowser(this)) {
  setObjectName(QStringLiteral("privacyPolicyPage"));
  // A plain QWidget subclass paints a style sheet background only with this attribute; without it
  // the page colour set in restyle would not show.
  setAttribute(Qt::WA_StyledBackground, true);
  auto* header = new V4Header(QStringLiteral("隐私协议"), this);
  auto* back = new V4IconButton(glyphs::arrowBack(), QStringLiteral("返回"), true);
  back->setObjectName(QStringLiteral("privacyPolicyBack"));
  // The navigator is looked up at press time, so the page can be built before it is placed under
  // one; with none found, the press does nothing.
  back->setOnPressed([this] {
    if (Navigator* navigator = nearestNavigator(this)) navigator->pop();
  });
  header->setLeading(back);
  m_document->setObjectName(QStringLiteral("privacyPolicyDocument"));
  m_document->setFrameShape(QFrame::NoFrame);
  // Activating a link must not make the browser load another document in place of the agreement.
  m_document->setOpenLinks(false);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(header);
  column->addWidget(m_document, 1);
  followAppearance(this, [this] { restyle(); });
  restyle();
}

void PrivacyPolicyPage::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    if (Navigator* navigator = nearestNavigator(this)) navigator->pop();
    // Escape is consumed even when no navigator is found; other keys go on to the base class.
    return;
  }
  QWidget::keyPressEvent(event);
}

void PrivacyPolicyPage::restyle() {
  const V4ThemeColors colors = V4ThemeColors::of(this);
  setStyleSheet(QStringLiteral("#privacyPolicyPage { background: %1; }").arg(styleSheetColor(colors.pageBackground)));
  m_document->setStyleSheet(
      QStringLiteral("QTextBrowser { background: transparent; color: %1; }").arg(styleSheetColor(colors.primaryText)));
  m_document->document()->setDefaultFont(kitFont(15));
  m_document->document()->setDefaultStyleSheet(QStringLiteral("p { line-height: 160%; }"));
  m_document->setMarkdown(markdown());
  // Loading markdown replaces the document's content and formats, so the margins and line height
  // must be set after it, not before.
  QTextFrameFormat frame = m_document->document()->rootFrame()->frameFormat();
  frame.setLeftMargin(20);
  frame.setRightMargin(20);
  frame.setTopMargin(12);
  frame.setBottomMargin(32);
  m_document->document()->rootFrame()->setFrameFormat(frame);
  // Markdown paragraphs take their spacing from the block format: set the 1.6 line height there.
  QTextCursor cursor(m_document->document());
  // A block format reaches just the blocks in the selection; without this, the first heading alone
  // would change.
  cursor.select(QTextCursor::Document);
  QTextBlockFormat format;
  format.setLineHeight(160, QTextBlockFormat::ProportionalHeight);
  // Merging changes the line height alone and keeps the heading levels and paragraph margins that
  // the markdown import set.
  cursor.mergeBlockFormat(format);
}

}  // namespace tovan
