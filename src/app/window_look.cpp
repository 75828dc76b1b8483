#include "app/window_look.h"

namespace lumo::app::look {

namespace {

// Where Arial is missing (under Wine, say), Liberation Sans takes its place,
// and Windows' classic (GDI) text drawing of it at 11 px, fully hinted, leaves
// out the one-pixel stem of the capital I ("PLEASE WA T."). Hinting only
// vertically keeps every stem; on Windows it draws through DirectWrite, on
// Linux it is fontconfig's usual "slight" hinting.
void KeepEveryStem(QFont& font) { font.setHintingPreference(QFont::PreferVerticalHinting); }

}  // namespace

QColor LogLineColour(Severity severity) {
  switch (severity) {
    case Severity::kError:
      return kErrorText;
    case Severity::kNotice:
      return kNoticeText;
    case Severity::kInfo:
      break;
  }
  return kText;
}

QFont TextFont() {
  QFont font;
  // Liberation Sans has Arial's metrics, so the layout holds without Arial.
  font.setFamilies({"Arial", "Liberation Sans", "Arimo", "Helvetica"});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(11);
  KeepEveryStem(font);
  return font;
}

QFont NarrowFont() {
  QFont font;
  font.setFamilies({"Arial Narrow", "Liberation Sans Narrow", "Arial", "Liberation Sans"});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(11);
  KeepEveryStem(font);
  return font;
}

QPalette Palette() {
  QPalette palette;
  palette.setColor(QPalette::Window, kBackground);
  palette.setColor(QPalette::Base, kBackground);
  palette.setColor(QPalette::WindowText, kText);
  palette.setColor(QPalette::Text, kText);
  palette.setColor(QPalette::ButtonText, kText);
  palette.setColor(QPalette::Button, kPanelFill);
  palette.setColor(QPalette::Highlight, kPanelDownFill);
  palette.setColor(QPalette::HighlightedText, kText);
  palette.setColor(QPalette::Disabled, QPalette::Text, kDisabledText);
  palette.setColor(QPalette::Disabled, QPalette::WindowText, kDisabledText);
  palette.setColor(QPalette::Disabled, QPalette::ButtonText, kDisabledText);
  return palette;
}

}  // namespace lumo::app::look
