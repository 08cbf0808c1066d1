#pragma once

#include <QColor>
#include <QString>
#include <functional>

class QHBoxLayout;
class QListView;
class QWheelEvent;
class QWidget;

namespace tovan {

class V4Header;

// The pieces the home tabs (conversations, contacts, notifications) build alike.
namespace home_tab_chrome {

// A tab's compact primary header, its title at the start.
V4Header* header(const QString& title, QWidget* parent);

// The header's "更多功能" menu: "添加好友", "添加智能体" and "创建群聊"; buttonKey names its button.
struct AddMenuActions {
  std::function<void()> addFriend;
  std::function<void()> addAgent;
  std::function<void()> createGroup;
};
QWidget* addMenu(const QString& buttonKey, AddMenuActions actions);

// The row that holds the tab's search entry under the header.
QHBoxLayout* searchRow(QWidget* search);

// A frameless list of painted rows: hover tracking, no selection, scrolled by pixel, no horizontal bar.
void setUpList(QListView* list, const QString& key, const QString& accessibleName);

// Fills the list's viewport with the page background; painted remembers the colour last set, so an unchanged
// background costs nothing.
void fillListBackground(QListView* list, const QColor& background, QColor& painted);

// Adds a wheel that pulls the list down at its top to overscroll (any other wheel resets it); true, with
// overscroll reset, once it reaches threshold.
bool pulledPastTop(const QListView* list, const QWheelEvent* wheel, int& overscroll, int threshold);

}  // namespace home_tab_chrome
}  // namespace tovan
