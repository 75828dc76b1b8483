// A one-line label for texts that may be wider than it (the progress line
// names ports and files by their whole path): such a text is cut in the
// middle with an ellipsis, so its start and its end both stay readable, and
// is shown whole as the tooltip. It is cut again whenever the label's width
// changes.
#pragma once

#include <QLabel>
#include <QString>

namespace lumo::app {

class ElidedLabel : public QLabel {
  Q_OBJECT

 public:
  ElidedLabel(const QString& name, QWidget* parent = nullptr);

  void SetWholeText(const QString& text);
  const QString& WholeText() const { return whole_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Elide();

  QString whole_;
};

}  // namespace lumo::app
