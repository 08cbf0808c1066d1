#pragma once

#include <QLatin1StringView>

namespace tovan {

// The life of an agent task, in the order in which it may move: a phase is accepted when it is not lower than
// the current one. awaitingFinal: completed, its announced result message has not arrived yet. terminal:
// nothing may change the task any more.
enum class ChatAgentTaskPhase { waiting, queued, processing, awaitingFinal, terminal };

// "waiting", "queued", "processing", "awaitingFinal", "terminal".
QLatin1StringView chatAgentTaskPhaseName(ChatAgentTaskPhase phase);

}  // namespace tovan
