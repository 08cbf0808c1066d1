#pragma once

#include <QRgb>

// The marks of the agent pairing alerts, the same in every theme (ARGB); their tints are made from them.
namespace tovan::pairing_alert_colors {

inline constexpr QRgb kSuccess = 0xFF2FA56B;
inline constexpr QRgb kFailure = 0xFFC45843;

}  // namespace tovan::pairing_alert_colors
