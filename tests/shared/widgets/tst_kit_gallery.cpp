// Renders every widget of the interface kit in the light and the dark theme into PNG files, for checking the
// look by eye. The files go to $TOVAN_GALLERY_DIR when it is set, else to a temporary folder.
#include <QDir>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>
#include <optional>

#include "core/theme/app_theme.h"
#include "core/theme/appearance.h"
#include "shared/utils/avatar_sources.h"
#include "shared/widgets/app_dialog_actions.h"
#include "shared/widgets/app_status_message.h"
#include "shared/widgets/app_toast.h"
#include "shared/widgets/avatar_load_failure_placeholder.h"
#include "shared/widgets/confirmation_dialog.h"
#include "shared/widgets/contact_profile_shell.h"
#include "shared/widgets/conversation_badge_icon.h"
#include "shared/widgets/group_composite_avatar.h"
#include "shared/widgets/inline_notice.h"
#include "shared/widgets/norvi_avatar.h"
#include "shared/widgets/overlay_layer.h"
#include "shared/widgets/profile_detail_info_row.h"
#include "shared/widgets/resizable_wide_split_pane.h"
#include "shared/widgets/text_input_dialog.h"
#include "shared/widgets/v4_anchored_menu.h"
#include "shared/widgets/v4_continuous_panel.h"
#include "shared/widgets/v4_divider.h"
#include "shared/widgets/v4_dropdown_button.h"
#include "shared/widgets/v4_header.h"
#include "shared/widgets/v4_icon_button.h"
#include "shared/widgets/v4_page_background.h"
#include "shared/widgets/v4_search_box.h"
#include "shared/widgets/v4_section_heading.h"
#include "shared/widgets/v4_tag.h"
#include "shared/widgets/v4_theme_colors.h"
#include "shared/widgets/v4_unread_badge.h"

using namespace tovan;

namespace {

// A page: the page background with a padded column, in a window of its own with an overlay.
struct Page {
  // The column sits in a content widget inside the page background, which fills the window without
  // margins. The overlay is created last and stays out of the layout, so it stacks above the page,
  // and menus, toasts and dialogs can cover it.
  explicit Page(QSize size) {
    window.resize(size);
    auto* outer = new QVBoxLayout(&window);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget();
    column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);
    outer->addWidget(new V4PageBackground(content));
    overlay = new OverlayLayer(&window);
  }
  // Held by value, so the widgets parented below it go when the Page leaves its block. The two
  // pointers beneath are borrowed and must not be used after that.
  QWidget window;
  QVBoxLayout* column;
  OverlayLayer* overlay;
};

// Puts the widgets side by side, centred on their heights. The stretch at the end takes the spare
// width, so they keep to the left instead of spreading out. The layout makes them children of the
// returned box, which has no parent until the caller adds it to a layout.
QWidget* row(std::initializer_list<QWidget*> widgets, int spacing = 12) {
  auto* box = new QWidget();
  auto* layout = new QHBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  for (QWidget* widget : widgets) layout->addWidget(widget, 0, Qt::AlignVCenter);
  layout->addStretch(1);
  return box;
}

// Makes test members with ids from 0. Addresses repeat after nine, so in members(12) number 9 gets
// the first address again and number 11 the third. Even numbers are rounded and odd ones circles,
// so a group of two or more mixes both shapes. A count of 0 gives an empty list.
QList<GroupCompositeAvatarItem> members(int count) {
  const QStringList urls{avatar_assets::kDefaultUser, QString(), avatar_assets::kCodex,
                         avatar_assets::kClaudeCode,  QString(), avatar_assets::kHermes,
                         avatar_assets::kOpenClaw,    QString(), QStringLiteral("ftp://x/y.png")};
  QList<GroupCompositeAvatarItem> out;
  for (int i = 0; i < count; ++i) {
    out.append({i, urls[i % urls.size()], QString(), i % 2 ? NorviAvatarShape::circle : NorviAvatarShape::rounded});
  }
  return out;
}

}  // namespace

class KitGalleryTest : public QObject {
  Q_OBJECT

 private:
  // Deletes its folder with the pictures when the test object is destroyed, so to look at them
  // after a run TOVAN_GALLERY_DIR has to be set.
  QTemporaryDir m_temp;
  // Chosen in initTestCase(), before any picture is taken.
  QDir m_out;
  // Light pictures by name, filled by capture() in the light pass and compared with the dark ones
  // at the end of the dark pass.
  QHash<QString, QImage> m_light;

  // Changes the appearance shared by the whole process, so it stays in force for later pages and
  // tests until it is set again.
  void applyTheme(bool dark) {
    Appearance::instance().setTheme(dark ? CorvaneAppTheme::dark() : CorvaneAppTheme::light(), 0);
  }

  // Shows the page, lets beforeGrab open something on it, waits briefly and saves the picture.
  // beforeGrab runs once the window is up, so a menu or toast opens over a page that already has
  // its size. It is called before capture() returns, which is why callers may capture locals by
  // reference. The name must be unique within a pass, since it makes the file name and the key in
  // m_light: "avatars" becomes avatars_light.png or avatars_dark.png.
  QImage capture(Page& page, const QString& name, bool dark, const std::function<void()>& beforeGrab = {}) {
    page.window.show();
    // The result is not checked: grab() paints the widgets itself, so a picture can be taken even
    // where the platform never reports the window as exposed.
    [[maybe_unused]] const bool exposed = QTest::qWaitForWindowExposed(&page.window);
    if (beforeGrab) beforeGrab();
    // Runs the event loop for 30 ms, so that layout and other posted events caused by beforeGrab
    // are handled before the grab.
    QTest::qWait(30);
    // Paints the window and its child widgets. Something opened as a separate top-level window
    // would not be in the picture.
    const QImage image = page.window.grab().toImage();
    const QString file = m_out.filePath(name + (dark ? QStringLiteral("_dark.png") : QStringLiteral("_light.png")));
    image.save(file);
    if (!dark) m_light.insert(name, image);
    return image;
  }

  void renderAll(bool dark);

 private Q_SLOTS:
  // Qt Test runs this before the first test. A variable that is unset and one that is set but
  // empty both read as an empty string and lead to the temporary folder.
  void initTestCase() {
    const QString dir = qEnvironmentVariable("TOVAN_GALLERY_DIR");
    m_out = QDir(dir.isEmpty() ? m_temp.path() : dir);
    // Creates the folder with any missing parents, and also succeeds when it already exists.
    QVERIFY(m_out.mkpath(QStringLiteral(".")));
  }
  // Runs after the last test and puts the shared appearance back to light, since the dark pass
  // leaves it dark.
  void cleanupTestCase() { applyTheme(false); }

  // Must stay above darkTheme(): Qt Test runs the slots in the order of their declaration, and the
  // dark pass compares its pictures with those stored here.
  void lightTheme() { renderAll(false); }
  void darkTheme() { renderAll(true); }
};

// Builds one page per block, so its widgets are gone before the next block starts. To add a
// picture, call capture() with a new name and append the result to shots; it then takes part in
// both checks at the end.
void KitGalleryTest::renderAll(bool dark) {
  // Comes before any widget is built, because several pages read V4ThemeColors::of() while they
  // are put together and pass the colour on as a plain value.
  applyTheme(dark);
  QList<QImage> shots;

  {  // Page chrome.
    Page page(QSize(420, 760));
    auto* header = new V4Header(QStringLiteral("消息"));
    header->setLeading(new V4IconButton(glyphs::arrowBack(), QStringLiteral("返回"), true));
    auto* menu = new V4AnchoredMenu<int>(glyphs::moreHoriz(), QStringLiteral("更多功能"));
    menu->setItems({{1, QStringLiteral("添加好友"), glyphs::personAdd()}});
    header->setTrailing(menu);
    // Drops the side padding so that the headers reach the window's edges; the body below sets its
    // own 16 px at the sides.
    page.column->setContentsMargins(0, 0, 0, 16);
    page.column->addWidget(header);
    auto* centered = new V4Header(QStringLiteral("居中标题 Primary"));
    centered->setCentered(true);
    centered->setCompact(true);
    centered->setLevel(V4HeaderLevel::primary);
    centered->setLeading(new V4IconButton(glyphs::arrowBack(), QStringLiteral("返回"), true));
    page.column->addWidget(centered);
    auto* body = new QWidget();
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(16, 0, 16, 0);
    col->setSpacing(14);
    auto* tapSearch = new V4SearchBox(QStringLiteral("搜索会话、联系人"));
    // The two search boxes cover two uses: this one gets a tap function, the next a change
    // function and a typed text. The functions do nothing, as no input is sent here.
    tapSearch->setOnTap([] {});
    col->addWidget(tapSearch);
    auto* editSearch = new V4SearchBox(QStringLiteral("输入关键词"));
    editSearch->setOnChanged([](const QString&) {});
    editSearch->lineEdit()->setText(QStringLiteral("智能体 Agent"));
    col->addWidget(editSearch);
    // The function turns a value into its label. The values are strings already, so it returns
    // them as they are.
    auto* dropdown = new V4DropdownButton<QString>({QStringLiteral("简体中文"), QStringLiteral("English")},
                                                   [](const QString& s) { return s; });
    dropdown->setValue(QStringLiteral("简体中文"));
    col->addWidget(row({dropdown, new V4IconButton(glyphs::search(), QStringLiteral("搜索")),
                        new V4IconButton(glyphs::edit(), QStringLiteral("编辑"), true)}));
    col->addWidget(new V4SectionHeading(QStringLiteral("最近联系人"), QStringLiteral("共 12 人")));
    col->addWidget(new V4Divider(0));
    auto* dividerHalf = new V4Divider(40);
    // The colour is written as 0xAARRGGBB, so 0x80 makes it about half transparent (128 of 255)
    // before the opacity of 0.5 is set as well. The line thus shows a translucent colour and an
    // opacity together.
    dividerHalf->setColor(QColor::fromRgba(0x80C45843));
    dividerHalf->setOpacity(0.5);
    col->addWidget(dividerHalf);
    auto* panelContent = new QWidget();
    panelContent->setFixedHeight(60);
    auto* panelRow = new QHBoxLayout(panelContent);
    panelRow->addWidget(new V4Tag(QStringLiteral("在线"), V4ThemeColors::of().success));
    panelRow->addWidget(new V4Tag(QStringLiteral("公开-离线"), V4ThemeColors::of().accent));
    panelRow->addWidget(new V4Tag(QStringLiteral("失败"), QColor::fromRgba(0xFFC45843)));
    panelRow->addStretch(1);
    col->addWidget(new V4ContinuousPanel(panelContent, 8));
    // Counts of one, two and three digits, with 9 and 10 on either side of the step to a second
    // digit.
    col->addWidget(row({new V4UnreadBadge(9), new V4UnreadBadge(10), new V4UnreadBadge(100), new V4UnreadBadge(7)}));
    page.column->addWidget(body);
    page.column->addStretch(1);
    // Taken before anything is opened, since the next two pictures use the same page.
    shots << capture(page, QStringLiteral("page_chrome"), dark);
    // The anchored menu, open, and the dropdown list.
    shots << capture(page, QStringLiteral("anchored_menu_open"), dark, [menu] { menu->showMenu(); });
    // Closes the menu first, otherwise it would still cover the page in the dropdown picture.
    menu->removeMenu();
    shots << capture(page, QStringLiteral("dropdown_open"), dark, [dropdown] { dropdown->openMenu(); });
    dropdown->closeMenu();
  }

  {  // A destructive menu with three entries.
    Page page(QSize(320, 260));
    auto* menu = new V4AnchoredMenu<int>(glyphs::moreHoriz(), QStringLiteral("更多功能"));
    menu->setMenuWidth(188);
    // The true in the last entry marks it as destructive; the first two leave that field at its
    // default.
    menu->setItems({{1, QStringLiteral("编辑备注"), glyphs::edit()},
                    {2, QStringLiteral("查看资料"), glyphs::badge()},
                    {3, QStringLiteral("删除好友"), glyphs::deleteOutline(), true}});
    // Aligned right, the row shrinks to its natural width and sits at the right edge, so the 188
    // px menu opens from a button near the edge of a 320 px window.
    page.column->addWidget(row({new QWidget(), menu}), 0, Qt::AlignRight);
    // Gets no items, to show the button of a menu that has nothing to offer.
    auto* disabled = new V4AnchoredMenu<int>(glyphs::moreHoriz(), QStringLiteral("更多功能"));
    page.column->addWidget(row({disabled}));
    page.column->addStretch(1);
    shots << capture(page, QStringLiteral("anchored_menu_destructive"), dark, [menu] { menu->showMenu(); });
  }

  {  // Avatars and badges.
    Page page(QSize(560, 420));
    auto* placeholders = new QWidget();
    auto* placeholderRow = new QHBoxLayout(placeholders);
    // Six indexes without a picture address show the placeholders; the loop below repeats the
    // first three as circles.
    for (int i = 0; i < 6; ++i) placeholderRow->addWidget(new NorviAvatar(i, 48));
    for (int i = 0; i < 3; ++i) {
      placeholderRow->addWidget(new NorviAvatar(i, 48, QString(), std::nullopt, NorviAvatarShape::circle));
    }
    placeholderRow->addStretch(1);
    page.column->addWidget(placeholders);
    // Sets different picture sources side by side: the name default_avatar, bundled pictures, and
    // an ftp address that comes with default_avatar as a second choice. The failure placeholder
    // closes the row at the same 56 px for comparison.
    page.column->addWidget(row({
        new NorviAvatar(0, 56, QStringLiteral("default_avatar"), std::nullopt, NorviAvatarShape::circle),
        new NorviAvatar(0, 56, avatar_assets::kClaudeCode),
        new NorviAvatar(0, 56, avatar_assets::kCodex),
        new NorviAvatar(0, 56, avatar_assets::kOpenClaw, std::nullopt, NorviAvatarShape::circle),
        new NorviAvatar(0, 56, avatar_assets::kHermes),
        new NorviAvatar(0, 56, QStringLiteral("ftp://host/a.png"), QStringLiteral("default_avatar")),
        new AvatarLoadFailurePlaceholder(56, 56),
    }));
    auto* groups = new QWidget();
    auto* groupRow = new QHBoxLayout(groups);
    // Runs from the empty group through each size up to seven, then 9 and 12. The last is larger
    // than the nine addresses in members(), so some repeat.
    for (int count : {0, 1, 2, 3, 4, 5, 6, 7, 9, 12}) groupRow->addWidget(new GroupCompositeAvatar(members(count), 48));
    groupRow->addStretch(1);
    page.column->addWidget(groups);
    page.column->addWidget(row({new GroupCompositeAvatar(members(5), 96), new GroupCompositeAvatar(members(9), 96),
                                new ConversationBadgeIcon(avatar_assets::kGroupBadge, 22),
                                new ConversationBadgeIcon(avatar_assets::kAgentBadge, 22)}));
    page.column->addStretch(1);
    shots << capture(page, QStringLiteral("avatars"), dark);
  }

  {  // Toast, dialog actions, status messages and notices.
    Page page(QSize(420, 560));
    page.column->addWidget(new AppDialogActions(
        QStringLiteral("取消"), QStringLiteral("确定"), [] {}, [] {}));
    page.column->addWidget(new AppDialogActions(
        QStringLiteral("取消"), QStringLiteral("删除"), [] {}, [] {}, AppDialogActionTone::danger));
    // Passes an empty function for the second button, where the two pairs above pass one that does
    // nothing.
    page.column->addWidget(new AppDialogActions(QStringLiteral("取消"), QStringLiteral("确定"), [] {}, {}));
    page.column->addWidget(new AppStatusMessage(glyphs::errorOutline(), QStringLiteral("加载失败，请稍后重试"),
                                                QColor::fromRgba(0xFFEB9D2F)));
    page.column->addWidget(new InlineNotice(glyphs::wifiOff(), QStringLiteral("聊天连接异常"),
                                            QStringLiteral("正在尝试重新连接，消息可能无法及时送达。")));
    // A notice without an icon. Its text says in Chinese that it checks the cut after three lines,
    // so keep it long enough to need more than three at this width.
    page.column->addWidget(
        new InlineNotice(std::nullopt, QStringLiteral("智能体正在处理"),
                         QStringLiteral("这是一段较长的说明文字，用来检查最多三行的截断效果是否正确，"
                                        "超过三行的内容会以省略号结束，不会撑开整个提示框的高度，"
                                        "也不会覆盖下面的内容。再多写一些文字来确认截断。")));
    page.column->addStretch(1);
    shots << capture(page, QStringLiteral("feedback"), dark,
                     [&page] { AppToast::showOverlay(page.overlay, QStringLiteral("设置保存失败，请稍后重试")); });
  }

  {  // Modal cards: a confirmation and a one-field dialog over a page, narrower than their widest.
    // Nobody answers these dialogs, so awaiting them would never end; the tasks are kept here
    // instead. They are optional because each one comes into being inside beforeGrab. Standing
    // above the pages, they are destroyed after them, since locals go in reverse order.
    std::optional<QCoro::Task<bool>> confirmation;
    std::optional<QCoro::Task<std::optional<QString>>> input;
    Page page(QSize(380, 420));
    page.column->addWidget(new V4SectionHeading(QStringLiteral("会话列表")));
    page.column->addStretch(1);
    shots << capture(page, QStringLiteral("modal_confirmation"), dark, [&] {
      confirmation.emplace(showConfirmationDialog(
          page.overlay, {.key = QStringLiteral("galleryConfirm"),
                         .title = QStringLiteral("删除会话"),
                         .text = QStringLiteral("删除后，这个会话的聊天记录会从本机移除，且无法恢复。"),
                         .confirmLabel = QStringLiteral("删除"),
                         .tone = AppDialogActionTone::danger}));
    });
    // A page of its own, because the confirmation is still open on the first one and would show
    // behind the text dialog.
    Page second(QSize(380, 420));
    second.column->addStretch(1);
    shots << capture(second, QStringLiteral("modal_text_input"), dark, [&] {
      input.emplace(showTextInputDialog(second.overlay, {.key = QStringLiteral("galleryInput"),
                                                         .title = QStringLiteral("修改备注"),
                                                         .label = QStringLiteral("备注"),
                                                         .hint = QStringLiteral("请输入备注"),
                                                         .initialText = QStringLiteral("同事"),
                                                         .maxLength = 20,
                                                         .confirmLabel = QStringLiteral("保存")}));
    });
  }

  {  // Contact profile shell.
    Page page(QSize(390, 640));
    // The shell brings its own header and padding, so the page adds none.
    page.column->setContentsMargins(0, 0, 0, 0);
    ContactProfileShellConfig config;
    config.identity = {.displayName = QStringLiteral("林小雨"),
                       .nickname = QStringLiteral("小雨"),
                       .showNickname = true,
                       .account = QStringLiteral("lin.xiaoyu@example.com"),
                       .avatarIndex = 3,
                       .fallbackAvatarUrl = avatar_assets::kDefaultUser,
                       .onAvatarTap = [] {},
                       .avatarTooltip = QStringLiteral("查看头像")};
    config.onBack = [] {};
    config.title = QStringLiteral("好友资料");
    auto* more = new V4AnchoredMenu<int>(glyphs::moreHoriz(), QStringLiteral("更多功能"));
    more->setItems({{1, QStringLiteral("编辑备注"), glyphs::edit()}});
    config.headerTrailing = more;
    config.identityAction = new V4IconButton(glyphs::qrCode(), QStringLiteral("二维码"), true);
    // Created without a child and filled by setChild() once the rows are in place, while the other
    // panels here get their content in the constructor.
    auto* section = new V4ContinuousPanel(nullptr, 8);
    auto* sectionContent = new QWidget();
    auto* sectionColumn = new QVBoxLayout(sectionContent);
    sectionColumn->setContentsMargins(0, 0, 0, 0);
    sectionColumn->setSpacing(0);
    // The three rows cover the variants: tappable with a plain value, not tappable with a label
    // too long for its space, and tappable with a coloured value.
    sectionColumn->addWidget(
        new ProfileDetailInfoRow(glyphs::badge(), QStringLiteral("备注"), QStringLiteral("同事"), std::nullopt, [] {}));
    sectionColumn->addWidget(new V4Divider(56));
    sectionColumn->addWidget(new ProfileDetailInfoRow(glyphs::chatBubble(), QStringLiteral("一个特别长的标签名称"),
                                                      QStringLiteral("没有箭头的值")));
    sectionColumn->addWidget(new V4Divider(56));
    sectionColumn->addWidget(new ProfileDetailInfoRow(glyphs::hub(), QStringLiteral("状态"),
                                                      QStringLiteral("公开-在线"), V4ThemeColors::of().success, [] {}));
    section->setChild(sectionContent);
    // This box exists to give the panel its outer margins, as a section is handed over as one
    // widget.
    auto* sectionBox = new QWidget();
    auto* sectionPad = new QVBoxLayout(sectionBox);
    sectionPad->setContentsMargins(24, 16, 24, 0);
    sectionPad->addWidget(section);
    config.sections = {sectionBox};
    config.bottomAction = new AppDialogActions(
        QStringLiteral("发消息"), QStringLiteral("添加好友"), [] {}, [] {});
    // The config is moved from here and must not be read afterwards.
    page.column->addWidget(new ContactProfileShell(std::move(config)));
    shots << capture(page, QStringLiteral("contact_profile"), dark);
  }

  {  // Split pane.
    Page page(QSize(1000, 320));
    page.column->setContentsMargins(0, 0, 0, 0);
    auto* left = new V4ContinuousPanel(new V4SectionHeading(QStringLiteral("会话列表")), 8);
    auto* right = new V4ContinuousPanel(new V4SectionHeading(QStringLiteral("聊天内容")), 8);
    auto* pane = new ResizableWideSplitPane(left, right);
    pane->setDividerColor(V4ThemeColors::of().border);
    // At a pane width of 1000 the 360 px lie within the limits, so they are shown unchanged; with
    // the 8 px handle, 632 px remain on the right.
    pane->setLeftWidth(360);
    page.column->addWidget(pane);
    shots << capture(page, QStringLiteral("split_pane"), dark);
  }

  // Checked after all the blocks, so one empty picture does not keep the others from being
  // written.
  for (const QImage& shot : shots) QVERIFY(!shot.isNull());
  if (dark) {
    // Every picture changes with the theme.
    for (auto it = m_light.cbegin(); it != m_light.cend(); ++it) {
      // The key with this suffix is the name under which capture() saved the dark picture, so the
      // two suffixes have to change together.
      const QImage darkShot(m_out.filePath(it.key() + QStringLiteral("_dark.png")));
      QVERIFY2(darkShot != it.value(), qPrintable(it.key()));
    }
  }
}

QTEST_MAIN(KitGalleryTest)
#include "tst_kit_gallery.moc"
