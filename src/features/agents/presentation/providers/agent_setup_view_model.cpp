/*
 * Keeps the state of the add-agent sheet and derives its texts, labels and pairing request from
 * it. The normalized source picks a mode, and the mode decides whether a platform is needed and
 * which copy text exists. Changing the source or platform brings back or clears the shown code,
 * while generateCode() fills it from the repository. The shown pairing fields are separate from
 * the remembered pairing, so a code can leave the view and return without a new request.
 */
#include "features/agents/presentation/providers/agent_setup_view_model.h"

#include <stdexcept>

#include "core/async/await_guard.h"
#include "core/network/api_config.h"
#include "features/agents/data/agents_repository.h"
#include "features/agents/presentation/providers/agent_setup_copy_texts.h"
#include "features/agents/presentation/providers/agent_setup_nickname_defaults.h"

namespace tovan {

// An apiBaseUrl given as an empty string is used as it is; only an absent one falls back to
// ApiConfig.
AgentSetupViewModel::AgentSetupViewModel(std::shared_ptr<AgentsRepository> repository, const QString& source,
                                         const QString& ownerDisplayName, const QString& ownerName,
                                         std::optional<QString> apiBaseUrl, QObject* parent)
    : QObject(parent),
      m_repository(std::move(repository)),
      m_ownerName(AgentSetupNicknameDefaults::ownerName(ownerDisplayName, ownerName)),
      m_apiBaseUrl(apiBaseUrl ? *apiBaseUrl : ApiConfig::resolve().baseUrl()),
      m_source(source) {
  // Needs m_ownerName and m_source, so it runs after the initializers have filled both.
  m_nickname = defaultNickname();
}

AgentSetupViewModel::~AgentSetupViewModel() = default;

// The form used for comparisons: " Claude Code " becomes "claude code". Inner spaces stay, which
// is why mode() and providerTypeForRequest() test the spelling with and without the space.
QString AgentSetupViewModel::normalizedSource() const { return m_source.trimmed().toLower(); }

QString AgentSetupViewModel::defaultNickname() const {
  return AgentSetupNicknameDefaults::nickname(m_ownerName, m_source);
}

// A source added here also needs its request spelling in providerTypeForRequest(), and a
// quick-access one its display name in quickAccessTargetName(); otherwise those return the trimmed
// source as it was given.
AgentSetupMode AgentSetupViewModel::mode() const {
  const QString source = normalizedSource();
  if (source == QStringLiteral("openclaw") || source == QStringLiteral("hermes")) return AgentSetupMode::quickAccess;
  if (source == QStringLiteral("codex") || source == QStringLiteral("claudecode") ||
      source == QStringLiteral("claude code")) {
    return AgentSetupMode::manualInstall;
  }
  return AgentSetupMode::unknown;
}

QString AgentSetupViewModel::quickAccessTargetName() const {
  const QString source = normalizedSource();
  if (source == QStringLiteral("openclaw")) return QStringLiteral("OpenClaw");
  if (source == QStringLiteral("hermes")) return QStringLiteral("Hermes");
  return m_source.trimmed();
}

QString AgentSetupViewModel::title() const {
  switch (mode()) {
    case AgentSetupMode::quickAccess: return QStringLiteral("快速接入");
    case AgentSetupMode::manualInstall: return QStringLiteral("手动安装");
    case AgentSetupMode::unknown: break;
  }
  return QStringLiteral("接入说明");
}

QString AgentSetupViewModel::description() const {
  switch (mode()) {
    case AgentSetupMode::quickAccess:
      return QStringLiteral("点击生成配对码后发送给 ") + quickAccessTargetName() +
             QStringLiteral("，按照指引完成接入。");
    case AgentSetupMode::manualInstall:
      return QStringLiteral("输入智能体昵称后生成配对码，复制对应平台安装包地址和配对码。");
    case AgentSetupMode::unknown: break;
  }
  return QStringLiteral("该接入来源由服务端动态下发，请按对应智能体端说明完成接入。");
}

QStringList AgentSetupViewModel::availablePlatforms() const {
  return mode() == AgentSetupMode::manualInstall ? kPlatforms : QStringList();
}

// The code is checked first because both texts contain it. An unknown source can have a code and
// still gives no text.
std::optional<QString> AgentSetupViewModel::copyText() const {
  if (!m_pairingCode) return std::nullopt;
  switch (mode()) {
    case AgentSetupMode::quickAccess: return AgentSetupCopyTexts::agentConnectPrompt(m_apiBaseUrl, *m_pairingCode);
    case AgentSetupMode::manualInstall:
      if (!m_platform) return std::nullopt;
      return AgentSetupCopyTexts::manualInstallCopyText(m_apiBaseUrl, AgentSetupCopyTexts::installerUrl(*m_platform),
                                                        *m_pairingCode, *m_platform);
    case AgentSetupMode::unknown: break;
  }
  return std::nullopt;
}

// Keeps the same conditions as copyText(), so a message exists exactly when there is a text to
// copy. Change both together.
std::optional<QString> AgentSetupViewModel::copySuccessMessage() const {
  if (!m_pairingCode) return std::nullopt;
  switch (mode()) {
    case AgentSetupMode::quickAccess: return QStringLiteral("已复制 ") + m_source + QStringLiteral(" 接入提示词");
    case AgentSetupMode::manualInstall:
      if (!m_platform) return std::nullopt;
      return QStringLiteral("已复制 ") + m_source + QLatin1Char(' ') + *m_platform + QStringLiteral(" 安装包与配对码");
    case AgentSetupMode::unknown: break;
  }
  return std::nullopt;
}

// Tests the two input conditions on which generateCode() refuses. A running request does not count
// here; isGenerating() tells that.
bool AgentSetupViewModel::canGenerateCode() const {
  if (m_nickname.trimmed().isEmpty()) return false;
  return !(mode() == AgentSetupMode::manualInstall && !m_platform);
}

QString AgentSetupViewModel::generateButtonLabel() const {
  if (m_generating) return QStringLiteral("生成中...");
  // Clearing the nickname while a code is shown brings back the plain label, since nothing could
  // be regenerated then.
  if (hasCode() && canGenerateCode()) return QStringLiteral("重新生成配对码");
  return QStringLiteral("生成配对码");
}

// Restores the fixed spelling whatever the case or padding of the source: "claude code" and "
// ClaudeCode" are both sent as "ClaudeCode". Unknown sources keep their own case.
QString AgentSetupViewModel::providerTypeForRequest() const {
  const QString source = normalizedSource();
  if (source == QStringLiteral("claude code") || source == QStringLiteral("claudecode")) {
    return QStringLiteral("ClaudeCode");
  }
  if (source == QStringLiteral("openclaw")) return QStringLiteral("OpenClaw");
  if (source == QStringLiteral("hermes")) return QStringLiteral("Hermes");
  if (source == QStringLiteral("codex")) return QStringLiteral("Codex");
  return m_source.trimmed();
}

void AgentSetupViewModel::updateSource(const QString& source) {
  if (source == m_source) return;
  // A nickname the user typed survives a change of source; one that is blank or still the default
  // is replaced by the new source's default.
  const bool follows = m_nicknameFollowsSource || m_nickname.trimmed().isEmpty();
  m_source = source;
  if (follows) {
    m_nickname = defaultNickname();
    m_nicknameFollowsSource = true;
  }
  // The platform must be reset before the restore, which compares it. With a code made for Codex
  // on Windows, going to Hermes and back leaves no platform, so the code stays hidden until
  // Windows is selected again.
  m_platform.reset();
  m_platformMissing = false;
  restoreGeneratedStateForCurrentSelection();
  Q_EMIT changed();
}

// The value is not compared with kPlatforms. Pass one of those, because installerUrl() has no
// address for another platform.
void AgentSetupViewModel::selectPlatform(const QString& platform) {
  if (m_platform == platform) return;
  m_platform = platform;
  m_platformMissing = false;
  restoreGeneratedStateForCurrentSelection();
  Q_EMIT changed();
}

void AgentSetupViewModel::updateNickname(const QString& text) {
  if (text == m_nickname) return;
  m_nickname = text;
  const bool blank = text.trimmed().isEmpty();
  // Blanking the field hands the nickname back to the source, so the next updateSource() fills in
  // a default. The shown code stays, as the nickname is not part of what a remembered pairing is
  // matched by.
  m_nicknameFollowsSource = blank;
  if (!blank) m_nicknameMissing = false;
  Q_EMIT changed();
}

// Copies the remembered pairing into the shown fields when source and platform both match, else
// empties them. Either way an earlier generation error goes, as it belonged to the previous
// selection.
void AgentSetupViewModel::restoreGeneratedStateForCurrentSelection() {
  if (m_latestGenerated && m_latestGenerated->matches(m_platform, normalizedSource())) {
    m_pairingId = m_latestGenerated->pairingId;
    m_pairingCode = m_latestGenerated->pairingCode;
    m_expiresAt = m_latestGenerated->expiresAt;
    m_generationError.reset();
    return;
  }
  clearGeneratedState();
}

// Touches only what is shown; m_latestGenerated stays, so a later change of selection can still
// bring its code back.
void AgentSetupViewModel::clearGeneratedState(bool keepGenerationError) {
  m_pairingId.reset();
  m_pairingCode.reset();
  m_expiresAt.reset();
  if (!keepGenerationError) m_generationError.reset();
}

// The two input checks come before the busy check, so a missing field is marked even while a
// request runs. The busy refusal itself changes nothing and emits nothing.
QCoro::Task<bool> AgentSetupViewModel::generateCode() {
  if (m_nickname.trimmed().isEmpty()) {
    m_nicknameMissing = true;
    Q_EMIT changed();
    co_return false;
  }
  if (mode() == AgentSetupMode::manualInstall && !m_platform) {
    m_platformMissing = true;
    Q_EMIT changed();
    co_return false;
  }
  if (m_generating) co_return false;
  m_nicknameMissing = false;
  m_platformMissing = false;
  m_generationError.reset();
  // Set and announced before the first suspension, so a second call made during the request is
  // refused and the label shows progress.
  m_generating = true;
  Q_EMIT changed();

  // Everything the request and its result need is copied before the await: the user may change the
  // selection meanwhile, and the view model may be destroyed. The remembered pairing is thus filed
  // under the source and platform it was requested for.
  const std::shared_ptr<AgentsRepository> repository = m_repository;
  const QString providerType = providerTypeForRequest();
  const QString remark = m_nickname.trimmed();
  const QString source = normalizedSource();
  const std::optional<QString> platform = m_platform;
  AwaitGuard<AgentSetupViewModel> guard(this);
  std::optional<AgentPairingCode> created;
  try {
    // Throwing here sends a null repository down the same path as a failed request.
    if (!repository) throw std::runtime_error("no agents repository");
    AgentPairingCode answer = co_await repository->createPairingCode(providerType, remark);
    created = std::move(answer);
  } catch (const std::exception&) {
    created.reset();
  }
  // Members may be touched again only after this check, since the object can be gone once the
  // await returns.
  if (!guard.isAlive()) co_return false;
  AgentSetupViewModel* self = guard.get();
  self->m_generating = false;
  if (!created) {
    self->m_generationError = kGenerationFailedMessage;
    // The error was set just before, so the clearing has to spare it.
    self->clearGeneratedState(/*keepGenerationError=*/true);
    Q_EMIT self->changed();
    co_return false;
  }
  self->m_pairingId = created->pairingId;
  self->m_pairingCode = created->pairingCode;
  self->m_expiresAt = created->expiresAt;
  // An answer with an empty id or code is not remembered, and it also drops the older pairing, so
  // no later selection restores either.
  if (!created->pairingId.isEmpty() && !created->pairingCode.isEmpty()) {
    self->m_latestGenerated =
        GeneratedPairing{source, platform, created->pairingId, created->pairingCode, created->expiresAt};
  } else {
    self->m_latestGenerated.reset();
  }
  Q_EMIT self->changed();
  co_return true;
}

}  // namespace tovan
