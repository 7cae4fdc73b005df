#pragma once
// A scripted user for whole runs without a person: on the window thread it watches for the
// program's dialogs and answers each one as planned — the file dialog with the input file,
// information boxes with OK, the mask sampling with a marquee selection or SKIP, the image
// sampling with four colour samplers — and cancels the run (as the main window's close box
// would) at a sampling dialog the plan gives no answer for or that refuses its answer.
//
// It acts when a window is shown or a refusal appears, never from a timer, and never inside
// a call that could open a modal loop of its own. A failure of its own (an answer it cannot
// give) ends the run too: the file dialog is cancelled or the run cancelled, and `failure()`
// says why.

#include <QObject>
#include <QPointer>
#include <array>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace vireola::simrun {

struct Marquee {
  int left = 0, top = 0, right = 0, bottom = 0;  // document pixels
};
struct Point {
  int x = 0, y = 0;
};

struct UserPlan {
  std::optional<std::filesystem::path> input;   // none: the file dialog is cancelled
  std::optional<Marquee> mask;                  // the film-base selection for "Mask sampling"
  bool skip_mask = false;                       // "Mask sampling" answered by its skip button
  std::optional<std::array<Point, 4>> corners;  // the samplers for "Image sampling"
  // Runs right after the file dialog has been answered (tests remove the file there).
  std::function<void()> after_file_choice;
};

// How the user acts in the editor: a marquee selection, four colour samplers (the editor's
// test API).
struct EditorHands {
  std::function<void(const Marquee&)> select;
  std::function<void(const std::array<Point, 4>&)> place_samplers;
};

class ScriptedUser : public QObject {
  Q_OBJECT
 public:
  ScriptedUser(UserPlan plan, EditorHands hands = {});
  ~ScriptedUser() override;

  // What the user met, in order: "file dialog", "info <title>: <message>", "<title>: OK",
  // "<title>: skip", "<title>: cancel", "<title>: refused", "failed: <why>".
  std::vector<std::string> seen() const;
  // Why the user could not go on, or none.
  std::optional<std::string> failure() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Acts on `window` from the event loop, once it turns again: a dialog shown inside a modal
  // call (QDialog::exec) is answered only once that call's own loop runs.
  void consider_later(QWidget* window);
  void consider(QWidget* window);
  void answer_file_dialog(QWidget* dialog);
  void act_on_selection_dialog(QWidget* dialog, const std::string& title);
  // Runs `step`; an error leaving it ends the run instead of leaving the event handler.
  void guarded(const std::function<void()>& step);
  void fail(const std::string& why);
  void note(std::string what);

  UserPlan plan_;
  EditorHands hands_;
  QPointer<QWidget> pending_;  // a sampling dialog answered with OK, until it closes
  bool failed_ = false;
  mutable std::mutex mutex_;
  std::vector<std::string> seen_;
  std::optional<std::string> failure_;
};

}  // namespace vireola::simrun
