#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "core/network/api_environment.h"
#include "features/dev_debug/domain/dev_debug_settings_view_state.h"

namespace tovan {

class PreferencesDevDebugSettingsStore;

// The developer page's logic: edits a pending copy of the developer settings (server, custom endpoint, log
// switches) and writes it on save; runs the full local data reset on request. Holds one state value and
// emits changed() after every change until disposed.
class DevDebugSettingsViewModel : public QObject {
  Q_OBJECT
 public:
  // A host action awaited by the view model.
  using Callback = std::function<QCoro::Task<void>()>;

  // clearAllLocalData and localDataResetComplete may be empty; clearing then fails.
  DevDebugSettingsViewModel(std::shared_ptr<PreferencesDevDebugSettingsStore> store, Callback clearAllLocalData,
                            Callback localDataResetComplete, QObject* parent = nullptr);
  ~DevDebugSettingsViewModel() override;

  const DevDebugSettingsViewState& state() const { return m_state; }
  bool isDisposed() const { return m_disposed; }

  // Reads the stored settings. Throws when the store cannot be read.
  void load();
  void selectEnvironment(const ApiEnvironment& row);
  void selectCustom();
  void updateCustomBaseUrl(const QString& text);
  void updateCustomWebSocketPort(const QString& text);
  void setHttpLogEnabled(bool enabled);
  void setParsedLogEnabled(bool enabled);
  void setWebSocketLogEnabled(bool enabled);
  void setWebSocketPresenceLogEnabled(bool enabled);
  void setChatSendLogEnabled(bool enabled);

  // Writes the pending settings; does nothing unless canSave(). Never throws: the outcome is the message.
  QCoro::Task<void> save();
  // Runs the reset and then its completion; does nothing while clearing. Never throws.
  QCoro::Task<void> clearLocalData();
  // No more notifications; listeners are released.
  void dispose();

  std::optional<QString> customBaseUrlError() const;
  std::optional<QString> customWebSocketPortError() const;
  // The websocket address the pending server would use; none for an invalid custom endpoint.
  std::optional<QString> pendingWebSocketUri() const;
  bool canSave() const;

 Q_SIGNALS:
  void changed();

 private:
  void setState(DevDebugSettingsViewState next);
  void edit(const std::function<void(DevDebugSettingsViewState&)>& change);
  bool customEndpointValid() const;

  std::shared_ptr<PreferencesDevDebugSettingsStore> m_store;
  Callback m_clearAllLocalData;
  Callback m_localDataResetComplete;
  DevDebugSettingsViewState m_state;
  bool m_disposed = false;
};

// Opens the process-wide store, builds the view model and loads it.
QCoro::Task<std::unique_ptr<DevDebugSettingsViewModel>> createDevDebugSettingsViewModel(
    DevDebugSettingsViewModel::Callback clearAllLocalData, DevDebugSettingsViewModel::Callback localDataResetComplete);

}  // namespace tovan
