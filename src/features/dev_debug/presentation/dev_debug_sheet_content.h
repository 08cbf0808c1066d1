/*
 * Declares a page widget that keeps raw pointers to the controls it builds, while the state they
 * show lives in a separate view model. The back and clear callbacks enter through the constructor,
 * and the section builders that need them take them as parameters, so no member holds them.
 * Project and Qt types used only by pointer are forward-declared, which keeps their definitions
 * out of every includer.
 */
#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace tovan {

class DevDebugEnvironmentChoice;
class DevDebugReadonlyLine;
class DevDebugSettingsViewModel;
class DevDebugSwitchRow;

// The loaded developer page: the header, the five sections in a scrolling list and the footer. Every control
// calls one view-model operation; refresh() shows the view model's current state.
class DevDebugSheetContent : public QWidget {
  Q_OBJECT
 public:
  DevDebugSheetContent(DevDebugSettingsViewModel* viewModel, const QString& resolvedBaseUrl,
                       std::function<void()> onBack, std::function<void()> onClearAllLocalData,
                       QWidget* parent = nullptr);

  void refresh();

 private:
  QWidget* buildHeader(std::function<void()> onBack);
  QWidget* buildNetworkSection(const QString& resolvedBaseUrl);
  QWidget* buildConsoleLogSection();
  QWidget* buildWebSocketLogSection();
  QWidget* buildLocalDataSection(std::function<void()> onClearAllLocalData);
  QWidget* buildAuthSection();
  QWidget* buildFooter();
  // Besides returning the line edit, it hands back an error label through the reference to a
  // pointer.
  QLineEdit* buildField(QWidget* parent, const QString& objectName, QLabel*& error);
  void restyle();

  // QPointer holds no ownership and turns null once the view model is destroyed, so test it before
  // use.
  QPointer<DevDebugSettingsViewModel> m_viewModel;
  QScrollArea* m_list = nullptr;
  QList<DevDebugEnvironmentChoice*> m_fixedChoices;
  DevDebugEnvironmentChoice* m_customChoice = nullptr;
  QWidget* m_customEndpoint = nullptr;
  QList<QLabel*> m_fieldLabels;
  QLineEdit* m_customBaseUrlField = nullptr;
  QLabel* m_customBaseUrlError = nullptr;
  QLineEdit* m_webSocketPortField = nullptr;
  QLabel* m_webSocketPortError = nullptr;
  DevDebugReadonlyLine* m_pendingWebSocketUri = nullptr;
  QList<QLabel*> m_hints;
  DevDebugSwitchRow* m_httpLog = nullptr;
  DevDebugSwitchRow* m_parsedLog = nullptr;
  DevDebugSwitchRow* m_chatSendLog = nullptr;
  DevDebugSwitchRow* m_webSocketLog = nullptr;
  DevDebugSwitchRow* m_presenceLog = nullptr;
  QPushButton* m_clearButton = nullptr;
  QLabel* m_authData = nullptr;
  QWidget* m_footer = nullptr;
  QLabel* m_message = nullptr;
  QPushButton* m_saveButton = nullptr;
};

}  // namespace tovan
