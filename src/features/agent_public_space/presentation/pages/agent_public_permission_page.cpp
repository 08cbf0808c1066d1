/*
 * Builds the permission page once, in the constructor, from the page's own copy of the permission:
 * a header with a back button, a row for the mode and, depending on that mode, a panel of skill
 * rows or a short note. Labels and rows look up their theme colours again through the callbacks
 * given to followAppearance, so nothing has to be rebuilt when the appearance changes. The back
 * button and the Escape key both end in leave, which pops the nearest navigator.
 */
#include "features/agent_public_space/presentation/pages/agent_public_permission_page.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "shared/widgets/icon_glyph.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/nearest_navigator.h"
#include "shared/widgets/profile_detail_info_row.h"
#include "shared/widgets/style_sheet_color.h"
#include "shared/widgets/v4_continuous_panel.h"
#include "shared/widgets/v4_header.h"
#include "shared/widgets/v4_icon_button.h"
#include "shared/widgets/v4_page_background.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

const IconGlyph kSkillCheckGlyph{QStringLiteral("assets/images/icons/check.svg")};
const IconGlyph kPermissionModeGlyph{QStringLiteral("assets/images/icons/rule.svg")};

QLabel* permissionPageLabel(const QString& text, double px, QFont::Weight weight, bool secondary, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Captures only whether the text is primary or secondary, not a colour, so each run looks up the
  // colours valid at that moment. It is applied once by hand below and then handed to
  // followAppearance.
  const auto restyle = [label, px, weight, secondary] {
    const V4ThemeColors colors = V4ThemeColors::of(label);
    label->setFont(kitFont(px, weight));
    label->setStyleSheet(QStringLiteral("color:%1;background:transparent;")
                             .arg(styleSheetColor(secondary ? colors.secondaryText : colors.primaryText)));
  };
  restyle();
  followAppearance(label, restyle);
  return label;
}

// One listed skill: a check in the accent colour, the name and its description below.
class PublicSkillRow : public QWidget {
 public:
  PublicSkillRow(const AgentPublicPermissionSkill& skill, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("agentPublicPermissionSkill"));
    auto* layout = new QVBoxLayout(this);
    // The left margin keeps the text clear of the painted check, which covers x from 16 to 34 and
    // so leaves a gap of 10 before the text at 44. Change it together with the rectangle in
    // paintEvent.
    layout->setContentsMargins(44, 12, 16, 12);
    layout->setSpacing(2);
    layout->addWidget(permissionPageLabel(skill.name, 15, QFont::Medium, false, this));
    // A description of only white space adds no label, so the row shrinks to the name; any other
    // description is shown untrimmed.
    if (!skill.description.trimmed().isEmpty())
      layout->addWidget(permissionPageLabel(skill.description, 13, QFont::Normal, true, this));
    // The check is painted and not a child widget, so a changed accent colour shows only after a
    // repaint.
    followAppearance(this, [this] { update(); });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The rectangle is fixed to the top of the row, so the check stays beside the name however
    // many lines the description wraps to.
    paintIconGlyph(painter, QRectF(16, 13, 18, 18), kSkillCheckGlyph, V4ThemeColors::of(this).accent);
  }
};

}  // namespace

// Both flags must hold: of one skill that is active and authorized, one only active and one only
// authorized, just the first is kept. A skill with default flags is left out, because authorized
// starts as false.
QList<AgentPublicPermissionSkill> AgentPublicPermissionPage::shownSkills(const AgentPublicPermission& permission) {
  QList<AgentPublicPermissionSkill> shown;
  for (const AgentPublicPermissionSkill& skill : permission.skills) {
    if (skill.active && skill.authorized) shown.append(skill);
  }
  return shown;
}

QString AgentPublicPermissionPage::modeLabel(const QString& permissionMode) {
  return permissionMode == QLatin1String("full_access") ? QStringLiteral("全权开放") : QStringLiteral("按 Skill 开放");
}

AgentPublicPermissionPage::AgentPublicPermissionPage(AgentPublicPermission permission, QWidget* parent)
    : QWidget(parent), m_permission(std::move(permission)) {
  setObjectName(QStringLiteral("agentPublicPermissionPage"));
  // Without a focus policy the page could not take the keyboard focus, which it needs for
  // keyPressEvent to see Escape.
  setFocusPolicy(Qt::StrongFocus);
  auto* column = new QWidget;
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* header = new V4Header(QStringLiteral("权限"));
  auto* back = new V4IconButton(glyphs::arrowBack(), QStringLiteral("返回"), true);
  back->setObjectName(QStringLiteral("agentPublicPermissionBack"));
  back->setAccessibleName(QStringLiteral("返回"));
  back->setOnPressed([this] { leave(); });
  header->setLeading(back);
  layout->addWidget(header);

  auto* content = new QWidget;
  auto* list = new QVBoxLayout(content);
  list->setContentsMargins(16, 12, 16, 24);
  list->setSpacing(0);
  auto* mode = new ProfileDetailInfoRow(kPermissionModeGlyph, QStringLiteral("开放方式"),
                                        modeLabel(m_permission.permissionMode));
  mode->setObjectName(QStringLiteral("agentPublicPermissionMode"));
  list->addWidget(new V4ContinuousPanel(mode, 16));
  list->addSpacing(12);
  if (m_permission.permissionMode == QLatin1String("skill_limited")) {
    QLabel* heading = permissionPageLabel(QStringLiteral("开放 Skill"), 16, QFont::DemiBold, false, content);
    heading->setContentsMargins(4, 4, 4, 8);
    list->addWidget(heading);
    const QList<AgentPublicPermissionSkill> skills = shownSkills(m_permission);
    // Tests the filtered list, not the raw one: a permission with one inactive and one
    // unauthorized skill gets the note instead of an empty panel.
    if (skills.isEmpty()) {
      QLabel* none = permissionPageLabel(QStringLiteral("当前仅开放内置默认能力"), 14, QFont::Normal, true, content);
      // The note in the other branch bears the same object name; the branches exclude each other,
      // so a page holds at most one widget of that name.
      none->setObjectName(QStringLiteral("agentPublicPermissionNote"));
      none->setContentsMargins(4, 0, 4, 0);
      list->addWidget(none);
    } else {
      auto* rows = new QWidget;
      auto* rowsLayout = new QVBoxLayout(rows);
      rowsLayout->setContentsMargins(0, 0, 0, 0);
      rowsLayout->setSpacing(0);
      for (const AgentPublicPermissionSkill& skill : skills) rowsLayout->addWidget(new PublicSkillRow(skill, rows));
      list->addWidget(new V4ContinuousPanel(rows, 16));
    }
  } else {
    QLabel* all =
        permissionPageLabel(QStringLiteral("当前关系可使用 Agent 的全部能力。"), 14, QFont::Normal, true, content);
    all->setObjectName(QStringLiteral("agentPublicPermissionNote"));
    all->setContentsMargins(4, 0, 4, 0);
    list->addWidget(all);
  }
  // The scroll area stretches the content to at least its own height; this stretch takes up the
  // spare space and keeps short content at the top.
  list->addStretch(1);
  auto* scroll = new QScrollArea;
  // Makes the content follow the width of the viewport, so long labels wrap; the horizontal scroll
  // bar can therefore stay off.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(content);
  // Must come after setWidget, which switches the automatic background fill of its widget on.
  // Together with the transparent style and the unfilled viewport below, it lets the page
  // background show through.
  content->setAutoFillBackground(false);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  scroll->viewport()->setAutoFillBackground(false);
  layout->addWidget(scroll, 1);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(new V4PageBackground(column));
}

void AgentPublicPermissionPage::leave() {
  // The navigator is looked up when leaving and not in the constructor, where the page need not be
  // placed under one yet. Without a navigator nothing happens.
  if (Navigator* navigator = nearestNavigator(this)) navigator->pop();
}

void AgentPublicPermissionPage::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    leave();
    // Returns without the base handler, which would ignore the key and let it travel on to the
    // parent widgets after the page was already popped.
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace tovan
