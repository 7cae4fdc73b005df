#include "sim/editor.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include "core/path_text.h"
#include "sim/actions/descriptor.h"
#include "sim/actions/dispatch.h"
#include "sim/actions/type_ids.h"
#include "sim/dom/custom_options.h"
#include "sim/dom/script_engine.h"
#include "sim/io/color_profiles.h"
#include "sim/io/image_io.h"
#include "sim/model/color_samplers.h"
#include "sim/model/layer_edits.h"
#include "sim/model/model.h"
#include "sim/model/script_error.h"
#include "sim/model/selection.h"
#include "sim/render/render.h"
#include "sim/window/snapshot_publisher.h"

namespace vireola::sim {

using photoshop::ComError;
using photoshop::ScriptValue;

namespace {

constexpr std::int32_t HRESULT_CO_E_SERVER_EXEC_FAILURE = photoshop::to_hresult(0x80080005u);
constexpr std::int32_t HRESULT_RPC_E_TIMEOUT = photoshop::to_hresult(0x8001011Fu);
constexpr const char* DISCONNECTED_TEXT = "The object invoked has disconnected from its clients.";
constexpr const char* CALL_FAILED_TEXT = "The remote procedure call failed.";
constexpr const char* TIMEOUT_TEXT = "This operation returned because the timeout period expired.";

// Where Photoshop 2025 keeps its settings on Windows, under the roaming application data.
std::filesystem::path default_settings_folder() {
  const char* appdata = std::getenv("APPDATA");
  if (!appdata || !*appdata) return {};
  auto folder = std::filesystem::path(appdata) / "Adobe" / "Adobe Photoshop 2025" /
                "Adobe Photoshop 2025 Settings";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return ec ? std::filesystem::path() : folder;
}

ComError script_failure(int number, const std::string& message) {
  return ComError(photoshop::HRESULT_DISP_E_EXCEPTION,
                  "Error " + std::to_string(number) + ": " + message);
}

}  // namespace

// The editor's thread and the calls queued to it. Everything the calls do lives in the model,
// the script engine and the publisher; this only runs them one at a time and meets the faults.
struct Editor::Impl : DialogHost {
  QThread* thread = nullptr;

  // Shared between callers and the editor's thread.
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> queue;
  bool stopping = false;
  std::optional<std::pair<std::int32_t, std::string>> failure;
  std::chrono::milliseconds slow{0};
  bool quit = false;
  ScriptEngine* live_engine = nullptr;  // the engine scripts run in, for interrupting it
  std::atomic<bool> busy{false};
  std::atomic<bool> in_script{false};
  SnapshotPublisher publisher;
  // Why the running script was interrupted, and restarts asked for but not yet done: scripts
  // queued before a restart belong to the Photoshop that is going away and do not run.
  enum class Interruption { None, Restart, TimeLimit };
  Interruption interruption = Interruption::None;
  int pending_restarts = 0;
  // The time limit of script calls (test API) and the running script's deadline, watched by
  // their own thread.
  std::chrono::milliseconds time_limit{0};
  std::optional<std::chrono::steady_clock::time_point> deadline;
  std::condition_variable watch;
  std::thread watchdog;

  // The Save dialog a script waits on (the editor's thread blocks in it, as Photoshop's does),
  // and who is told when one opens, changes (it asks whether to replace a file, or comes back
  // after a no) and ends. Guarded by dialog_mutex, not by `mutex`: the test API answers while
  // the editor's thread waits.
  std::mutex dialog_mutex;
  std::condition_variable dialog_done;
  std::optional<SaveRequest> dialog;
  // A name chosen (or, while the dialog asks, the file to replace) or a cancel (none), not yet
  // taken up by the editor's thread.
  std::optional<std::optional<std::filesystem::path>> dialog_answer;
  int dialog_version = 0;                // counts the changes of `dialog`, for telling them
  bool dialogs_closed = false;           // the editor stops: every dialog ends cancelled
  bool dialogs_accept_proposal = false;  // tests: every Save dialog is confirmed as offered
  std::function<void(const std::optional<SaveRequest>&)> dialog_observer;

  // Tells the observer outside the lock; it may answer at once.
  void tell_dialog(std::unique_lock<std::mutex>& lock, const std::optional<SaveRequest>& request) {
    auto observer = dialog_observer;
    lock.unlock();
    if (observer) observer(request);
    lock.lock();
  }

  std::optional<std::filesystem::path> ask_save(
      const SaveRequest& request,
      const std::function<SaveTarget(const std::filesystem::path&)>& target) override {
    std::unique_lock lock(dialog_mutex);
    if (dialogs_closed) return std::nullopt;
    if (dialogs_accept_proposal) return target(request.proposed).file;
    dialog = request;
    dialog_answer.reset();
    int told = dialog_version++;
    std::optional<std::filesystem::path> result;
    for (;;) {
      dialog_done.wait(lock,
                       [&] { return dialogs_closed || dialog_answer || told != dialog_version; });
      if (dialogs_closed) break;
      if (told != dialog_version) {
        told = dialog_version;
        tell_dialog(lock, dialog);
        continue;
      }
      const auto answer = *std::exchange(dialog_answer, std::nullopt);
      if (!answer) break;
      if (dialog->replace) {
        result = answer;  // replace it
        break;
      }
      lock.unlock();
      const SaveTarget chosen = target(*answer);
      lock.lock();
      if (dialogs_closed) break;
      if (!chosen.exists) {
        result = chosen.file;
        break;
      }
      dialog->replace = chosen.file;
      ++dialog_version;
    }
    dialog.reset();
    dialog_answer.reset();
    tell_dialog(lock, std::nullopt);
    return result;
  }

  // Answers the dialog on screen; false when there is none, or it asks the other question
  // (`replacing`: whether to replace a file; none: either).
  bool answer_dialog(std::optional<std::filesystem::path> answer,
                     std::optional<bool> replacing = std::nullopt) {
    {
      std::lock_guard lock(dialog_mutex);
      if (!dialog || dialog_answer) return false;
      if (replacing && *replacing != dialog->replace.has_value()) return false;
      dialog_answer = std::move(answer);
    }
    dialog_done.notify_all();
    return true;
  }

  // Yes replaces the file; no takes the dialog back to choosing a name, offering that file.
  bool answer_replace(bool replace) {
    {
      std::lock_guard lock(dialog_mutex);
      if (!dialog || dialog_answer || !dialog->replace) return false;
      if (replace) {
        dialog_answer = dialog->replace;
      } else {
        dialog->proposed = *std::exchange(dialog->replace, std::nullopt);
        ++dialog_version;
      }
    }
    dialog_done.notify_all();
    return true;
  }

  // While closed, every dialog ends cancelled at once (the editor stops or starts over).
  void close_dialogs(bool closed) {
    {
      std::lock_guard lock(dialog_mutex);
      dialogs_closed = closed;
    }
    dialog_done.notify_all();
  }

  // The editor's thread only.
  std::unique_ptr<Model> model;
  CustomOptions custom_options;
  std::unique_ptr<ScriptEngine> engine;
  std::vector<std::string> scripts;
  bool convert_on_open = false;

  void start() {
    thread = QThread::create([this] { loop(); });
    thread->setObjectName(QStringLiteral("simulated editor"));
    thread->start();
    watchdog = std::thread([this] { watch_calls(); });
  }

  // Interrupts a script that runs past its deadline.
  void watch_calls() {
    std::unique_lock lock(mutex);
    while (!stopping) {
      if (!deadline) {
        watch.wait(lock);
        continue;
      }
      const auto until = *deadline;
      watch.wait_until(lock, until);
      if (deadline && *deadline <= std::chrono::steady_clock::now()) {
        interruption = Interruption::TimeLimit;
        if (live_engine) live_engine->interrupt();
        deadline.reset();
      }
    }
  }

  void loop() {
    fresh_state(false);
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [this] { return stopping || !queue.empty(); });
        if (stopping) break;
        task = std::move(queue.front());
        queue.pop_front();
      }
      task();
    }
    // Tasks left unrun break their promises: their callers see a vanished Photoshop.
    std::deque<std::function<void()>> dropped;
    {
      std::lock_guard lock(mutex);
      dropped.swap(queue);
    }
    dropped.clear();
    retire_engine();
    model.reset();
    publisher.reset();
  }

  // Ends the editor's thread; the QThread object stays, so callers can still tell its thread.
  void stop() {
    close_dialogs(true);
    {
      std::lock_guard lock(mutex);
      if (stopping) return;
      stopping = true;
      // A script caught in a loop would otherwise hold the program's exit.
      if (live_engine) live_engine->interrupt();
    }
    wake.notify_all();
    watch.notify_all();
    thread->wait();
    if (watchdog.joinable()) watchdog.join();
    publisher.stop();
  }

  void retire_engine() {
    {
      std::lock_guard lock(mutex);
      live_engine = nullptr;
    }
    engine.reset();
  }

  // A new Photoshop process; `relaunched` keeps what Photoshop keeps on disk.
  void fresh_state(bool relaunched) {
    retire_engine();
    auto fresh = std::make_unique<Model>();
    if (relaunched && model) {
      fresh->set_history_states(model->history_states());
      fresh->set_settings_folder(model->settings_folder());
      fresh->set_workspace(model->workspace());
      fresh->set_maximize_compatibility(model->maximize_compatibility());
      custom_options.forget_non_persistent();
    } else {
      fresh->set_settings_folder(default_settings_folder());
      custom_options.clear();
      convert_on_open = false;
    }
    model = std::move(fresh);
    model->set_dialog_host(this);
    close_dialogs(false);
    engine =
        std::make_unique<ScriptEngine>(*model, custom_options, QString::fromLatin1(VERSION_TEXT));
    {
      std::lock_guard lock(mutex);
      live_engine = engine.get();
    }
    scripts.clear();
    publisher.reset();
  }

  // On the editor's thread: the state of a new Photoshop process, or of none when `gone`;
  // `relaunched` whether what it keeps on disk stays.
  void new_process(bool gone, bool relaunched) {
    {
      std::lock_guard lock(mutex);
      quit = gone;
      failure.reset();
      slow = std::chrono::milliseconds{0};
      if (!relaunched) time_limit = std::chrono::milliseconds{0};
    }
    fresh_state(relaunched);
    publish();
  }

  // No documents, no pending faults, ids from the start; `gone` says whether Photoshop has quit,
  // `relaunched` whether what it keeps on disk stays. `wait`: the caller waits until it is done,
  // else it is queued behind the calls before it.
  void start_over(bool gone, bool relaunched, bool wait = true) {
    // A dialog on screen, or one the running script is about to open, goes with the process.
    close_dialogs(true);
    {
      std::lock_guard lock(mutex);
      ++pending_restarts;
      // A script still running (called from another thread) ends with the process it ran in.
      interruption = Interruption::Restart;
      if (live_engine) live_engine->interrupt();
    }
    struct Done {
      Impl* d;
      ~Done() {
        std::lock_guard lock(d->mutex);
        --d->pending_restarts;
      }
    };
    // Counted down once, by the task or, when it never runs, here.
    auto ran = std::make_shared<std::atomic<bool>>(false);
    auto task = [this, gone, relaunched, ran] {
      ran->store(true);
      Done done{this};
      new_process(gone, relaunched);
    };
    if (wait) {
      try {
        run(task);
      } catch (...) {
        // Not run (the editor stopped): the restart it asked for is over all the same.
        if (!ran->load()) Done{this};
        throw;
      }
    } else if (!post(task)) {
      Done{this};
    }
  }

  // `f`, made to keep the editor busy exactly while it runs.
  template <class F>
  auto busy_while(F f) {
    return [this, f = std::move(f)]() mutable {
      busy = true;
      struct Idle {
        std::atomic<bool>& b;
        ~Idle() { b = false; }
      } idle{busy};
      return f();
    };
  }

  // Queues `job` behind the calls before it; false (and not queued) when the editor has stopped.
  bool enqueue(std::function<void()> job) {
    {
      std::lock_guard lock(mutex);
      if (stopping) return false;
      queue.emplace_back(std::move(job));
    }
    wake.notify_one();
    return true;
  }

  // Queues `task` behind the calls before it and returns at once; false (and not queued) when
  // the editor has stopped.
  bool post(std::function<void()> task) { return enqueue(busy_while(std::move(task))); }

  int open(const std::filesystem::path& file) {
    ImageData image = read_image(file);
    if (convert_on_open) convert_to_working_rgb(image);
    return model->open(std::move(image), file);
  }

  template <class F>
  auto run(F f) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    if (QThread::currentThread() == thread) return f();
    // Busy exactly while the call runs: done before its caller hears the answer.
    auto task = std::make_shared<std::packaged_task<R()>>(busy_while(std::move(f)));
    auto result = task->get_future();
    if (!enqueue([task] { (*task)(); })) {
      throw ComError(photoshop::HRESULT_RPC_E_DISCONNECTED, DISCONNECTED_TEXT);
    }
    try {
      return result.get();
    } catch (const std::future_error&) {
    }
    throw ComError(photoshop::HRESULT_RPC_E_DISCONNECTED, DISCONNECTED_TEXT);
  }

  // An application call: meets the injected faults first, and the window hears of its effects
  // however it ends.
  template <class F>
  auto app_call(F f) {
    return run([this, f = std::move(f)]() mutable {
      meet_faults();
      struct Publish {
        Impl* d;
        ~Publish() { d->publish(); }
      } publish_after{this};
      return f();
    });
  }

  void meet_faults() {
    bool gone = false;
    std::chrono::milliseconds delay{0};
    std::optional<std::pair<std::int32_t, std::string>> fail;
    {
      std::lock_guard lock(mutex);
      gone = quit;
      if (!gone) {
        delay = std::exchange(slow, std::chrono::milliseconds{0});
        fail = std::exchange(failure, std::nullopt);
      }
    }
    if (gone) throw ComError(photoshop::HRESULT_RPC_E_DISCONNECTED, DISCONNECTED_TEXT);
    if (delay.count() > 0) std::this_thread::sleep_for(delay);
    if (fail) throw ComError(fail->first, fail->second);
  }

  // Model errors of a call become the call's failure, as Photoshop reports them over COM.
  template <class F>
  auto as_script_failure(F f) -> std::invoke_result_t<F&> {
    std::optional<ScriptError> error;
    try {
      return f();
    } catch (const ScriptError& e) {
      error = e;
    }
    throw script_failure(error->number(), error->what());
  }

  ScriptValue evaluate(const std::string& source) {
    // A long session sends thousands of scripts; the test API needs only the recent ones.
    constexpr std::size_t kept_scripts = 1000;
    if (scripts.size() == kept_scripts) scripts.erase(scripts.begin());
    scripts.push_back(source);
    {
      std::lock_guard lock(mutex);
      if (stopping || pending_restarts > 0) {
        throw ComError(photoshop::HRESULT_RPC_E_DISCONNECTED, DISCONNECTED_TEXT);
      }
      engine->resume();
      interruption = Interruption::None;
      if (time_limit.count() > 0) {
        deadline = std::chrono::steady_clock::now() + time_limit;
        watch.notify_all();
      }
    }
    in_script = true;
    struct EndWatch {
      Impl* d;
      ~EndWatch() {
        d->in_script = false;
        std::lock_guard lock(d->mutex);
        d->deadline.reset();
      }
    } end_watch{this};
    try {
      return engine->evaluate(source);
    } catch (const ScriptInterrupted&) {
    }
    // As a COM call in progress fails when its server goes away or the caller gives up.
    std::lock_guard lock(mutex);
    if (interruption == Interruption::TimeLimit) {
      throw ComError(HRESULT_RPC_E_TIMEOUT,
                     std::string(TIMEOUT_TEXT) + " (the script ran longer than " +
                         std::to_string(time_limit.count()) + " ms and was interrupted)");
    }
    throw ComError(photoshop::HRESULT_RPC_S_CALL_FAILED, CALL_FAILED_TEXT);
  }

  void publish() noexcept {
    bool gone = false;
    {
      std::lock_guard lock(mutex);
      gone = quit;
    }
    if (model) publisher.publish(*model, gone);
  }
};

namespace {

std::mutex g_instance_mutex;
Editor* g_editor = nullptr;

}  // namespace

Editor::Editor() : d_(std::make_unique<Impl>()) { d_->start(); }

Editor::~Editor() {
  d_->stop();
  delete d_->thread;
}

Editor& Editor::instance() {
  std::lock_guard lock(g_instance_mutex);
  if (!g_editor) {
    if (!QCoreApplication::instance()) {
      throw ComError(HRESULT_CO_E_SERVER_EXEC_FAILURE,
                     "Server execution failed (the simulated editor needs a running application)");
    }
    // Lives as long as the process, like the Photoshop process it stands for; it stops when
    // the application object goes.
    g_editor = new Editor;
    qAddPostRoutine([] {
      std::lock_guard l(g_instance_mutex);
      if (g_editor) g_editor->d_->stop();
    });
  }
  return *g_editor;
}

std::string Editor::version() {
  return d_->app_call([] { return std::string(VERSION_TEXT); });
}

ScriptValue Editor::do_javascript(const std::string& source) {
  return d_->app_call([this, &source] { return d_->evaluate(source); });
}

void Editor::open(const std::filesystem::path& file) {
  d_->app_call([this, &file] { d_->as_script_failure([&] { d_->open(file); }); });
}

void Editor::set_display_dialogs(int mode) {
  d_->app_call([this, mode] {
    if (mode < 1 || mode > 3) throw script_failure(1220, "Illegal argument - argument 1");
    d_->model->set_display_dialogs(mode);
  });
}

int Editor::open_document(const std::filesystem::path& file) {
  return d_->run([this, &file] {
    int id = d_->open(file);
    d_->publish();
    return id;
  });
}

std::vector<DocumentInfo> Editor::documents() {
  return d_->run([this] {
    std::vector<DocumentInfo> out;
    const auto& docs = d_->model->documents();
    int active = docs.empty() ? 0 : d_->model->active_id();
    for (const auto& doc : docs) out.push_back(info_of(doc, doc.id == active));
    return out;
  });
}

std::vector<std::string> Editor::layer_names(int document_id) {
  return d_->run(
      [this, document_id] { return info_of(d_->model->document(document_id), false).layer_names; });
}

Document Editor::document_model(int document_id) {
  return d_->run([this, document_id] { return d_->model->document(document_id); });
}

std::array<int, 3> Editor::composite_pixel(int document_id, int x, int y) {
  return d_->run([this, document_id, x, y] {
    const Document& doc = d_->model->document(document_id);
    if (x < 0 || y < 0 || x >= doc.width || y >= doc.height) {
      throw std::out_of_range("sim: pixel outside the document");
    }
    const FloatImage f = render_region(doc, x, y, 1, 1);
    std::array<int, 3> out{};
    for (std::size_t c = 0; c < 3; ++c) out[c] = int(std::lround(f.samples[c] * 65535.0f));
    return out;
  });
}

std::optional<Mask> Editor::layer_mask(int document_id, const std::string& layer_name) {
  return d_->run([&]() -> std::optional<Mask> {
    const Layer& layer = d_->model->document(document_id).layer_by_name(layer_name);
    if (!layer.mask) return std::nullopt;
    return *layer.mask;
  });
}

std::string Editor::target_channel(int document_id) {
  return d_->run([&] {
    const Document& doc = d_->model->document(document_id);
    const Layer* layer = doc.find_layer(doc.mask_target.value_or(0));
    if (!layer || !layer->mask || layer->id != doc.active_layer_id) {
      return std::string("composite");
    }
    return layer->name + " mask";
  });
}

bool Editor::palettes_visible() {
  return d_->run([this] { return d_->model->palettes_visible(); });
}

void Editor::select_rectangle(int document_id, int left, int top, int right, int bottom) {
  d_->run([=, this] {
    Document& doc = d_->model->document(document_id);
    const Point corners[] = {{double(left), double(top)},
                             {double(right), double(top)},
                             {double(right), double(bottom)},
                             {double(left), double(bottom)}};
    select_polygon(doc, corners);
    d_->publish();
  });
}

void Editor::deselect(int document_id) {
  d_->run([=, this] {
    sim::deselect(d_->model->document(document_id));
    d_->publish();
  });
}

bool Editor::place_color_sampler(int document_id, int x, int y) {
  return d_->run([=, this] {
    Document& doc = d_->model->document(document_id);
    if (doc.color_samplers.size() >= MAX_COLOR_SAMPLERS || x < 0 || y < 0 || x >= doc.width ||
        y >= doc.height) {
      return false;
    }
    add_color_sampler(doc, x, y);
    d_->publish();
    return true;
  });
}

bool Editor::remove_color_sampler(int document_id, std::size_t index) {
  return d_->run([=, this] {
    Document& doc = d_->model->document(document_id);
    if (index >= doc.color_samplers.size()) return false;
    sim::remove_color_sampler(doc, doc.color_samplers[index].id);
    d_->publish();
    return true;
  });
}

std::size_t Editor::remove_all_color_samplers(int document_id) {
  return d_->run([=, this] {
    Document& doc = d_->model->document(document_id);
    std::vector<int> ids;
    for (const auto& s : doc.color_samplers) ids.push_back(s.id);
    for (int id : ids) sim::remove_color_sampler(doc, id);
    if (!ids.empty()) d_->publish();
    return ids.size();
  });
}

DocumentInfo Editor::document_info(int document_id) {
  return d_->run([this, document_id] {
    const Document& doc = d_->model->document(document_id);
    return info_of(doc, doc.id == d_->model->active_id());
  });
}

bool Editor::choose_tool(const std::string& tool_id) {
  return d_->run([this, &tool_id] {
    if (!is_tool_id(tool_id)) return false;
    d_->model->set_current_tool(tool_id);
    d_->publish();
    return true;
  });
}

void Editor::activate_document(int document_id) {
  d_->run([=, this] {
    d_->model->activate(document_id);
    d_->publish();
  });
}

void Editor::close_document(int document_id) {
  d_->run([=, this] {
    d_->model->close(document_id);
    d_->publish();
  });
}

std::filesystem::path Editor::save_document_as(int document_id, const std::filesystem::path& file) {
  return d_->run([&, this] {
    struct Publish {
      Impl* d;
      ~Publish() { d->publish(); }
    } publish_after{d_.get()};
    // Save As saves the active document, as the menu command does in Photoshop.
    d_->model->activate(document_id);
    actions::Descriptor desc;
    desc.put(actions::char_id("As  "), actions::object(actions::char_id("Pht3"), {}));
    desc.put(actions::char_id("In  "), actions::PathValue{path_text(file)});
    desc.put(actions::char_id("LwCs"), true);
    actions::ActionContext ctx{*d_->model, actions::DialogMode::No};
    const actions::Descriptor result = actions::execute_action(ctx, actions::char_id("save"), desc);
    return std::filesystem::u8path(result.get_path(actions::char_id("In  ")).path);
  });
}

void Editor::select_layer(int document_id, int layer_id) {
  d_->run([=, this] {
    set_active_layer(d_->model->document(document_id), layer_id);
    d_->publish();
  });
}

void Editor::set_layer_visible(int document_id, int layer_id, bool visible) {
  d_->run([=, this] {
    sim::set_layer_visible(d_->model->document(document_id), layer_id, visible);
    d_->publish();
  });
}

void Editor::set_layer_opacity(int document_id, int layer_id, double percent) {
  d_->run([=, this] {
    Document& doc = d_->model->document(document_id);
    Layer* layer = doc.find_layer(layer_id);
    if (!layer) throw_no_such_element();
    if (layer->kind == LayerKind::Background) {
      throw_general("The background layer takes no blend mode or opacity.");
    }
    layer->opacity = std::clamp(percent, 0.0, 100.0);
    doc.touch();
    d_->publish();
  });
}

int Editor::display_dialogs() {
  return d_->run([this] { return d_->model->display_dialogs(); });
}

std::vector<std::string> Editor::scripts_run() {
  return d_->run([this] { return d_->scripts; });
}

void Editor::fail_next_call(std::int32_t hresult, std::string description) {
  std::lock_guard lock(d_->mutex);
  d_->failure = std::make_pair(hresult, std::move(description));
}

void Editor::fail_next_event(const std::string& event, std::string detail) {
  const actions::TypeId id =
      event.size() == 4 ? actions::char_id(std::string_view(event)) : actions::string_id(event);
  d_->run([this, id, &detail] { d_->model->fail_next_event(id, std::move(detail)); });
}

void Editor::slow_next_call(std::chrono::milliseconds delay) {
  std::lock_guard lock(d_->mutex);
  d_->slow = delay;
}

std::optional<SaveRequest> Editor::save_dialog() {
  std::lock_guard lock(d_->dialog_mutex);
  if (d_->dialog_answer) return std::nullopt;  // answered, about to close
  return d_->dialog;
}

bool Editor::answer_save_dialog(const std::filesystem::path& file) {
  return d_->answer_dialog(file, false);
}

bool Editor::answer_replace(bool replace) { return d_->answer_replace(replace); }

void Editor::accept_save_dialogs(bool accept) {
  std::lock_guard lock(d_->dialog_mutex);
  d_->dialogs_accept_proposal = accept;
}

bool Editor::cancel_save_dialog() { return d_->answer_dialog(std::nullopt); }

void Editor::set_dialog_observer(std::function<void(const std::optional<SaveRequest>&)> observer) {
  std::lock_guard lock(d_->dialog_mutex);
  d_->dialog_observer = std::move(observer);
}

void Editor::quit() { d_->start_over(true, true); }

void Editor::quit_later() {
  try {
    d_->start_over(true, true, false);
  } catch (const ComError&) {
    // The editor has stopped: it is gone already.
  }
}

bool Editor::launch() {
  return d_->run([this] {
    {
      // Only the editor's thread sets `quit`, so it stays as read until the new process begins.
      std::lock_guard lock(d_->mutex);
      if (!d_->quit) return false;
    }
    d_->new_process(false, true);
    return true;
  });
}

void Editor::queue_user_call(std::function<void()> call,
                             std::function<void(std::optional<std::string>)> done) {
  auto task = [call = std::move(call), done] {
    std::optional<std::string> failure;
    try {
      call();
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "unknown error";
    }
    if (done) done(failure);
  };
  if (!d_->post(std::move(task)) && done) done(std::string(DISCONNECTED_TEXT));
}

bool Editor::busy() const { return d_->busy.load(); }

bool Editor::script_running() const { return d_->in_script.load(); }

bool Editor::has_quit() {
  std::lock_guard lock(d_->mutex);
  return d_->quit;
}

void Editor::restart() { d_->start_over(false, false); }

void Editor::relaunch() { d_->start_over(false, true); }

void Editor::set_history_states(int n) {
  d_->run([this, n] { d_->model->set_history_states(n); });
}

void Editor::set_call_time_limit(std::chrono::milliseconds limit) {
  std::lock_guard lock(d_->mutex);
  d_->time_limit = std::max(limit, std::chrono::milliseconds{0});
}

void Editor::set_convert_on_open(bool convert) {
  d_->run([this, convert] { d_->convert_on_open = convert; });
}

void Editor::set_settings_folder(const std::filesystem::path& folder) {
  d_->run([this, &folder] { d_->model->set_settings_folder(folder); });
}

std::filesystem::path Editor::settings_folder() {
  return d_->run([this] { return d_->model->settings_folder(); });
}

std::string Editor::current_tool() {
  return d_->run([this] { return d_->model->current_tool(); });
}

std::string Editor::workspace() {
  return d_->run([this] { return d_->model->workspace(); });
}

void Editor::set_observer(std::function<void(const Snapshot&)> observer) {
  const bool removed = !observer;
  d_->publisher.set_observer(std::move(observer));
  if (removed) return;
  // Not waited for: the window that asks must not wait on a script that waits on it. When the
  // editor has stopped there is nothing to show any more.
  d_->post([this] {
    d_->publisher.reset();
    d_->publish();
  });
}

}  // namespace vireola::sim
