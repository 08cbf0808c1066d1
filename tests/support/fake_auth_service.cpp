/*
 * Answers a FakeBackend's sign-in, profile and account routes from accounts and tokens held in
 * memory. The sign-in routes find or create an account and issue a token, and the signed-in routes
 * resolve the bearer token back to its account before they read or change it. All route handlers
 * and the accessors work on one shared State, so a change made by one request shows in the next.
 * Issuing a token replaces the active one of the same account and platform, and a token that has
 * ended stays in the table so that its later use can be answered with the reason.
 */
#include "fake_auth_service.h"

#include <QHash>
#include <QList>
#include <variant>

#include "fake_backend.h"

namespace tovan::testing {
namespace {

// An ended token keeps its reason: sessionEnded() answers code 1403 for a replaced one and 1402
// for a signed-out one.
enum class TokenState { active, replaced, signedOut };

struct IssuedToken {
  QString accountId;
  QString platform;
  TokenState state = TokenState::active;
};

// Returns an empty string when the header is missing or uses another scheme. Issued tokens start
// with "fake-token-", so the empty string is not found in the token table and ends up as a
// signed-out answer. The scheme is matched without regard to case, and 7 is the length of "Bearer
// " with its space.
QString bearerTokenOf(const RecordedRequest& request) {
  const QString header = QString::fromLatin1(request.header("authorization")).trimmed();
  if (!header.startsWith(QStringLiteral("Bearer "), Qt::CaseInsensitive)) return {};
  return header.mid(7).trimmed();
}

// Both answers are HTTP 401, so a client can tell a replaced session from an expired one only by
// the code. Unknown tokens, and tokens whose account is not listed, are passed in as signedOut
// too.
ScriptedResponse sessionEnded(TokenState state) {
  if (state == TokenState::replaced) {
    return ScriptedResponse::json(
        QJsonObject{{QStringLiteral("code"), 1403},
                    {QStringLiteral("message"), QStringLiteral("同类设备已登录，请重新登录")}},
        401);
  }
  return ScriptedResponse::json(QJsonObject{{QStringLiteral("code"), 1402},
                                            {QStringLiteral("message"), QStringLiteral("登录已过期，请重新登录")}},
                                401);
}

ScriptedResponse unsealed() {
  return ScriptedResponse::envelope(QJsonValue::Null, 1400, QStringLiteral("请求体未按要求加密"), 400);
}

QString maskedEmail(const QString& email) {
  const qsizetype at = email.indexOf(QLatin1Char('@'));
  if (at <= 0) return email.left(2) + QStringLiteral("***");
  return email.left(std::min<qsizetype>(2, at)) + QStringLiteral("***") + email.mid(at);
}

// "13812345678" becomes "138****5678". Seven is the shortest length at which the first three and
// last four digits do not overlap; shorter numbers show their first two characters only.
QString maskedPhone(const QString& phone) {
  if (phone.size() < 7) return phone.left(2) + QStringLiteral("***");
  return phone.left(3) + QStringLiteral("****") + phone.right(4);
}

// A blank value counts as unbound, like an unset one. The masked_value key is present either way,
// as null when unbound, and the mask runs only on a value known to be set.
QJsonObject binding(const std::optional<QString>& value, QString (*mask)(const QString&)) {
  const bool bound = value && !value->trimmed().isEmpty();
  QJsonObject json{{QStringLiteral("bound"), bound}};
  json.insert(QStringLiteral("masked_value"), bound ? QJsonValue(mask(*value)) : QJsonValue());
  return json;
}

// By default a refusal travels as HTTP 200 with the reason in the envelope's code; callers pass a
// status where the route answers with an HTTP error as well.
ScriptedResponse refused(int code, const QString& message, int status = 200) {
  return ScriptedResponse::envelope(QJsonValue::Null, code, message, status);
}

}  // namespace

// An unset email or phone is sent as null, while an unset nickname or avatar is left out
// altogether. The password is not part of the answer.
QJsonObject FakeAuthAccount::userJson() const {
  QJsonObject json{{QStringLiteral("id"), id},
                   {QStringLiteral("display_name"), displayName},
                   {QStringLiteral("email"), email ? QJsonValue(*email) : QJsonValue()},
                   {QStringLiteral("phone"), phone ? QJsonValue(*phone) : QJsonValue()},
                   {QStringLiteral("presence"), presence},
                   {QStringLiteral("onboarding_required"), false},
                   {QStringLiteral("created_at"), createdAt.toUTC().toString(Qt::ISODateWithMs)}};
  if (nickname) json.insert(QStringLiteral("nickname"), *nickname);
  if (avatarUrl) json.insert(QStringLiteral("avatar_url"), *avatarUrl);
  return json;
}

// Held by shared pointer and captured by each route handler, so the handlers do not depend on the
// lifetime of the service object.
struct FakeAuthService::State {
  QList<FakeAuthAccount> accounts;
  QHash<QString, IssuedToken> tokens;
  QStringList codeRecipients;
  QList<FakeAccountCancellation> cancellations;
  int issued = 0;
  int created = 0;
  FakeAuthService::RegistrationGate registrationGate;
  FakeAuthService::RegistrationHook onRegistered;

  // Matches an id, an email or a phone, and the first account added wins. An unset email or phone
  // equals no string, so an empty identifier does not match an account through a missing one. The
  // pointer leads into the list and must not be kept across an append.
  const FakeAuthAccount* find(const QString& identifier) const {
    for (const auto& account : accounts) {
      if (account.id == identifier || account.email == identifier || account.phone == identifier) return &account;
    }
    return nullptr;
  }

  // The account of an active bearer token, or the answer that refuses the request.
  std::variant<FakeAuthAccount*, ScriptedResponse> signedIn(const RecordedRequest& request) {
    const auto token = tokens.constFind(bearerTokenOf(request));
    if (token == tokens.cend()) return sessionEnded(TokenState::signedOut);
    if (token->state != TokenState::active) return sessionEnded(token->state);
    // The pointer returned is into the list itself, so that routes can change the account in
    // place; it is good only until the list grows.
    for (auto& account : accounts) {
      if (account.id == token->accountId) return &account;
    }
    return sessionEnded(TokenState::signedOut);
  }

  // Keeps one active token per account and platform. Signing in "u1" twice on one platform gives
  // "fake-token-u1-1" and then "fake-token-u1-2", after which the first answers as replaced;
  // tokens for other platforms stay active. The counter runs over all accounts, so no number is
  // given twice.
  QString issue(const QString& accountId, const QString& platform) {
    for (auto& token : tokens) {
      if (token.accountId == accountId && token.platform == platform && token.state == TokenState::active) {
        token.state = TokenState::replaced;
      }
    }
    const QString token = QStringLiteral("fake-token-%1-%2").arg(accountId).arg(++issued);
    tokens.insert(token, {accountId, platform, TokenState::active});
    return token;
  }

  // Each call issues a token, and thereby ends the active one of that platform, so it must run
  // only once a sign-in has been accepted.
  ScriptedResponse session(const FakeAuthAccount& account, const QString& platform, bool createdNow) {
    return ScriptedResponse::envelope(QJsonObject{{QStringLiteral("token"), issue(account.id, platform)},
                                                  {QStringLiteral("user"), account.userJson()},
                                                  {QStringLiteral("created"), createdNow}});
  }
};

FakeAuthService::FakeAuthService(FakeBackend& backend) : m_state(std::make_shared<State>()) {
  // The handlers capture this copy and not the service, which keeps the state alive as long as a
  // handler exists.
  const std::shared_ptr<State> state = m_state;

  backend.handle("GET", QStringLiteral("/api/v1/auth/me"), [state](const RecordedRequest& request) {
    const auto token = state->tokens.constFind(bearerTokenOf(request));
    if (token == state->tokens.cend()) return sessionEnded(TokenState::signedOut);
    if (token->state != TokenState::active) return sessionEnded(token->state);
    const FakeAuthAccount* account = state->find(token->accountId);
    if (!account) return sessionEnded(TokenState::signedOut);
    return ScriptedResponse::envelope(account->userJson());
  });

  backend.handle("POST", QStringLiteral("/api/v1/auth/login"), [state](const RecordedRequest& request) {
    // Credentials are read from the opened body only, so a request that came unsealed or failed
    // its protection is refused before an account is looked up.
    if (!request.sealed || !request.protectionError.isEmpty()) return unsealed();
    const QJsonObject body = request.opened;
    const FakeAuthAccount* account = state->find(body.value(QStringLiteral("identifier")).toString());
    // An unknown identifier and a wrong password get the same answer, so the client cannot tell
    // which of the two was wrong.
    if (!account || account->password != body.value(QStringLiteral("password")).toString()) {
      return ScriptedResponse::envelope(QJsonValue::Null, 2001, QStringLiteral("账号或密码错误"));
    }
    return state->session(*account, body.value(QStringLiteral("platform")).toString(), false);
  });

  backend.handle("POST", QStringLiteral("/api/v1/auth/code-login"), [state](const RecordedRequest& request) {
    if (!request.sealed || !request.protectionError.isEmpty()) return unsealed();
    const QJsonObject body = request.opened;
    // Checked before the lookup, so a wrong code neither registers an account nor reaches the
    // registration gate.
    if (body.value(QStringLiteral("code")).toString() != verificationCode()) {
      return ScriptedResponse::envelope(QJsonValue::Null, 2002, QStringLiteral("验证码错误或已过期"));
    }
    const QString identifier = body.value(QStringLiteral("identifier")).toString();
    const QString platform = body.value(QStringLiteral("platform")).toString();
    // A known identifier signs in here; the gate and the invitation code matter only for a new
    // account.
    if (const FakeAuthAccount* account = state->find(identifier)) return state->session(*account, platform, false);
    const QJsonValue sentCode = body.value(QStringLiteral("invitation_code"));
    // Keeps "no code sent" apart from "empty code sent": a missing or non-string value gives no
    // value, while an empty string is passed on as it is.
    const std::optional<QString> invitationCode =
        sentCode.isString() ? std::optional<QString>(sentCode.toString()) : std::nullopt;
    // The gate decides before the counter moves and the account is added, so a refused
    // registration leaves no trace. Without a gate every new identifier is accepted.
    if (state->registrationGate) {
      if (std::optional<ScriptedResponse> refusal = state->registrationGate(invitationCode)) return *refusal;
    }
    FakeAuthAccount account;
    account.id = QStringLiteral("u-new-%1").arg(++state->created);
    account.displayName = identifier;
    // Any channel other than "sms" registers the identifier as an email.
    if (body.value(QStringLiteral("channel")).toString() == QStringLiteral("sms")) {
      account.phone = identifier;
    } else {
      account.email = identifier;
    }
    // The account is listed before the hook runs, so the hook can already look it up by id. The
    // session below is built from the local copy, which stays valid even if the list grows
    // meanwhile.
    state->accounts.append(account);
    if (state->onRegistered) state->onRegistered(account.id, invitationCode);
    return state->session(account, platform, true);
  });

  backend.handle("POST", QStringLiteral("/api/v1/auth/verification-codes"), [state](const RecordedRequest& request) {
    // Reads the plain body and records the recipient whether or not an account exists, since
    // code-login also registers new ones.
    state->codeRecipients.append(request.plainJson().toObject().value(QStringLiteral("identifier")).toString());
    return ScriptedResponse::envelope(QJsonObject{});
  });

  backend.handle("POST", QStringLiteral("/api/v1/auth/logout"), [state](const RecordedRequest& request) {
    const auto token = state->tokens.find(bearerTokenOf(request));
    if (token == state->tokens.end() || token->state != TokenState::active) {
      return sessionEnded(token == state->tokens.end() ? TokenState::signedOut : token->state);
    }
    // The entry is marked and not removed, so signing out again with the same token answers as an
    // ended session.
    token->state = TokenState::signedOut;
    return ScriptedResponse::envelope(QJsonValue::Null);
  });

  backend.handle("PATCH", QStringLiteral("/api/v1/users/me/profile"), [state](const RecordedRequest& request) {
    const auto token = state->tokens.constFind(bearerTokenOf(request));
    if (token == state->tokens.cend() || token->state != TokenState::active) {
      return sessionEnded(token == state->tokens.cend() ? TokenState::signedOut : token->state);
    }
    FakeAuthAccount* account = nullptr;
    for (auto& candidate : state->accounts) {
      if (candidate.id == token->accountId) account = &candidate;
    }
    if (!account) return sessionEnded(TokenState::signedOut);
    const QJsonObject body = request.plainJson().toObject();
    const QString nickname = body.value(QStringLiteral("nickname")).toString().trimmed();
    const QString avatarUrl = body.value(QStringLiteral("avatar_url")).toString().trimmed();
    // Both fields are checked before either is stored, so a refused request leaves the profile as
    // it was. Lengths are taken after trimming and in UTF-16 units: 32 pass, 33 are refused, and a
    // character outside the basic plane counts as two.
    if (nickname.isEmpty()) return ScriptedResponse::envelope(QJsonValue::Null, 4002, QStringLiteral("昵称不能为空"));
    if (nickname.size() > 32) return ScriptedResponse::envelope(QJsonValue::Null, 4003, QStringLiteral("昵称过长"));
    if (!avatarUrl.isEmpty() && !avatarUrl.startsWith(QLatin1StringView("http://")) &&
        !avatarUrl.startsWith(QLatin1StringView("https://"))) {
      return ScriptedResponse::envelope(QJsonValue::Null, 4004, QStringLiteral("头像地址无效"));
    }
    account->nickname = nickname;
    // An empty address removes the avatar, and so does a body without the key, because a missing
    // value reads as an empty string.
    account->avatarUrl = avatarUrl.isEmpty() ? std::nullopt : std::optional<QString>(avatarUrl);
    return ScriptedResponse::envelope(account->userJson());
  });

  // Relies on m_state, which the initializer list has already set.
  installAccountRoutes(backend);
}

void FakeAuthService::installAccountRoutes(FakeBackend& backend) {
  const std::shared_ptr<State> state = m_state;

  backend.handle("GET", QStringLiteral("/api/v1/account/credentials"), [state](const RecordedRequest& request) {
    auto account = state->signedIn(request);
    // signedIn() gives either the account or the ready refusal. The refusal has to be ruled out
    // first, since std::get throws when the variant holds the other alternative.
    if (auto* refusal = std::get_if<ScriptedResponse>(&account)) return *refusal;
    const FakeAuthAccount& user = *std::get<FakeAuthAccount*>(account);
    return ScriptedResponse::envelope(QJsonObject{{QStringLiteral("email"), binding(user.email, maskedEmail)},
                                                  {QStringLiteral("phone"), binding(user.phone, maskedPhone)}});
  });

  backend.handle("POST", QStringLiteral("/api/v1/account/credentials/verification-codes"),
                 [state](const RecordedRequest& request) {
                   // The seal is checked before the session, so an unsealed request with an ended
                   // token gets 400 and not 401.
                   if (!request.sealed || !request.protectionError.isEmpty()) return unsealed();
                   auto account = state->signedIn(request);
                   if (auto* refusal = std::get_if<ScriptedResponse>(&account)) return *refusal;
                   const QString identifier = request.opened.value(QStringLiteral("identifier")).toString();
                   const FakeAuthAccount* owner = state->find(identifier);
                   // Only an identifier held by a different account is refused; one's own or an
                   // unknown one may be verified. A refused identifier is not recorded as a
                   // recipient.
                   if (owner && owner->id != std::get<FakeAuthAccount*>(account)->id) {
                     return refused(2003, QStringLiteral("该账号已被其他用户绑定"));
                   }
                   state->codeRecipients.append(identifier);
                   return ScriptedResponse::envelope(QJsonObject{});
                 });

  backend.handle("PUT", QStringLiteral("/api/v1/account/credentials/{}"), [state](const RecordedRequest& request) {
    if (!request.sealed || !request.protectionError.isEmpty()) return unsealed();
    auto account = state->signedIn(request);
    if (auto* refusal = std::get_if<ScriptedResponse>(&account)) return *refusal;
    FakeAuthAccount& user = *std::get<FakeAuthAccount*>(account);
    // The last path segment fills the route's placeholder: ".../credentials/email" gives "email".
    // It is judged only after the code and the ownership check, so an unsupported type sent with a
    // wrong code answers 2002.
    const QString type = request.path.section(QLatin1Char('/'), -1);
    const QString identifier = request.opened.value(QStringLiteral("identifier")).toString().trimmed();
    if (request.opened.value(QStringLiteral("code")).toString() != verificationCode()) {
      return refused(2002, QStringLiteral("验证码错误或已过期"));
    }
    const FakeAuthAccount* owner = state->find(identifier);
    // Ownership is checked here as well as when the code is sent, because another account may have
    // taken the identifier in between.
    if (owner && owner->id != user.id) return refused(2003, QStringLiteral("该账号已被其他用户绑定"));
    // The reference leads into the account list, so the new identifier works for signing in from
    // the next request on.
    if (type == QStringLiteral("email")) {
      user.email = identifier;
    } else if (type == QStringLiteral("phone")) {
      user.phone = identifier;
    } else {
      return refused(1400, QStringLiteral("不支持的凭证类型"), 400);
    }
    return ScriptedResponse::envelope(user.userJson());
  });

  backend.handle("PATCH", QStringLiteral("/api/v1/users/me/password"), [state](const RecordedRequest& request) {
    if (!request.sealed || !request.protectionError.isEmpty()) return unsealed();
    auto account = state->signedIn(request);
    if (auto* refusal = std::get_if<ScriptedResponse>(&account)) return *refusal;
    const QString password = request.opened.value(QStringLiteral("password")).toString();
    // Five UTF-16 units are refused and six accepted, without trimming. Tokens already issued stay
    // active after the change.
    if (password.size() < 6) return refused(2004, QStringLiteral("密码不能少于 6 位"));
    std::get<FakeAuthAccount*>(account)->password = password;
    return ScriptedResponse::envelope(QJsonValue::Null);
  });

  backend.handle("POST", QStringLiteral("/api/v1/account/cancellation/verification-codes"),
                 [state](const RecordedRequest& request) {
                   if (!request.sealed || !request.protectionError.isEmpty()) return unsealed();
                   auto account = state->signedIn(request);
                   if (auto* refusal = std::get_if<ScriptedResponse>(&account)) return *refusal;
                   const FakeAuthAccount& user = *std::get<FakeAuthAccount*>(account);
                   const QString type = request.opened.value(QStringLiteral("credential_type")).toString();
                   // The client names only the kind of credential and the address comes from the
                   // account. An unsupported kind yields no target and so gets the same 2005
                   // answer as a credential that is not bound.
                   const std::optional<QString> target = type == QStringLiteral("email")   ? user.email
                                                         : type == QStringLiteral("phone") ? user.phone
                                                                                           : std::nullopt;
                   if (!target || target->trimmed().isEmpty()) {
                     return refused(2005, QStringLiteral("当前账号未绑定该验证方式"));
                   }
                   state->codeRecipients.append(*target);
                   const QDateTime now = QDateTime::currentDateTimeUtc();
                   return ScriptedResponse::envelope(
                       QJsonObject{{QStringLiteral("credential_type"), type},
                                   {QStringLiteral("expires_at"), now.addSecs(600).toString(Qt::ISODateWithMs)},
                                   {QStringLiteral("resend_after_seconds"), 60}});
                 });

  backend.handle("POST", QStringLiteral("/api/v1/account/cancellation"), [state](const RecordedRequest& request) {
    if (!request.sealed || !request.protectionError.isEmpty()) return unsealed();
    auto account = state->signedIn(request);
    if (auto* refusal = std::get_if<ScriptedResponse>(&account)) return *refusal;
    const FakeAuthAccount& user = *std::get<FakeAuthAccount*>(account);
    // The same code 2002 goes out with HTTP 422 here, unlike the credential and code-login routes.
    if (request.opened.value(QStringLiteral("code")).toString() != verificationCode()) {
      return refused(2002, QStringLiteral("验证码错误或已过期"), 422);
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // One reading of the clock serves both the record and the answer, so a test can compare their
    // times. The account itself stays in the list.
    state->cancellations.append({user.id, now, now.addDays(7)});
    // The session ends with the request; signing in again within the seven days withdraws it.
    for (auto& token : state->tokens) {
      // Ends the user's sessions on every platform, including the one asking. Tokens that were
      // replaced earlier keep that state and still answer 1403.
      if (token.accountId == user.id && token.state == TokenState::active) token.state = TokenState::signedOut;
    }
    return ScriptedResponse::envelope(
        QJsonObject{{QStringLiteral("status"), QStringLiteral("pending")},
                    {QStringLiteral("requested_at"), now.toString(Qt::ISODateWithMs)},
                    {QStringLiteral("finalize_at"), now.addDays(7).toString(Qt::ISODateWithMs)}});
  });
}

// Duplicates are not checked: lookups return the account added first. Appending can move the list,
// so pointers from earlier lookups must not be used afterwards.
void FakeAuthService::addAccount(const FakeAuthAccount& account) { m_state->accounts.append(account); }

// Signs in without credentials but by the same rule as the login routes, so it replaces an active
// token of that account and platform. The account is not looked up; for an unlisted id, requests
// with the token answer as signed out.
QString FakeAuthService::issueToken(const QString& accountId, const QString& platform) {
  return m_state->issue(accountId, platform);
}

// Applies the same token check as the account routes and hands out the id by value, so the result
// does not depend on the account list staying in place.
std::variant<QString, ScriptedResponse> FakeAuthService::signedInAccountId(const RecordedRequest& request) const {
  auto account = m_state->signedIn(request);
  if (auto* refusal = std::get_if<ScriptedResponse>(&account)) return *refusal;
  return std::get<FakeAuthAccount*>(account)->id;
}

// Sets both together, and an empty function switches its part off. The code-login handler reads
// them from the shared state on each request, so they take effect although the route is already
// installed.
void FakeAuthService::setRegistrationGate(RegistrationGate gate, RegistrationHook onRegistered) {
  m_state->registrationGate = std::move(gate);
  m_state->onRegistered = std::move(onRegistered);
}

// False for an unknown token as well as for a replaced or signed-out one.
bool FakeAuthService::isActive(const QString& token) const {
  const auto found = m_state->tokens.constFind(token);
  return found != m_state->tokens.cend() && found->state == TokenState::active;
}

// In order of sending and with repeats, collected from the sign-in, credential and cancellation
// code routes alike.
QStringList FakeAuthService::verificationCodeRecipients() const { return m_state->codeRecipients; }

QList<FakeAccountCancellation> FakeAuthService::cancellations() const { return m_state->cancellations; }

// Matches the id only, unlike State::find(), and returns a copy: changes made by later requests
// show only when it is called again.
std::optional<FakeAuthAccount> FakeAuthService::account(const QString& id) const {
  for (const auto& account : m_state->accounts) {
    if (account.id == id) return account;
  }
  return std::nullopt;
}

}  // namespace tovan::testing
