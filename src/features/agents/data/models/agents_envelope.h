#pragma once

#include <QString>
#include <optional>

#include "core/json/json_value.h"
#include "features/agents/data/models/agent_access_records.h"
#include "features/agents/data/models/agent_connection.h"
#include "features/agents/data/models/agent_connection_management_detail.h"
#include "features/agents/data/models/agent_source_status.h"
#include "features/agents/data/models/agents_json.h"

namespace tovan {

// The answer of an agents endpoint: {"code", "data", "message"}. A missing or null code reads -1 (a code that
// is not a number throws TypeError); "data" is made a map (a missing or non-map value reads as an empty one)
// and read by Data::fromJson, so it always yields a record; "request_id" is not read.
template <typename Data>
struct AgentsEnvelope {
  qint64 code = -1;
  Data data;
  std::optional<QString> message;

  static AgentsEnvelope fromJson(const JsonObject& json) {
    AgentsEnvelope envelope;
    envelope.code = agents_json::intOr(json.value(QLatin1StringView("code")), -1, QLatin1StringView("code"));
    envelope.data = Data::fromJson(agents_json::mapFromJson(json.value(QLatin1StringView("data"))));
    envelope.message = agents_json::nullableString(json.value(QLatin1StringView("message")));
    return envelope;
  }

  JsonObject toJson() const {
    return {{QStringLiteral("code"), code},
            {QStringLiteral("data"), data.toJson()},
            {QStringLiteral("message"), agents_json::optionalToJson(message)}};
  }
};

using AgentConnectionsEnvelope = AgentsEnvelope<AgentConnectionPage>;
using AgentConnectionEnvelope = AgentsEnvelope<AgentConnectionManagementDetail>;
using AgentPairingCodeEnvelope = AgentsEnvelope<AgentPairingCode>;
using AgentAccessRequestEnvelope = AgentsEnvelope<AgentAccessRequest>;
using AgentConversationEnvelope = AgentsEnvelope<AgentConversation>;
using AgentSourcesEnvelope = AgentsEnvelope<AgentSourcePage>;

// The answer of an agent relationship-management endpoint (the relationship page, the history page, a
// deletion). The data object is kept as it came for the relationship management to read. Read leniently: the
// code is a whole number (an integer, or a text that reads as one; anything else, absent included, reads 0) and
// the message is always a text ("" when absent).
struct ManagedRelationshipEnvelope {
  qint64 code = 0;
  JsonObject data;
  std::optional<QString> message;

  static ManagedRelationshipEnvelope fromJson(const JsonObject& json) {
    ManagedRelationshipEnvelope envelope;
    const JsonValue& code = json.value(QLatin1StringView("code"));
    if (code.isInteger()) {
      envelope.code = code.toInteger();
    } else {
      bool ok = false;
      const qint64 parsed = agents_json::textForm(code).toLongLong(&ok);
      envelope.code = ok ? parsed : 0;
    }
    envelope.data = agents_json::mapFromJson(json.value(QLatin1StringView("data")));
    envelope.message = agents_json::textForm(json.value(QLatin1StringView("message")));
    return envelope;
  }
};

using ManagedRelationshipPageEnvelope = ManagedRelationshipEnvelope;
using OwnerRelationshipMessagePageEnvelope = ManagedRelationshipEnvelope;
using ManagedRelationshipDeleteEnvelope = ManagedRelationshipEnvelope;

}  // namespace tovan
