#pragma once
// A scripted user for whole runs without a person: on the window thread it watches for the
// program's dialogs and answers each one as planned — the file dialog with the input file,
// information boxes with OK, the mask sampling with a marquee selection or SKIP, the image
// sampling with four colour samplers — and cancels the run (as the main window's close box
// would) at a sampling dialog the plan gives no answer for.

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <array>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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
  // "<title>: skip", "<title>: cancel".
  std::vector<std::string> seen() const;

 private:
  void poll();
  void act_on_selection_dialog(QWidget* dialog, const std::string& title);
  void note(std::string what);

  UserPlan plan_;
  EditorHands hands_;
  QTimer timer_;
  QSet<QWidget*> acted_;
  QPointer<QWidget> pending_;  // a sampling dialog answered, waiting to close
  int pending_polls_ = 0;
  int file_dialog_polls_ = 0;
  mutable std::mutex mutex_;
  std::vector<std::string> seen_;
};

}  // namespace vireola::simrun
