/*
 * Renders group chat screens off the live widgets into PNG pictures, one per variant, theme and
 * pixel ratio. The data function multiplies the variants by light and dark and by two ratios, and
 * the test then builds one window per row, pushes the matching page on a navigator or opens the
 * mention sheet, and renders the window into an image. Small builders supply fixed members and
 * candidates, whose ids the test uses to preselect entries. A row passes when the picture could be
 * saved and its top left corner is opaque.
 */
#include <QtTest>

#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>

#include "core/theme/app_theme.h"
#include "core/theme/appearance.h"
#include "features/chat/presentation/groups/group_member_picker_pages.h"
#include "features/chat/presentation/groups/group_mention_picker_sheet.h"
#include "features/chat/presentation/groups/group_profile_page.h"
#include "features/chat/presentation/groups/group_profile_view_model.h"
#include "shared/widgets/navigator.h"
#include "shared/widgets/overlay_layer.h"
#include "shared/widgets/v4_theme_colors.h"

using namespace tovan;
using namespace Qt::StringLiterals;

namespace {

// Takes the caller's temporary directory by reference because only its path is returned: the
// directory must outlive the save. Without TOVAN_GALLERY_DIR the picture is therefore deleted when
// the test row ends.
QString outputDir(QTemporaryDir& temp) {
  const QString dir = qEnvironmentVariable("TOVAN_GALLERY_DIR");
  if (dir.isEmpty()) return temp.path();
  QDir().mkpath(dir);
  return dir;
}

// The type decides which id is filled: "agent" sets the agent connection id and source, anything
// else sets the user id.
ChatConversationMember member(const QString& type, const QString& id, const QString& name, bool owner = false) {
  ChatConversationMember m;
  m.memberType = type;
  if (type == u"agent"_s) {
    m.agentConnectionId = id;
    m.source = u"hermes"_s;
  } else {
    m.userId = id;
  }
  m.displayName = name;
  m.isOwner = owner;
  return m;
}

// The owner's id "me" has to match the own user id that the test passes to the view model and the
// mention picker.
QList<ChatConversationMember> members() {
  return {member(u"user"_s, u"me"_s, u"我自己"_s, true), member(u"user"_s, u"u2"_s, u"张小明同学的长名字"_s),
          member(u"agent"_s, u"a1"_s, u"写作助手"_s),    member(u"user"_s, u"u3"_s, u"李四"_s),
          member(u"user"_s, u"u4"_s, u"王五"_s),         member(u"agent"_s, u"a2"_s, u"翻译官"_s),
          member(u"user"_s, u"u5"_s, u"Eve"_s),          member(u"user"_s, u"u6"_s, u"赵六"_s)};
}

DmConversationSummary summary(bool disbanded) {
  DmConversationSummary::Fields f;
  f.conversationId = u"g1"_s;
  f.type = u"group"_s;
  f.isOwner = true;
  f.members = members();
  f.title = u"周末徒步小分队"_s;
  if (disbanded) f.unavailableReason = u"GROUP_DISBANDED"_s;
  return DmConversationSummary(f);
}

// The test preselects "a1" and "u2" by id, so both must stay in this list.
QList<GroupAddMemberCandidate> candidates() {
  return {
      {u"u1"_s, u"小艾"_s, u"ai@example.com"_s, 1, {}, false, {}},
      {u"u2"_s, u"Bob"_s, u"13800000000"_s, 2, {}, false, {}},
      {u"a1"_s, u"写作助手"_s, u"hermes · 擅长长文写作、润色与翻译，也能帮你整理会议纪要和周报"_s, 5, {}, true, {}}};
}

}  // namespace

class GroupScreensGalleryTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Row names combine all three values, for example "create-dark@2x"; 7 variants, 2 themes and 2
  // ratios give 28 rows.
  void page_data() {
    QTest::addColumn<bool>("dark");
    QTest::addColumn<double>("ratio");
    QTest::addColumn<QString>("variant");
    for (const char* variant :
         {"create", "create_empty", "add", "add_empty", "profile", "profile_disbanded", "mention"}) {
      for (bool dark : {false, true}) {
        for (double ratio : {1.0, 2.0}) {
          QTest::addRow("%s-%s@%gx", variant, dark ? "dark" : "light", ratio)
              << dark << ratio << QString::fromLatin1(variant);
        }
      }
    }
  }

  void page() {
    QFETCH(bool, dark);
    QFETCH(double, ratio);
    QFETCH(QString, variant);
    Appearance::instance().setTheme(dark ? CorvaneAppTheme::dark() : CorvaneAppTheme::light(), 0);
    QWidget window;
    window.resize(420, 720);
    auto* navigator = new Navigator(&window);
    navigator->setGeometry(window.rect());
    navigator->setFirstRoute(new QWidget);
    new OverlayLayer(&window);
    GroupProfileViewModel viewModel(nullptr, u"g1"_s, u"me"_s, summary(variant == u"profile_disbanded"_s));
    if (variant == u"create"_s || variant == u"create_empty"_s) {
      auto* page = new CreateGroupPage(variant == u"create"_s ? candidates() : QList<GroupAddMemberCandidate>(),
                                       [](QStringList) -> QCoro::Task<void> { co_return; });
      if (variant == u"create"_s) page->setCandidateSelected(u"a1"_s, true);
      navigator->pushPage(page);
    } else if (variant == u"add"_s || variant == u"add_empty"_s) {
      auto* page =
          new GroupAddMembersPage(variant == u"add"_s ? candidates() : QList<GroupAddMemberCandidate>(),
                                  [](QStringList) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
      if (variant == u"add"_s) page->setCandidateSelected(u"u2"_s, true);
      navigator->pushPage(page);
    } else if (variant.startsWith(u"profile"_s)) {
      navigator->pushPage(new GroupProfilePage(&viewModel, {u"me"_s, {}, {}, {}, {}, {}}));
    }
    window.show();
    // The sheet is driven like a user would: its mode button is clicked first, then row 1 and row
    // 0 are activated, in that order.
    if (variant == u"mention"_s) {
      auto* vm = GroupMentionPickerViewModel::memoryOnly(u"me"_s, {}, members());
      GroupMentionPickerSheet* sheet = showGroupMentionPicker(&window, vm, {}, {});
      sheet->modeButton()->click();
      sheet->activateRow(1);
      sheet->activateRow(0);
    }
    QTest::qWait(60);

    // The image holds device pixels, 840 x 1440 at ratio 2, while its device pixel ratio keeps
    // painting in the window's 420 x 720 coordinates. The transparent fill lets the alpha check
    // below detect a corner that nothing painted.
    QImage image(window.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    window.render(&image);
    QTemporaryDir temp;
    const QString file = QStringLiteral("%1/group_%2_%3_%4x.png")
                             .arg(outputDir(temp), variant, dark ? u"dark"_s : u"light"_s)
                             .arg(ratio);
    QVERIFY(image.save(file));
    // The page (or the sheet's dimmed window) painted its background at the top left.
    QVERIFY(image.pixelColor(QPoint(2, 2) * ratio).alpha() == 255);
  }
};

QTEST_MAIN(GroupScreensGalleryTest)
#include "tst_group_screens_gallery.moc"
