// The window's colours, fonts and geometry in one place. Geometry is in
// device-independent pixels, so the window keeps its proportions at any
// screen scaling.
#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QRect>

#include "common/operator_display.h"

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

inline const QColor kErrorText{0x9E, 0x1B, 0x1B};   // error lines of the log, notes
inline const QColor kNoticeText{0x8A, 0x5A, 0x00};  // notices: a dark amber that does not alarm
inline const QColor kFocusFrame{0x1D, 0x5C, 0x9E};  // the log's frame while it has the focus

// The column right of the picture strip keeps 7 px to the strip and 7 px to
// the window's right edge.
inline constexpr QSize kWindowSize{504, 312};
inline constexpr QRect kPictureStrip{1, 1, 191, 310};
inline constexpr QRect kLogo{200, 12, 150, 44};
inline constexpr QRect kVersion{356, 38, 141, 14};
inline constexpr QRect kMenu{410, 6, 40, 16};
inline constexpr QRect kClose{457, 6, 40, 16};
inline constexpr QRect kSetCom{199, 70, 94, 26};
inline constexpr QRect kSetSpeed{301, 70, 94, 26};
inline constexpr QRect kStart{403, 70, 94, 26};
inline constexpr QRect kLogPanel{199, 106, 298, 132};  // the log pane is 296 x 130 inside it
inline constexpr QRect kProgress{200, 248, 216, 16};
inline constexpr QRect kPercentage{418, 248, 32, 16};
inline constexpr QRect kAbort{457, 248, 40, 16};
inline constexpr QRect kNote{200, 266, 297, 16};
inline constexpr QRect kCredits{200, 288, 297, 14};

// A log line's colour by its severity: errors stand out, notices are told
// apart without alarming, the rest is the text's colour.
QColor LogLineColour(Severity severity);

// Arial 11 px, or a font with the same metrics where Arial is not installed.
QFont TextFont();
// Arial Narrow for the credits line, likewise.
QFont NarrowFont();

// The window's palette for what it opens: menus, message boxes, dialogs.
QPalette Palette();

}  // namespace lumo::app::look
