#pragma once
// The two option widgets of the main window that Qt has no ready look for: the two-segment
// mode selector and the round-cornered check box of the dark theme.

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

class QPushButton;

namespace vireola::app {

// Segments side by side, one selected; the selected segment's colours can change.
class SegmentedButton : public QWidget {
  Q_OBJECT
 public:
  SegmentedButton(const QStringList& values, const QString& initial, QWidget* parent);

  QString value() const { return value_; }
  void set_value(const QString& value);
  void set_selected_colours(const QColor& selected, const QColor& hover);
  QColor selected_colour() const { return selected_; }
  QColor selected_hover_colour() const { return selected_hover_; }
  QPushButton* segment(const QString& value) const;
  // Called with the new value each time the user picks a segment.
  void set_command(std::function<void(const QString&)> command) { command_ = std::move(command); }

 private:
  void restyle();
  QString value_;
  QColor selected_{"#686868"};
  QColor selected_hover_{"#787878"};
  std::vector<QPushButton*> segments_;
  std::function<void(const QString&)> command_;
};

// A check box drawn as a rounded square with a white tick, and its text beside it.
class CheckBox : public QAbstractButton {
  Q_OBJECT
 public:
  CheckBox(const QString& text, QWidget* parent);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  bool hover_ = false;
};

}  // namespace vireola::app
