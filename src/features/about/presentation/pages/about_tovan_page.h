#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "features/about/presentation/providers/about_tovan_view_model.h"

class QLabel;

namespace tovan {

class AboutRepository;

// The product's mark, its name and the running version. Back runs the given callback (the wide pane returns to
// the settings list) or pops the page.
class AboutTovanPage : public QWidget {
  Q_OBJECT
 public:
  AboutTovanPage(std::shared_ptr<AboutRepository> repository, std::function<void()> onBack = {},
                 QWidget* parent = nullptr);
  ~AboutTovanPage() override;

  // A different repository replaces the view model and reads again.
  void setRepository(std::shared_ptr<AboutRepository> repository);
  AboutTovanViewModel* viewModel() const { return m_viewModel; }
  QString versionLabel() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void handleBack();
  void bindViewModel();
  void refresh();
  void restyle();

  std::shared_ptr<AboutRepository> m_repository;
  std::function<void()> m_onBack;
  QPointer<AboutTovanViewModel> m_viewModel;
  QLabel* m_name;
  QLabel* m_version;
};

}  // namespace tovan
