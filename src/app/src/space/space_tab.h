#pragma once

#include <QAbstractButton>
#include <QWidget>
#include <functional>

namespace tovan {

class AgentPublicSpaceContent;
class HomeScreenState;

// The space header's button that opens the add-agent page: a 40 px glass tile with the agent badge.
class SpaceAgentSetupButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit SpaceAgentSetupButton(std::function<void()> onTap, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {40, 40}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The "空间" tab (and the wide space pane): the header with the setup button above the public agent list of the
// home's one view model; an agent opens its public profile.
class SpaceTab : public QWidget {
  Q_OBJECT
 public:
  SpaceTab(HomeScreenState* home, std::function<void()> openAgentSetup, QWidget* parent = nullptr);

  AgentPublicSpaceContent* content() const { return m_content; }
  SpaceAgentSetupButton* setupButton() const { return m_setup; }

 private:
  AgentPublicSpaceContent* m_content;
  SpaceAgentSetupButton* m_setup;
};

}  // namespace tovan
