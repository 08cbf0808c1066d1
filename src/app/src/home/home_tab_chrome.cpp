/*
 * Builds the widgets that the home tabs share and holds two helpers for their lists. The add menu
 * and the search row are returned without a parent, so the caller has to place them. The list
 * helpers keep no state here: the last painted colour and the overscroll sum belong to the caller,
 * who passes the same variables each time.
 */
#include "app/src/home/home_tab_chrome.h"

#include <QHBoxLayout>
#include <QListView>
#include <QScrollBar>
#include <QWheelEvent>

#include "shared/widgets/icon_glyph.h"
#include "shared/widgets/v4_anchored_menu.h"
#include "shared/widgets/v4_header.h"

namespace tovan::home_tab_chrome {
namespace {

enum class HomeAddAction { addFriend, addAgent, createGroup };

void runIfSet(const std::function<void()>& action) {
  if (action) action();
}

}  // namespace

V4Header* header(const QString& title, QWidget* parent) {
  auto* header = new V4Header(title, parent);
  header->setLevel(V4HeaderLevel::primary);
  header->setCompact(true);
  header->setCentered(false);
  return header;
}

QWidget* addMenu(const QString& buttonKey, AddMenuActions actions) {
  auto* menu = new V4AnchoredMenu<HomeAddAction>(IconGlyph{QStringLiteral("assets/images/icons/add.svg")},
                                                 QStringLiteral("更多功能"));
  menu->setButtonKey(buttonKey);
  menu->setItems({
      {HomeAddAction::addFriend, QStringLiteral("添加好友"),
       IconGlyph{QStringLiteral("assets/images/contact_menu/add_friend.svg")}},
      {HomeAddAction::addAgent, QStringLiteral("添加智能体"),
       IconGlyph{QStringLiteral("assets/images/contact_menu/add_agent.svg")}},
      {HomeAddAction::createGroup, QStringLiteral("创建群聊"), glyphs::groupAdd()},
  });
  // The callbacks are moved into the handler because it runs long after addMenu has returned. An
  // entry whose callback is empty does nothing.
  menu->setOnSelected([actions = std::move(actions)](const HomeAddAction& action) {
    switch (action) {
      case HomeAddAction::addFriend: runIfSet(actions.addFriend); break;
      case HomeAddAction::addAgent: runIfSet(actions.addAgent); break;
      case HomeAddAction::createGroup: runIfSet(actions.createGroup); break;
    }
  });
  return menu;
}

QHBoxLayout* searchRow(QWidget* search) {
  auto* row = new QHBoxLayout;
  row->setContentsMargins(16, 4, 16, 8);
  row->addWidget(search);
  return row;
}

void setUpList(QListView* list, const QString& key, const QString& accessibleName) {
  list->setObjectName(key);
  list->setAccessibleName(accessibleName);
  list->setFrameShape(QFrame::NoFrame);
  list->setMouseTracking(true);
  list->setSelectionMode(QAbstractItemView::NoSelection);
  list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void fillListBackground(QListView* list, const QColor& background, QColor& painted) {
  // The first call paints only if painted starts out different from the background; a default
  // QColor is invalid and so differs from any valid colour.
  if (background == painted) return;
  painted = background;
  QWidget* viewport = list->viewport();
  QPalette palette = viewport->palette();
  palette.setColor(viewport->backgroundRole(), background);
  viewport->setPalette(palette);
  // Without this the viewport would not fill itself with the palette colour set above.
  viewport->setAutoFillBackground(true);
}

// With a threshold of 240, a first step of 120 gives false and a second makes 240, so it returns
// true and starts again from 0.
bool pulledPastTop(const QListView* list, const QWheelEvent* wheel, int& overscroll, int threshold) {
  const QScrollBar* bar = list->verticalScrollBar();
  // A step down, a purely sideways one (y is 0) or a list not at its top ends the pull, so only
  // consecutive upward steps add up.
  if (wheel->angleDelta().y() <= 0 || bar->value() != bar->minimum()) {
    overscroll = 0;
    return false;
  }
  overscroll += wheel->angleDelta().y();
  if (overscroll < threshold) return false;
  overscroll = 0;
  return true;
}

}  // namespace tovan::home_tab_chrome
