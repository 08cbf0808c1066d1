#pragma once

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include "features/agents/presentation/providers/agent_setup_view_model.h"
#include "features/agents/presentation/widgets/agent_setup_flow.h"

class QLabel;
class QProgressBar;
class QScrollArea;
class QVBoxLayout;

namespace tovan {

class AgentSourceSelector;
class AgentsRepository;
struct AgentSourcesResult;
class HomeScreenState;

// What the add-agent sheet needs of the home: its agents repository (null when it cannot be had), the signed-in
// owner's names for the default nicknames, and the server address written into the copy texts (the resolved
// server's when none).
struct AgentSetupSheetServices {
  std::function<QCoro::Task<std::shared_ptr<AgentsRepository>>()> resolveAgentsRepository;
  QString ownerDisplayName;
  QString ownerName;
  std::optional<QString> apiBaseUrl;

  static AgentSetupSheetServices forHome(HomeScreenState* home);
};

// The body of the add-agent page: "选择接入的智能体" with the source list (the fallback list at first, then the
// server's; a progress bar while it loads), the list's notice, and the pairing flow once the agents repository
// is known. The view model lives as long as the sheet.
class AgentSetupSheet : public QWidget {
  Q_OBJECT
 public:
  static inline const QString kSourcesCachedNotice = QStringLiteral("当前显示的是上次成功同步的接入来源。");
  static inline const QString kSourcesFailedNotice = QStringLiteral("来源列表加载失败，已切换到内置兜底选项。");

  AgentSetupSheet(AgentSetupSheetServices services, QStringList fallbackSources, QWidget* parent = nullptr);
  ~AgentSetupSheet() override;

  QStringList sources() const { return m_sources; }
  QString selectedSource() const { return m_selected; }
  bool isLoading() const { return m_loading; }
  std::optional<QString> sourcesNotice() const { return m_notice; }
  AgentSetupViewModel* viewModel() const { return m_viewModel; }
  AgentSourceSelector* sourceSelector() const { return m_selector; }
  AgentSetupFlow* flow() const { return m_flow; }
  QScrollArea* scrollArea() const { return m_scroll; }

  void selectSource(const QString& source);

 private:
  void ensureSetupViewModel();
  QCoro::Task<void> createSetupViewModel();
  void syncNicknameController();
  QCoro::Task<void> loadAgentSources();
  void applySources(const QStringList& names, std::optional<QString> notice);
  void copySetupText(const QString& text, const QString& message);
  void handleGenerateBlocked(const QString& message);
  void refresh();
  void restyle();

  AgentSetupSheetServices m_services;
  QStringList m_fallback;
  QStringList m_sources;
  QString m_selected;
  bool m_loading = true;
  std::optional<QString> m_notice;
  bool m_resolvingRepository = false;
  QPointer<AgentSetupViewModel> m_viewModel;

  QScrollArea* m_scroll;
  QVBoxLayout* m_body;
  QLabel* m_heading;
  QProgressBar* m_progress;
  AgentSourceSelector* m_selector;
  QLabel* m_noticeLabel;
  QPointer<AgentSetupFlow> m_flow;
};

// The page "添加智能体": a header with the back button ("返回"; the given back action, else it closes the page)
// over the sheet.
class AgentSetupPage : public QWidget {
  Q_OBJECT
 public:
  AgentSetupPage(AgentSetupSheetServices services, QStringList fallbackSources, std::function<void()> back = {},
                 QWidget* parent = nullptr);

  AgentSetupSheet* sheet() const { return m_sheet; }
  void goBack();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::function<void()> m_back;
  AgentSetupSheet* m_sheet;
};

}  // namespace tovan
