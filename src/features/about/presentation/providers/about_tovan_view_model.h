#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace tovan {

class AboutRepository;

enum class AboutTovanStatus { loading, loaded, failure };

struct AboutTovanState {
  AboutTovanStatus status = AboutTovanStatus::loading;
  QString versionLabel = QStringLiteral("版本 --");
  bool operator==(const AboutTovanState&) const = default;
};

// The about page's version label, read once per view model.
class AboutTovanViewModel : public QObject {
  Q_OBJECT
 public:
  explicit AboutTovanViewModel(std::shared_ptr<AboutRepository> repository, QObject* parent = nullptr);

  const AboutTovanState& state() const { return m_state; }
  // Starts the read on the first call; later calls do nothing more.
  void load();
  bool isDisposed() const { return m_disposed; }
  // Later results are dropped and nothing is notified.
  void dispose();

 Q_SIGNALS:
  void changed();

 private:
  QCoro::Task<void> loadVersion();
  void setState(AboutTovanState state);

  std::shared_ptr<AboutRepository> m_repository;
  AboutTovanState m_state;
  bool m_loadStarted = false;
  bool m_disposed = false;
};

}  // namespace tovan
