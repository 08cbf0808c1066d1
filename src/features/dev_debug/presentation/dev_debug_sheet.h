#pragma once

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "features/dev_debug/domain/dev_debug_settings_view_model.h"

namespace tovan {

class DevDebugSheetContent;

// The developer page ("开发调试"): the server in use, the choice of another environment or a custom endpoint,
// the console log switches and the full local data reset. A thin view over DevDebugSettingsViewModel.
class DevDebugSheet : public QWidget {
  Q_OBJECT
 public:
  using Callback = DevDebugSettingsViewModel::Callback;
  using ViewModelFactory =
      std::function<QCoro::Task<std::unique_ptr<DevDebugSettingsViewModel>>(Callback clearAll, Callback complete)>;

  // resolvedBaseUrl: the base address the running process uses. The two callbacks go to the view model.
  // factory: how the view model is made (default: over the process-wide store).
  DevDebugSheet(QString resolvedBaseUrl, Callback onLocalDataReset, Callback onLocalDataResetComplete,
                std::function<void()> onBack, QWidget* parent = nullptr, ViewModelFactory factory = {});
  ~DevDebugSheet() override;

  // None before the view model is made.
  DevDebugSettingsViewModel* viewModel() const { return m_viewModel.get(); }
  std::optional<QString> loadError() const { return m_loadError; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QCoro::Task<void> start(ViewModelFactory factory, Callback onLocalDataReset, Callback onLocalDataResetComplete);
  void adopt(std::unique_ptr<DevDebugSettingsViewModel> viewModel);
  void showLoadError();
  void setBody(QWidget* body);
  void confirmClearAllLocalData();

  QString m_resolvedBaseUrl;
  std::function<void()> m_onBack;
  std::unique_ptr<DevDebugSettingsViewModel> m_viewModel;
  std::optional<QString> m_loadError;
  QPointer<QWidget> m_body;
  QPointer<DevDebugSheetContent> m_content;
  QTimer m_refreshTimer;
};

}  // namespace tovan
