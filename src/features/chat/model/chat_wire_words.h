#pragma once

#include <QString>

// The words of the chat wire format that the client compares and writes in many places: message statuses,
// sender types and content types. Compare them after trimming and lower-casing where the wire allows variants.
namespace tovan::chat_wire {

// Message statuses.
inline constexpr QLatin1StringView kSending{"sending"};
inline constexpr QLatin1StringView kSent{"sent"};
inline constexpr QLatin1StringView kFailed{"failed"};

// Sender types.
inline constexpr QLatin1StringView kSenderUser{"user"};
inline constexpr QLatin1StringView kSenderAgent{"agent"};
inline constexpr QLatin1StringView kSenderSystem{"system"};

// Content types.
inline constexpr QLatin1StringView kContentText{"text"};
inline constexpr QLatin1StringView kContentSystem{"system"};

}  // namespace tovan::chat_wire
