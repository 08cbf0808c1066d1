/*
 * Runs the developer page on a single state value: load fills it from the store, each edit swaps
 * in a changed copy, and save freezes it into a snapshot and writes that step by step. Saved log
 * switches reach the running process at once, while a new address or port waits for a restart.
 * save and clearLocalData raise their flag before the first await, which keeps a second run out,
 * and check the guard before they touch members again.
 */
#include "features/dev_debug/domain/dev_debug_settings_view_model.h"

#include <QDebug>
#include <QPointer>
#include <exception>

#include "core/async/await_guard.h"
#include "core/logging/log_categories.h"
#include "core/network/api_config.h"
#include "core/network/api_deployment.h"
#include "features/dev_debug/data/dev_debug_runtime_settings.h"
#include "features/dev_debug/data/preferences_dev_debug_settings_store.h"
#include "features/dev_debug/domain/dev_debug_save_snapshot.h"

namespace tovan {
namespace {

QString portText(std::optional<int> port) { return port ? QString::number(*port) : QString(); }

// Rethrows to recover the exception's type; one that is not a std::exception has no text, so only
// the label is logged.
void logFailure(const char* what, std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    qCWarning(lcDevDebug).noquote() << what << e.what();
  } catch (...) {
    qCWarning(lcDevDebug).noquote() << what;
  }
}

}  // namespace

DevDebugSettingsViewModel::DevDebugSettingsViewModel(std::shared_ptr<PreferencesDevDebugSettingsStore> store,
                                                     Callback clearAllLocalData, Callback localDataResetComplete,
                                                     QObject* parent)
    : QObject(parent),
      m_store(std::move(store)),
      m_clearAllLocalData(std::move(clearAllLocalData)),
      m_localDataResetComplete(std::move(localDataResetComplete)) {}

DevDebugSettingsViewModel::~DevDebugSettingsViewModel() = default;

// The state is still replaced after disposal; just the signal is held back.
void DevDebugSettingsViewModel::setState(DevDebugSettingsViewState next) {
  m_state = std::move(next);
  if (!m_disposed) Q_EMIT changed();
}

// The message is cleared after the change, so the outcome of an earlier save disappears with the
// next edit, and a message set inside the change would be lost.
void DevDebugSettingsViewModel::edit(const std::function<void(DevDebugSettingsViewState&)>& change) {
  DevDebugSettingsViewState next = m_state;
  change(next);
  next.message.reset();
  setState(std::move(next));
}

void DevDebugSettingsViewModel::load() {
  const DevDebugSettings stored = m_store->read();
  DevDebugSettingsViewState next = m_state;
  next.settings = stored;
  // No stored override means the production address, which is looked up in the table like any
  // other.
  next.selection =
      devDebugSelectionForBaseUrl(stored.baseUrlOverride.value_or(ApiDeployment::current().productionBaseUrl));
  // Take a stored override "host-x" with port 9000, no matching row and no custom keys: the fields
  // show "host-x" and "9000", and the pair is also kept as unmatched for the next save to
  // preserve. If even one custom value is stored, the fields come from the custom keys instead.
  if (next.selection == DevDebugEnvironmentSelection::custom && !stored.customBaseUrl && !stored.customWebSocketPort) {
    next.unmatchedBaseUrl = stored.baseUrlOverride;
    next.unmatchedWebSocketPort = stored.webSocketPortOverride;
    next.customBaseUrl = stored.baseUrlOverride.value_or(QString());
    next.customWebSocketPort = portText(stored.webSocketPortOverride);
  } else {
    next.customBaseUrl = stored.customBaseUrl.value_or(QString());
    next.customWebSocketPort = portText(stored.customWebSocketPort);
  }
  next.loaded = true;
  setState(std::move(next));
}

void DevDebugSettingsViewModel::selectEnvironment(const ApiEnvironment& row) {
  // Matched by address, not by position, so a row whose address is not among the fixed ones
  // selects custom.
  edit([&](DevDebugSettingsViewState& state) { state.selection = devDebugSelectionForBaseUrl(row.baseUrl); });
}

void DevDebugSettingsViewModel::selectCustom() {
  edit([](DevDebugSettingsViewState& state) { state.selection = DevDebugEnvironmentSelection::custom; });
}

void DevDebugSettingsViewModel::updateCustomBaseUrl(const QString& text) {
  edit([&](DevDebugSettingsViewState& state) { state.customBaseUrl = text; });
}

void DevDebugSettingsViewModel::updateCustomWebSocketPort(const QString& text) {
  edit([&](DevDebugSettingsViewState& state) { state.customWebSocketPort = text; });
}

void DevDebugSettingsViewModel::setHttpLogEnabled(bool enabled) {
  edit([&](DevDebugSettingsViewState& state) { state.settings = state.settings.copyWith(enabled); });
}

void DevDebugSettingsViewModel::setParsedLogEnabled(bool enabled) {
  // The arguments go by position, in the order HTTP, parsed, websocket, presence, chat send;
  // nullopt stands for a switch left alone.
  edit([&](DevDebugSettingsViewState& state) { state.settings = state.settings.copyWith(std::nullopt, enabled); });
}

void DevDebugSettingsViewModel::setWebSocketLogEnabled(bool enabled) {
  edit([&](DevDebugSettingsViewState& state) {
    state.settings = state.settings.copyWith(std::nullopt, std::nullopt, enabled);
  });
}

void DevDebugSettingsViewModel::setWebSocketPresenceLogEnabled(bool enabled) {
  edit([&](DevDebugSettingsViewState& state) {
    state.settings = state.settings.copyWith(std::nullopt, std::nullopt, std::nullopt, enabled);
  });
}

void DevDebugSettingsViewModel::setChatSendLogEnabled(bool enabled) {
  edit([&](DevDebugSettingsViewState& state) {
    state.settings = state.settings.copyWith(std::nullopt, std::nullopt, std::nullopt, std::nullopt, enabled);
  });
}

// An empty field gives no error text, although customEndpointValid rejects it: a page not yet
// filled in shows no complaint but cannot be saved.
std::optional<QString> DevDebugSettingsViewModel::customBaseUrlError() const {
  const QString text = m_state.customBaseUrl.trimmed();
  if (!text.isEmpty() && !isValidDevDebugBaseUrl(text)) return QStringLiteral("请输入合法的 BaseUrl");
  return std::nullopt;
}

std::optional<QString> DevDebugSettingsViewModel::customWebSocketPortError() const {
  const QString text = m_state.customWebSocketPort.trimmed();
  if (!text.isEmpty() && !ApiConfig::parseWebSocketPort(text)) return QStringLiteral("请输入 1-65535 的 WS 端口");
  return std::nullopt;
}

bool DevDebugSettingsViewModel::customEndpointValid() const {
  return isValidDevDebugBaseUrl(m_state.customBaseUrl.trimmed()) &&
         ApiConfig::parseWebSocketPort(m_state.customWebSocketPort).has_value();
}

std::optional<QString> DevDebugSettingsViewModel::pendingWebSocketUri() const {
  const bool custom = m_state.selection == DevDebugEnvironmentSelection::custom;
  if (custom && !customEndpointValid()) return std::nullopt;
  QString baseUrl;
  std::optional<int> port;
  if (custom) {
    baseUrl = m_state.customBaseUrl.trimmed();
    port = ApiConfig::parseWebSocketPort(m_state.customWebSocketPort);
  } else {
    // Throws for custom, so it may be called only in this branch.
    const ApiEnvironment row = devDebugFixedEnvironmentOf(m_state.selection);
    baseUrl = row.baseUrl;
    port = row.webSocketPort;
  }
  // An address that cannot be resolved shows as no preview instead of throwing into the caller.
  try {
    return ApiConfig::resolveWebSocketUri(baseUrl, port).toString();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool DevDebugSettingsViewModel::canSave() const {
  // Before loading, the state holds defaults, and saving it would overwrite the stored settings
  // with them.
  if (!m_state.loaded || m_state.saving || m_state.clearing) return false;
  return m_state.selection != DevDebugEnvironmentSelection::custom || customEndpointValid();
}

QCoro::Task<void> DevDebugSettingsViewModel::save() {
  if (!canSave()) co_return;
  const AwaitGuard guard(this);
  // Shared ownership keeps the store alive through the awaits even if the view model is destroyed.
  const std::shared_ptr<PreferencesDevDebugSettingsStore> store = m_store;
  // Taken before the first suspension, so every step below writes values from the same moment.
  const DevDebugSaveSnapshot snapshot = DevDebugSaveSnapshot::fromState(m_state);
  edit([](DevDebugSettingsViewState& state) { state.saving = true; });

  std::optional<QString> message;
  try {
    // Comes before the override is changed, so an unmatched pair is already under its own keys
    // when the override that held it is replaced. Those keys survive the wipe.
    if (snapshot.customBaseUrlToPersist && snapshot.customWebSocketPortToPersist) {
      co_await store->saveCustomEndpoint(*snapshot.customBaseUrlToPersist, *snapshot.customWebSocketPortToPersist);
      if (!guard) co_return;
      // The pair is now stored, so later saves need not carry it over. Assigning m_state directly
      // sends no signal; listeners are told once at the end.
      DevDebugSettingsViewState next = m_state;
      next.unmatchedBaseUrl.reset();
      next.unmatchedWebSocketPort.reset();
      m_state = std::move(next);
    }
    const bool baseUrlChanged = co_await store->saveBaseUrlOverride(snapshot.baseUrl);
    if (!guard) co_return;
    // Compares against a developer key, which the wipe by the address step leaves in place, so an
    // unchanged port still counts as unchanged. If both values changed, the wipe runs twice.
    const bool portChanged = co_await store->saveWebSocketPortOverride(snapshot.webSocketPort);
    if (!guard) co_return;
    co_await store->saveLogSettings(snapshot.settings);
    if (!guard) co_return;

    // Read back from the store, so the page and the process get the normalized values that were
    // really written.
    const DevDebugSettings stored = store->read();
    DevDebugSettings runtime = stored;
    const DevDebugSettings running = DevDebugRuntimeSettings::settings();
    // The running process keeps its address and port until the restart the message asks for;
    // without these two lines the network layer would be handed the new server mid-session.
    runtime.baseUrlOverride = running.baseUrlOverride;
    runtime.webSocketPortOverride = running.webSocketPortOverride;
    DevDebugRuntimeSettings::setSettings(runtime);

    DevDebugSettingsViewState next = m_state;
    next.settings = stored;
    // Typed text gives way to its stored form, as " host/ " to "host"; with nothing stored it
    // stays as typed.
    if (stored.customBaseUrl) next.customBaseUrl = *stored.customBaseUrl;
    if (stored.customWebSocketPort) next.customWebSocketPort = QString::number(*stored.customWebSocketPort);
    m_state = std::move(next);
    message = baseUrlChanged || portChanged ? QStringLiteral("已清除本地数据，重启 App 后生效")
                                            : QStringLiteral("已保存，重启 App 后生效");
  } catch (...) {
    // Steps finished before the failure stay written; the code below still lowers the saving flag,
    // so the user can try again.
    logFailure("Saving the developer settings failed:", std::current_exception());
    message = QStringLiteral("保存失败，请稍后重试");
  }
  // Checked again because the catch block arrives here without a check.
  if (!guard) co_return;
  DevDebugSettingsViewState next = m_state;
  next.message = message;
  next.saving = false;
  setState(std::move(next));
}

QCoro::Task<void> DevDebugSettingsViewModel::clearLocalData() {
  if (m_state.clearing) co_return;
  const AwaitGuard guard(this);
  // Copies keep the callables alive while their coroutines run, even if the reset destroys this
  // object.
  const Callback clearAll = m_clearAllLocalData;
  const Callback complete = m_localDataResetComplete;
  edit([](DevDebugSettingsViewState& state) { state.clearing = true; });

  // Failure is the starting assumption; the text changes only after both callbacks have finished.
  QString message = QStringLiteral("清除失败，请稍后重试");
  // Nothing is wiped unless the host can also finish the reset.
  if (clearAll && complete) {
    try {
      co_await clearAll();
      // Reached only when the wipe succeeded, since an exception from it skips the completion.
      co_await complete();
      message = QStringLiteral("已清除本地数据");
    } catch (...) {
      logFailure("Clearing the local data failed:", std::current_exception());
    }
  }
  if (!guard) co_return;
  DevDebugSettingsViewState next = m_state;
  next.message = message;
  next.clearing = false;
  setState(std::move(next));
}

void DevDebugSettingsViewModel::dispose() {
  // The flag also silences listeners connected later, which disconnecting alone would not.
  m_disposed = true;
  disconnect(this, &DevDebugSettingsViewModel::changed, nullptr, nullptr);
}

QCoro::Task<std::unique_ptr<DevDebugSettingsViewModel>> createDevDebugSettingsViewModel(
    DevDebugSettingsViewModel::Callback clearAllLocalData, DevDebugSettingsViewModel::Callback localDataResetComplete) {
  std::shared_ptr<PreferencesDevDebugSettingsStore> store = co_await PreferencesDevDebugSettingsStore::create();
  auto viewModel = std::make_unique<DevDebugSettingsViewModel>(std::move(store), std::move(clearAllLocalData),
                                                               std::move(localDataResetComplete));
  // Loading before the return gives the caller a filled state. Its signal reaches nobody, as no
  // listener can be connected yet, and a failure passes to whoever awaits the task.
  viewModel->load();
  co_return viewModel;
}

}  // namespace tovan
