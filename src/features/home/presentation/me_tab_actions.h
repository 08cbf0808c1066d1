#pragma once

#include <qcoro/qcorotask.h>
#include <functional>

namespace tovan {

// What the Me tab and the settings page ask of the home. Each opener pushes a page in the narrow layout and
// selects the Me pane's entry in the wide one. An opener left empty does nothing.
struct MeTabActions {
  // The profile edit page (the avatar and the edit button).
  std::function<void()> openProfileEdit;
  // The settings list ("设置").
  std::function<void()> openSettings;
  std::function<void()> openAccountSecurity;
  std::function<void()> openDisplaySettings;
  std::function<void()> openTranslationSettings;
  std::function<void()> openAbout;
  // Ends the session after "退出" was confirmed: the home's runProfileLogout (drafts, read-only copy, logout).
  // An ApiException it raises is shown as a toast while the settings page is still shown.
  std::function<QCoro::Task<void>()> endSession;
};

}  // namespace tovan
