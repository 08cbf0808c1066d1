#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace tovan {

class AgentsRepository;

// How an agent source is connected: it connects itself from a prompt, or the user installs the companion tool.
enum class AgentSetupMode { quickAccess, manualInstall, unknown };

// The add-agent flow of one open sheet: the selected source, the nickname, the platform and the pairing code
// shown, with the texts and labels derived from them. Only the most recently created code is remembered; it is
// shown again whenever the selection it was made for comes back. Every operation that changes state emits
// changed() once at its end.
class AgentSetupViewModel : public QObject {
  Q_OBJECT
 public:
  static inline const QStringList kPlatforms = {QStringLiteral("Windows"), QStringLiteral("macOS")};
  static inline const QString kGenerationFailedMessage = QStringLiteral("配对码生成失败，请稍后重试");

  // The nickname starts as the source's default for the owner; the API base address is written into the copy
  // texts (the resolved server's when none is given).
  AgentSetupViewModel(std::shared_ptr<AgentsRepository> repository, const QString& source,
                      const QString& ownerDisplayName, const QString& ownerName,
                      std::optional<QString> apiBaseUrl = std::nullopt, QObject* parent = nullptr);
  ~AgentSetupViewModel() override;

  QString ownerName() const { return m_ownerName; }
  QString apiBaseUrl() const { return m_apiBaseUrl; }
  QString source() const { return m_source; }
  QString nickname() const { return m_nickname; }
  bool nicknameFollowsSource() const { return m_nicknameFollowsSource; }
  std::optional<QString> platform() const { return m_platform; }
  std::optional<QString> pairingId() const { return m_pairingId; }
  std::optional<QString> pairingCode() const { return m_pairingCode; }
  std::optional<QString> expiresAt() const { return m_expiresAt; }
  std::optional<QString> generationError() const { return m_generationError; }
  bool isGenerating() const { return m_generating; }
  bool isNicknameMissing() const { return m_nicknameMissing; }
  bool isPlatformMissing() const { return m_platformMissing; }
  bool hasCode() const { return m_pairingCode.has_value(); }

  AgentSetupMode mode() const;
  QString title() const;
  QString description() const;
  QStringList availablePlatforms() const;
  // Absent while no code is shown (and in manual install while no platform is chosen, and for unknown sources).
  std::optional<QString> copyText() const;
  std::optional<QString> copySuccessMessage() const;
  bool canGenerateCode() const;
  QString generateButtonLabel() const;
  // The "provider_type" sent for the source.
  QString providerTypeForRequest() const;

  void updateSource(const QString& source);
  void selectPlatform(const QString& platform);
  // Every edit of the nickname field.
  void updateNickname(const QString& text);
  // Creates a pairing code for the selection; true when one was created. Refused (false, no request) for a
  // blank nickname, a missing platform in manual install, or while a request is under way.
  QCoro::Task<bool> generateCode();

 Q_SIGNALS:
  void changed();

 private:
  struct GeneratedPairing {
    QString source;  // trimmed, lower case
    std::optional<QString> platform;
    QString pairingId;
    QString pairingCode;
    QString expiresAt;

    bool matches(const std::optional<QString>& otherPlatform, const QString& otherSource) const {
      return platform == otherPlatform && source == otherSource;
    }
  };

  QString normalizedSource() const;
  QString defaultNickname() const;
  QString quickAccessTargetName() const;
  void restoreGeneratedStateForCurrentSelection();
  void clearGeneratedState(bool keepGenerationError = false);

  std::shared_ptr<AgentsRepository> m_repository;
  QString m_ownerName;
  QString m_apiBaseUrl;
  QString m_source;
  QString m_nickname;
  bool m_nicknameFollowsSource = true;
  std::optional<QString> m_platform;
  std::optional<QString> m_pairingId;
  std::optional<QString> m_pairingCode;
  std::optional<QString> m_expiresAt;
  std::optional<GeneratedPairing> m_latestGenerated;
  std::optional<QString> m_generationError;
  bool m_generating = false;
  bool m_nicknameMissing = false;
  bool m_platformMissing = false;
};

}  // namespace tovan
