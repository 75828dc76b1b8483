#include "app/dialog_fit.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLayout>
#include <QLocale>
#include <QScreen>
#include <QStyle>
#include <QTreeView>
#include <algorithm>

namespace lumo::app {
namespace {

// The dialog's wish in lines and average characters of its font: room for a
// long file name beside its size, type and date, and for a folder of
// firmware files without scrolling.
constexpr int kNameCharacters = 44;
constexpr int kLines = 24;
// What the window system's frame takes around a dialog: its borders, and
// its title bar besides.
constexpr int kFrameWidth = 16;
constexpr int kFrameHeight = 48;

// A column's width for `text`, with the margins its header gives it.
int ContentWidth(const QTreeView& view, const QString& text) {
  const int margin = view.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, view.header());
  return QFontMetrics(view.font()).horizontalAdvance(text) + 2 * margin;
}

}  // namespace

void FitFileDialog(QFileDialog& dialog, const QScreen* screen) {
  auto* view = dialog.findChild<QTreeView*>("treeView");
  if (view == nullptr || screen == nullptr) return;

  // Size, type and date follow what they show, header included; the name
  // takes what is left.
  QHeaderView* header = view->header();
  header->setStretchLastSection(false);
  header->setSectionResizeMode(0, QHeaderView::Stretch);
  // Wide texts of each column: a size near a MiB, a common file type, a
  // date and time late in the year.
  const QLocale locale;
  const QString samples[] = {
      QString(),
      locale.formattedDataSize(1023 * 1024 + 1000),
      "plain text document",
      locale.toString(QDateTime(QDate(2026, 12, 28), QTime(23, 59)), QLocale::ShortFormat),
  };
  int columns = 0;
  for (int column = 1; column < header->count() && column < 4; ++column) {
    header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    columns += std::max(ContentWidth(*view, samples[column]), header->sectionSizeHint(column));
  }

  const QFontMetrics metrics(dialog.font());
  dialog.ensurePolished();
  if (dialog.layout() != nullptr) dialog.layout()->activate();
  const QSize hint = dialog.sizeHint();
  // Everything around the list (the places on the left, the buttons, the
  // name and type fields) as the dialog lays it out, plus the list's wish.
  const int around = std::max(0, hint.width() - view->sizeHint().width());
  const QSize wanted(
      std::max(hint.width(), around + metrics.averageCharWidth() * kNameCharacters + columns),
      std::max(hint.height(),
               (hint.height() - view->sizeHint().height()) + metrics.lineSpacing() * kLines));

  const QRect available = screen->availableGeometry();
  const QSize room(available.width() - kFrameWidth, available.height() - kFrameHeight);
  // Never more than the screen, even where the toolkit's minimum is more:
  // a dialog whose buttons are off the screen cannot be used.
  dialog.setMinimumSize(dialog.minimumSizeHint().boundedTo(room));
  dialog.resize(wanted.boundedTo(room));
}

}  // namespace lumo::app
