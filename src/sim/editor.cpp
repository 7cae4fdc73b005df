#include "sim/editor.h"

#include <QCoreApplication>
#include <QFile>
#include <QJSEngine>
#include <QStringList>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <utility>

#include "sim/document.h"
#include "sim/dom_bridge.h"
#include "sim/image_io.h"
#include "sim/render.h"
#include "sim/script_error.h"

namespace vireola::sim {

using photoshop::ComError;
using photoshop::ScriptValue;

namespace {

constexpr std::int32_t HRESULT_CO_E_SERVER_EXEC_FAILURE = photoshop::to_hresult(0x80080005u);
constexpr const char* DISCONNECTED_TEXT = "The object invoked has disconnected from its clients.";
constexpr const char* SCRIPT_FILE = "script";

// Photoshop numbers the errors of its script engine; these are the ones the core language
// raises most ("Error 21: undefined is not an object").
int number_for_js_error(const QString& name) {
  if (name == QLatin1String("SyntaxError")) return 25;
  if (name == QLatin1String("ReferenceError")) return 2;
  if (name == QLatin1String("TypeError")) return 21;
  if (name == QLatin1String("RangeError")) return 41;
  return 1;
}

// The script line an uncaught error came from: the innermost frame in the script itself (an
// error raised inside the DOM prelude is reported where the script called it).
int script_line(const QStringList& stack, const QJSValue& error) {
  const QString marker = QStringLiteral(":file:") + QLatin1String(SCRIPT_FILE);
  for (const QString& frame : stack) {
    if (!frame.endsWith(marker)) continue;
    // "function:line:column:file:name"
    const QStringList parts = frame.left(frame.size() - marker.size()).split(u':');
    if (parts.size() >= 3) {
      bool ok = false;
      int line = parts[parts.size() - 2].toInt(&ok);
      if (ok && line > 0) return line;
    }
  }
  int line = error.property(QStringLiteral("lineNumber")).toInt();
  return line > 0 ? line : 0;
}

std::string source_line(const std::string& source, int line) {
  std::size_t start = 0;
  for (int n = 1; n < line; ++n) {
    start = source.find('\n', start);
    if (start == std::string::npos) return {};
    ++start;
  }
  std::size_t end = source.find('\n', start);
  std::string text = source.substr(start, end == std::string::npos ? end : end - start);
  auto not_space = [](unsigned char c) { return !std::isspace(c); };
  text.erase(text.begin(), std::find_if(text.begin(), text.end(), not_space));
  text.erase(std::find_if(text.rbegin(), text.rend(), not_space).base(), text.end());
  return text;
}

// Photoshop's alert text for an uncaught error: "Error N: message", "Line: L", "-> source".
std::string describe_uncaught(const QJSValue& error, const QStringList& stack,
                              const std::string& source) {
  int number = 1;
  QString message;
  QJSValue num = error.property(QStringLiteral("number"));
  if (error.isError()) {
    number = num.isNumber() ? num.toInt() : number_for_js_error(error.property("name").toString());
    message = error.property(QStringLiteral("message")).toString();
  } else {
    if (num.isNumber()) number = num.toInt();
    message = error.toString();
  }
  std::string text = "Error " + std::to_string(number) + ": " + message.toStdString();
  if (int line = script_line(stack, error); line > 0) {
    text += "\nLine: " + std::to_string(line) + "\n-> " + source_line(source, line);
  }
  return text;
}

ComError script_failure(int number, const std::string& message) {
  return ComError(photoshop::HRESULT_DISP_E_EXCEPTION,
                  "Error " + std::to_string(number) + ": " + message);
}

QImage make_preview(const Document& doc) {
  double s = std::min(1.0, double(PREVIEW_SIDE) / double(std::max({doc.width, doc.height, 1})));
  int w = std::max(1, int(std::lround(doc.width * s)));
  int h = std::max(1, int(std::lround(doc.height * s)));
  FloatImage f = render_composite(doc, w, h);
  QImage img(w, h, QImage::Format_RGB888);
  for (int y = 0; y < h; ++y) {
    uchar* row = img.scanLine(y);
    const float* src = f.samples.data() + std::size_t(y) * std::size_t(w) * 3;
    for (std::size_t i = 0; i < std::size_t(w) * 3; ++i) {
      row[i] = uchar(std::lround(std::clamp(src[i], 0.0f, 1.0f) * 255.0f));
    }
  }
  return img;
}

DocumentInfo info_of(const Document& doc, bool active) {
  DocumentInfo info;
  info.id = doc.id;
  info.name = doc.name;
  info.width = doc.width;
  info.height = doc.height;
  info.bits = doc.bits;
  info.mode = mode_name(doc.mode);
  info.active = active;
  for (auto it = doc.layers.rbegin(); it != doc.layers.rend(); ++it) {
    info.layer_names.push_back(it->name);
  }
  return info;
}

}  // namespace

struct Editor::Impl {
  QThread* thread = nullptr;

  // Shared between callers and the editor's thread.
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> queue;
  bool stopping = false;
  std::optional<std::pair<std::int32_t, std::string>> failure;
  std::chrono::milliseconds slow{0};
  bool quit = false;
  std::function<void(const Snapshot&)> observer;
  QJSEngine* live_engine = nullptr;  // the engine scripts run in, for interrupting it
  std::atomic<bool> busy{false};

  // The editor's thread only.
  std::unique_ptr<Model> model;
  std::unique_ptr<QJSEngine> engine;
  std::unique_ptr<DomBridge> bridge;
  std::vector<std::string> scripts;
  std::map<int, std::pair<std::uint64_t, QImage>> previews;
  std::optional<std::tuple<std::vector<std::tuple<int, std::uint64_t, bool>>, bool, bool>>
      published;

  void start() {
    thread = QThread::create([this] { loop(); });
    thread->setObjectName(QStringLiteral("simulated editor"));
    thread->start();
  }

  void loop() {
    fresh_state();
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [this] { return stopping || !queue.empty(); });
        if (stopping) break;
        task = std::move(queue.front());
        queue.pop_front();
      }
      busy = true;
      task();
      busy = false;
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
    previews.clear();
  }

  // Ends the editor's thread; the QThread object stays, so callers can still tell its thread.
  void stop() {
    {
      std::lock_guard lock(mutex);
      if (stopping) return;
      stopping = true;
      // A script caught in a loop would otherwise hold the program's exit.
      if (live_engine) live_engine->setInterrupted(true);
    }
    wake.notify_all();
    thread->wait();
  }

  void retire_engine() {
    {
      std::lock_guard lock(mutex);
      live_engine = nullptr;
    }
    engine.reset();
    bridge.reset();
  }

  void fresh_state() {
    retire_engine();
    model = std::make_unique<Model>();
    engine = std::make_unique<QJSEngine>();
    bridge = std::make_unique<DomBridge>(*model, QString::fromLatin1(VERSION_TEXT));
    QJSEngine::setObjectOwnership(bridge.get(), QJSEngine::CppOwnership);
    engine->globalObject().setProperty(QStringLiteral("__sim"), engine->newQObject(bridge.get()));
    QFile dom(QStringLiteral(":/vireola/sim/dom.js"));
    if (!dom.open(QIODevice::ReadOnly)) throw std::logic_error("sim: dom.js is not built in");
    QStringList stack;
    QJSValue r =
        engine->evaluate(QString::fromUtf8(dom.readAll()), QStringLiteral("dom.js"), 1, &stack);
    if (!stack.isEmpty()) {
      throw std::logic_error("sim: dom.js failed: " + r.toString().toStdString());
    }
    {
      std::lock_guard lock(mutex);
      live_engine = engine.get();
    }
    scripts.clear();
    previews.clear();
    published.reset();
  }

  // No documents, no pending faults, ids from the start; `gone` says whether Photoshop has quit.
  void start_over(bool gone) {
    {
      std::lock_guard lock(mutex);
      quit = gone;
      failure.reset();
      slow = std::chrono::milliseconds{0};
    }
    run([this] {
      fresh_state();
      publish();
    });
  }

  template <class F>
  auto run(F f) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    if (QThread::currentThread() == thread) return f();
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(f));
    auto result = task->get_future();
    {
      std::lock_guard lock(mutex);
      if (stopping) throw ComError(photoshop::HRESULT_RPC_E_DISCONNECTED, DISCONNECTED_TEXT);
      queue.emplace_back([task] { (*task)(); });
    }
    wake.notify_one();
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

  ScriptValue evaluate(const std::string& source) {
    // A long session sends thousands of scripts; the test API needs only the recent ones.
    constexpr std::size_t kept_scripts = 1000;
    if (scripts.size() == kept_scripts) scripts.erase(scripts.begin());
    scripts.push_back(source);
    QStringList stack;
    QJSValue v =
        engine->evaluate(QString::fromStdString(source), QLatin1String(SCRIPT_FILE), 1, &stack);
    if (!stack.isEmpty() || engine->isInterrupted()) {
      throw ComError(photoshop::HRESULT_DISP_E_EXCEPTION, describe_uncaught(v, stack, source));
    }
    if (v.isUndefined() || v.isNull()) return {};
    return ScriptValue(v.toString().toStdString());
  }

  void open(const std::filesystem::path& file) {
    std::optional<ScriptError> error;
    try {
      model->open(read_image(file), file);
    } catch (const ScriptError& e) {
      error = e;
    }
    if (error) throw script_failure(error->number(), error->what());
  }

  void publish() noexcept {
    std::function<void(const Snapshot&)> notify;
    bool gone = false;
    {
      std::lock_guard lock(mutex);
      notify = observer;
      gone = quit;
    }
    if (!notify || !model) return;
    try {
      std::vector<std::tuple<int, std::uint64_t, bool>> key;
      std::optional<int> active;
      if (!model->documents().empty()) active = model->active_id();
      for (const auto& d : model->documents()) key.emplace_back(d.id, d.revision, d.id == active);
      auto state = std::make_tuple(key, model->palettes_visible(), gone);
      if (published && *published == state) return;
      published = state;

      Snapshot snap;
      snap.palettes_visible = model->palettes_visible();
      snap.quit = gone;
      std::map<int, std::pair<std::uint64_t, QImage>> kept;
      for (const auto& d : model->documents()) {
        auto it = previews.find(d.id);
        QImage img = (it != previews.end() && it->second.first == d.revision) ? it->second.second
                                                                              : make_preview(d);
        kept[d.id] = {d.revision, img};
        snap.documents.push_back({info_of(d, d.id == active), img});
      }
      previews.swap(kept);
      notify(snap);
    } catch (...) {
      // The window misses one picture; the editor carries on.
    }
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
  d_->app_call([this, &file] { d_->open(file); });
}

void Editor::set_display_dialogs(int mode) {
  d_->app_call([this, mode] {
    if (mode < 1 || mode > 3) throw script_failure(1220, "Illegal argument - argument 1");
    d_->model->set_display_dialogs(mode);
  });
}

int Editor::open_document(const std::filesystem::path& file) {
  return d_->run([this, &file] {
    int id = d_->model->open(read_image(file), file);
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

std::array<int, 3> Editor::composite_pixel(int document_id, int x, int y) {
  return d_->run([this, document_id, x, y] {
    const Document& doc = d_->model->document(document_id);
    if (x < 0 || y < 0 || x >= doc.width || y >= doc.height) {
      throw std::out_of_range("sim: pixel outside the document");
    }
    // A one-pixel document holding just that pixel renders through the same path.
    Document one = doc;
    for (auto& layer : one.layers) {
      if (!layer.pixels) continue;
      Raster r(1, 1);
      for (int c = 0; c < 3; ++c) r.samples[std::size_t(c)] = layer.pixels->at(x, y, c);
      layer.pixels = std::make_shared<const Raster>(std::move(r));
    }
    one.width = one.height = 1;
    FloatImage f = render_composite(one);
    std::array<int, 3> out{};
    for (std::size_t c = 0; c < 3; ++c) out[c] = int(std::lround(f.samples[c] * 65535.0f));
    return out;
  });
}

bool Editor::palettes_visible() {
  return d_->run([this] { return d_->model->palettes_visible(); });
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

void Editor::slow_next_call(std::chrono::milliseconds delay) {
  std::lock_guard lock(d_->mutex);
  d_->slow = delay;
}

void Editor::quit() { d_->start_over(true); }

bool Editor::busy() const { return d_->busy.load(); }

bool Editor::has_quit() {
  std::lock_guard lock(d_->mutex);
  return d_->quit;
}

void Editor::restart() { d_->start_over(false); }

void Editor::set_observer(std::function<void(const Snapshot&)> observer) {
  {
    std::lock_guard lock(d_->mutex);
    d_->observer = std::move(observer);
  }
  try {
    d_->run([this] {
      d_->published.reset();
      d_->publish();
    });
  } catch (const ComError&) {
    // The editor has stopped: there is nothing to show any more.
  }
}

}  // namespace vireola::sim
