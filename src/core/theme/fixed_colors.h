#pragma once

#include <QRgb>
#include <array>

// Colours of the interface kit that stay the same in every theme (ARGB). Widget code paints with these names or
// with the current theme's roles, never with a colour literal of its own.
namespace tovan::fixed_colors {

// The brand blue of unread badges and the glow under accented controls, and the counts written on it.
inline constexpr QRgb kAccentBlue = 0xFF2F80ED;
inline constexpr QRgb kOnAccentBlue = 0xFFFFFFFF;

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

// The unselected destinations of the bottom navigation.
inline constexpr QRgb kNavigationUnselected = 0xFF8A8A8A;

// Full-window pictures (the image preview, the start-up splash): a black backdrop with white controls.
inline constexpr QRgb kMediaBackground = 0xFF000000;
inline constexpr QRgb kMediaForeground = 0xFFFFFFFF;

// The dark bubble of a message's context menu (the same in both themes): its body, labels, the destructive
// entry's label and the shadow under it.
inline constexpr QRgb kMessageMenuBody = 0xFF4A4A4A;
inline constexpr QRgb kMessageMenuLabel = 0xFFFFFFFF;
inline constexpr QRgb kMessageMenuDestructive = 0xFFFF5A5F;
inline constexpr QRgb kMessageMenuShadow = 0x33000000;

// The typing indicator's dots (the active one and the others) and the sending pulse's two ends.
inline constexpr QRgb kTypingDotActive = 0xFF707070;
inline constexpr QRgb kTypingDotIdle = 0xFFA8A8A8;
inline constexpr QRgb kSendingPulseFrom = 0xFF565656;
inline constexpr QRgb kSendingPulseTo = 0xFFFAFAFA;

// Message text: the ink where the style gives no colour, the bar beside a quote and the table border where the
// style gives no divider.
inline constexpr QRgb kMessageTextFallback = 0xFF000000;
inline constexpr QRgb kQuoteBar = 0xFFD6DDE8;
inline constexpr QRgb kTableBorder = 0xFFE2E8F0;

// The marks of file kinds: attachment cards (picture, PDF, spreadsheet, document, other) and the files of a
// forwarded bundle (PDF, archive).
inline constexpr QRgb kFileKindImage = 0xFFFF4F8B;
inline constexpr QRgb kFileKindPdf = 0xFFFF5C5C;
inline constexpr QRgb kFileKindSpreadsheet = 0xFF24A866;
inline constexpr QRgb kFileKindDocument = 0xFF3377FF;
inline constexpr QRgb kFileKindOther = 0xFF756B82;
inline constexpr QRgb kBundleFilePdf = 0xFFE45B5B;
inline constexpr QRgb kBundleFileArchive = 0xFFC7852D;

// Group screens: the leave and disband actions, the mention picker's check, the member grid's remove badge (white
// in both themes, with its border and dark glyph) and the disbanded banner of the light theme.
inline constexpr QRgb kGroupDanger = 0xFFC2413D;
inline constexpr QRgb kGroupCheckGreen = 0xFF4CC36F;
inline constexpr QRgb kGroupBadgeFill = 0xFFFFFFFF;
inline constexpr QRgb kGroupBadgeBorder = 0x851F3E5D;
inline constexpr QRgb kGroupBadgeGlyph = 0xFF64748B;
inline constexpr QRgb kGroupDisbandedLightFill = 0xFFFFECE8;
inline constexpr QRgb kGroupDisbandedLightText = 0xFF9F2F2B;

// A document page in the file preview: paper is white in every theme (the file's own ink is dark).
inline constexpr QRgb kDocumentPaper = 0xFFFFFFFF;

// The light theme's gradients: the sign-in backdrop's bands and the profile banner.
inline constexpr QRgb kAuthBandOneStart = 0xFFEAF3FF;
inline constexpr QRgb kAuthBandOneEnd = 0xFFF1F6FF;
inline constexpr QRgb kAuthBandTwoStart = 0xFFDCECFF;
inline constexpr QRgb kProfileBannerLightStart = 0xFFE4F0FF;
inline constexpr QRgb kProfileBannerLightEnd = 0xFFF3F8FF;
// The sign-in card's soft shadow.
inline constexpr QRgb kAuthCardShadow = 0x12000000;

}  // namespace tovan::fixed_colors

// The avatar crop page: a black page and toolbar, the area outside the crop square under black at 62 %, the
// white frame and controls, and the toolbar's divider.
namespace tovan::fixed_colors {
inline constexpr QRgb kAvatarCropBackground = 0xFF000000;
inline constexpr QRgb kAvatarCropMask = 0x9E000000;
inline constexpr QRgb kAvatarCropForeground = 0xFFFFFFFF;
inline constexpr QRgb kAvatarCropToolbarDivider = 0xFF242424;
}  // namespace tovan::fixed_colors
