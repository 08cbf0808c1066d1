#pragma once

#include <QRgb>
#include <array>

// Colours of the interface kit that stay the same in every theme (ARGB). Widget code paints with these names or
// with the current theme's roles, never with a colour literal of its own.
namespace tovan::fixed_colors {

// The brand blue of unread badges and the glow under accented controls.
inline constexpr QRgb kAccentBlue = 0xFF2F80ED;

// Placeholder avatars: the six gradients a placeholder index picks from (start and end).
inline constexpr std::array<QRgb, 6> kAvatarGradientStarts{0xFFEBE4D8, 0xFFDCEAF7, 0xFFDFF1EA,
                                                           0xFFF0DADD, 0xFFDFE8EC, 0xFFF0E7D9};
inline constexpr std::array<QRgb, 6> kAvatarGradientEnds{0xFFD9D1C4, 0xFFC8D9EC, 0xFFC9E0D7,
                                                         0xFFE7CFD6, 0xFFCAD5DC, 0xFFDED6C8};
// An avatar picture that failed to load: the box and its broken-image glyph.
inline constexpr QRgb kAvatarLoadFailureFill = 0xFFF7F9FD;
inline constexpr QRgb kAvatarLoadFailureGlyph = 0xFF94A1B4;
// The tile behind the members of a group's composite avatar.
inline constexpr QRgb kGroupAvatarTile = 0xFFEDF2F8;

// The two soft circles of the page background.
inline constexpr QRgb kPageBackgroundGlowTopRight = 0x66E9F4FF;
inline constexpr QRgb kPageBackgroundGlowBottomLeft = 0x4CEAF3FF;

// The divider between the panes of the wide split layout.
inline constexpr QRgb kSplitPaneDivider = 0x143E5D85;

}  // namespace tovan::fixed_colors

// The avatar crop page: a black page and toolbar, the area outside the crop square under black at 62 %, the
// white frame and controls, and the toolbar's divider.
namespace tovan::fixed_colors {
inline constexpr QRgb kAvatarCropBackground = 0xFF000000;
inline constexpr QRgb kAvatarCropMask = 0x9E000000;
inline constexpr QRgb kAvatarCropForeground = 0xFFFFFFFF;
inline constexpr QRgb kAvatarCropToolbarDivider = 0xFF242424;
}  // namespace tovan::fixed_colors
