// The window's colours, fonts and geometry in one place. Geometry is in
// device-independent pixels, so the window keeps its proportions at any
// screen scaling.
#pragma once

#include <QColor>
#include <QFont>
#include <QRect>

namespace lumo::app::look {

inline const QColor kBackground{0xFF, 0xFF, 0xFF};
inline const QColor kWindowBorder{0x5A, 0x6E, 0x86};
inline const QColor kText{0x1E, 0x2A, 0x38};
inline const QColor kDisabledText{0xA0, 0xA8, 0xB2};
inline const QColor kPanelFill{0xE6, 0xEE, 0xF7};
inline const QColor kPanelHoverFill{0xF2, 0xF7, 0xFC};
inline const QColor kPanelDownFill{0xC9, 0xD8, 0xE9};
inline const QColor kPanelDisabledFill{0xF0, 0xF2, 0xF4};
inline const QColor kPanelBorder{0x8A, 0x9C, 0xB2};
inline const QColor kBevelLight{0xFF, 0xFF, 0xFF};
inline const QColor kBevelDark{0xB4, 0xC2, 0xD2};
inline const QColor kLink{0x1D, 0x5C, 0x9E};
inline const QColor kLinkDown{0x0E, 0x33, 0x5C};
inline const QColor kLogFrame{0x9A, 0xA9, 0xBB};
inline const QColor kCreditsText{0x6B, 0x77, 0x86};

inline constexpr QSize kWindowSize{504, 312};
inline constexpr QRect kPictureStrip{1, 1, 191, 310};
inline constexpr QRect kLogo{202, 12, 150, 44};
inline constexpr QRect kVersion{358, 38, 138, 14};
inline constexpr QRect kClose{458, 6, 40, 16};
inline constexpr QRect kSetCom{202, 70, 94, 26};
inline constexpr QRect kSetSpeed{303, 70, 94, 26};
inline constexpr QRect kStart{404, 70, 94, 26};
inline constexpr QRect kLogPanel{201, 106, 298, 132};  // the log pane is 296 x 130 inside it
inline constexpr QRect kProgress{202, 248, 216, 16};
inline constexpr QRect kPercentage{420, 248, 32, 16};
inline constexpr QRect kAbort{458, 248, 40, 16};
inline constexpr QRect kCredits{202, 288, 296, 14};

// Arial 11 px, or a font with the same metrics where Arial is not installed.
QFont TextFont();
// Arial Narrow for the credits line, likewise.
QFont NarrowFont();

}  // namespace lumo::app::look
