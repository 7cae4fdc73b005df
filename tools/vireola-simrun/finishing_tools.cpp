#include "finishing_tools.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <thread>
#include <utility>

#include "core/errors.h"
#include "core/path_text.h"
#include "core/window_registry.h"
#include "dialogs/dialog_shell.h"
#include "finishing/action_buttons.h"
#include "finishing/finishing.h"
#include "sim/editor.h"

namespace vireola::simrun {
namespace {

// Presses OK on an information box on screen; records it.
void answer_boxes(ToolRecord& record) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<dialogs::DialogWindow*>(w);
    if (!dialog || !dialog->isVisible() || !window_exists(dialog)) continue;
    if (dialog->property("simrun_answered").toBool()) continue;
    for (auto* button : dialog->findChildren<QPushButton*>()) {
      if (button->text() != QLatin1String("OK")) continue;
      auto* label = dialog->findChild<QLabel*>();
      record.boxes.push_back(dialog->windowTitle().toStdString() + ": " +
                             (label ? label->text().toStdString() : std::string()));
      dialog->setProperty("simrun_answered", true);
      button->click();
      return;
    }
  }
}

// `refused`: a replace was refused, and the Save dialog that comes back is cancelled, as a
// user who keeps the file does (the same answer again would ask again for ever).
void answer_save_dialog(const ToolRequests& requests, ToolRecord& record, bool& refused) {
  sim::Editor& editor = sim::Editor::instance();
  const auto dialog = editor.save_dialog();
  if (!dialog) return;
  if (dialog->replace) {
    if (editor.answer_replace(requests.replace)) refused = !requests.replace;
    return;
  }
  if (refused) {
    editor.cancel_save_dialog();
    return;
  }
  record.offered = path_text(dialog->proposed);
  const std::string& answer = requests.export_answer.value_or("");
  if (answer == "cancel") {
    editor.cancel_save_dialog();
  } else {
    editor.answer_save_dialog(answer.empty() ? dialog->proposed : std::filesystem::u8path(answer));
  }
}

ToolRecord press(const char* tool, const std::function<void()>& command,
                 const ToolRequests& requests, std::chrono::milliseconds limit) {
  ToolRecord record;
  record.tool = tool;
  // A box already on screen belongs to what came before (a box pressed OK goes only when its
  // timer fires): it is neither this tool's to record nor ours to press.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (qobject_cast<dialogs::DialogWindow*>(w)) w->setProperty("simrun_answered", true);
  }
  // A timer, so that the answers also come while an information box turns its own loop.
  bool refused = false;
  QTimer answerer;
  answerer.setInterval(5);
  QObject::connect(&answerer, &QTimer::timeout, [&] {
    // No error may leave the slot: it ends the answers instead, and the tool's own wait ends
    // with the Save dialog cancelled.
    try {
      answer_boxes(record);
      answer_save_dialog(requests, record, refused);
    } catch (...) {
      answerer.stop();
      record.error = error_text(std::current_exception());
      try {
        sim::Editor::instance().cancel_save_dialog();
      } catch (...) {
      }
    }
  });
  answerer.start();
  command();
  const auto end = std::chrono::steady_clock::now() + limit;
  while (finishing::detail::running_workers() > 0 && std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  answerer.stop();
  record.ended = finishing::detail::running_workers() == 0;
  // What the worker posted last (its console lines, the buttons given back).
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  return record;
}

std::vector<ToolRecord> press_tools(const ToolRequests& requests,
                                    const std::function<std::chrono::milliseconds()>& limit,
                                    const std::function<void(const std::string& tool)>& pressing) {
  using Command = void (*)();
  const std::pair<const char*, Command> asked[] = {
      {requests.sat_mask ? "sat_mask" : nullptr, finishing::run_sat_mask},
      {requests.local_contrast ? "local_contrast" : nullptr, finishing::run_local_contrast},
      {requests.export_answer ? "export" : nullptr, finishing::run_export},
  };
  std::vector<ToolRecord> records;
  for (const auto& [tool, command] : asked) {
    if (!tool) continue;
    if (pressing) pressing(tool);
    records.push_back(press(tool, command, requests, limit()));
    // Its worker goes on: the next tool would only wait for it.
    if (!records.back().ended) break;
  }
  return records;
}

}  // namespace

std::vector<ToolRecord> press_finishing_buttons(const ToolRequests& requests,
                                                std::chrono::milliseconds limit) {
  return press_tools(requests, [limit] { return limit; }, {});
}

std::vector<ToolRecord> press_finishing_buttons(
    const ToolRequests& requests, std::chrono::steady_clock::time_point deadline,
    const std::function<void(const std::string& tool)>& pressing) {
  const auto limit = [deadline] {
    using namespace std::chrono;
    const auto left = std::max(deadline - steady_clock::now(), steady_clock::duration::zero());
    return std::min<milliseconds>(minutes(10), duration_cast<milliseconds>(left / 2));
  };
  return press_tools(requests, limit, pressing);
}

}  // namespace vireola::simrun
