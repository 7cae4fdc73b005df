/*
 * Builds a JavaScript engine around two native bridge objects, runs the prelude in it, then
 * evaluates scripts and turns their outcome into a value or an exception. The constructor exposes
 * the bridges as globals only while the prelude loads. Each evaluation then checks for
 * interruption, for an uncaught error and for an empty result, in that order. The helpers build
 * the error text from the thrown value, the stack and the script's source.
 */
#include "sim/dom/script_engine.h"

#include <QDir>
#include <QFile>
#include <QJSEngine>
#include <QStringList>
#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "sim/dom/document_bridge.h"
#include "sim/dom/dom_bridge.h"

namespace vireola::sim {
namespace {

// Scripts are evaluated under this name and script_line() looks for it in the stack, which is how
// script frames are told from prelude frames.
constexpr const char* SCRIPT_FILE = "script";
constexpr const char* PRELUDE_DIR = ":/vireola/sim/prelude";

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
// error raised inside the prelude is reported where the script called it).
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
  // With no usable frame the error's own lineNumber serves; a missing one converts to 0, and the
  // caller then leaves out the line and source.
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
  // The unsigned char parameter matters: std::isspace is undefined for negative values, which
  // UTF-8 bytes can be as plain char.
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
    // A script can throw anything: throw "stop" has no number and reads "Error 1: stop", while a
    // thrown object may carry its own.
    if (num.isNumber()) number = num.toInt();
    message = error.toString();
  }
  std::string text = "Error " + std::to_string(number) + ": " + message.toStdString();
  if (int line = script_line(stack, error); line > 0) {
    text += "\nLine: " + std::to_string(line) + "\n-> " + source_line(source, line);
  }
  return text;
}

}  // namespace

ScriptEngine::ScriptEngine(Model& model, CustomOptions& options, const QString& version)
    : engine_(std::make_unique<QJSEngine>()),
      bridge_(std::make_unique<DomBridge>(model, options, version)),
      documents_(std::make_unique<DocumentBridge>(model)) {
  // The unique_ptrs own the bridges; without this the garbage collector could delete a parentless
  // QObject wrapped by newQObject.
  QJSEngine::setObjectOwnership(bridge_.get(), QJSEngine::CppOwnership);
  QJSEngine::setObjectOwnership(documents_.get(), QJSEngine::CppOwnership);
  QJSValue global = engine_->globalObject();
  global.setProperty(QStringLiteral("__sim"), engine_->newQObject(bridge_.get()));
  QJSValue lib = engine_->newObject();
  lib.setProperty(QStringLiteral("documents"), engine_->newQObject(documents_.get()));
  global.setProperty(QStringLiteral("__lib"), lib);
  // The prelude's files run in the order of their names.
  const QStringList files = QDir(QLatin1String(PRELUDE_DIR)).entryList(QDir::Files, QDir::Name);
  if (files.isEmpty()) throw std::logic_error("sim: the prelude is not built in");
  for (const QString& name : files) {
    QFile file(QLatin1String(PRELUDE_DIR) + u'/' + name);
    if (!file.open(QIODevice::ReadOnly)) throw std::logic_error("sim: cannot read the prelude");
    QStringList stack;
    QJSValue r = engine_->evaluate(QString::fromUtf8(file.readAll()), name, 1, &stack);
    // A filled stack marks an uncaught throw even when the thrown value is no Error object.
    if (!stack.isEmpty()) {
      throw std::logic_error("sim: prelude file " + name.toStdString() +
                             " failed: " + r.toString().toStdString());
    }
  }
  // Later scripts no longer find these globals, so prelude code must keep its own references while
  // it loads.
  global.deleteProperty(QStringLiteral("__sim"));
  global.deleteProperty(QStringLiteral("__lib"));
}

// Default destruction runs in reverse order of declaration and would delete the bridges before the
// engine.
ScriptEngine::~ScriptEngine() {
  // The engine's wrappers of the bridge go first.
  engine_.reset();
  bridge_.reset();
  documents_.reset();
}

photoshop::ScriptValue ScriptEngine::evaluate(const std::string& source) {
  QStringList stack;
  QJSValue v =
      engine_->evaluate(QString::fromStdString(source), QLatin1String(SCRIPT_FILE), 1, &stack);
  // Tested before the stack, so that an interruption is not reported as an error of the script.
  if (engine_->isInterrupted()) throw ScriptInterrupted{};
  if (!stack.isEmpty()) {
    throw photoshop::ComError(photoshop::HRESULT_DISP_E_EXCEPTION,
                              describe_uncaught(v, stack, source));
  }
  if (v.isUndefined() || v.isNull()) return {};
  return photoshop::ScriptValue(v.toString().toStdString());
}

void ScriptEngine::interrupt() { engine_->setInterrupted(true); }

// The interrupted flag stays set until cleared here; Editor clears it under its mutex, after
// checking for pending restarts, so a restart's interrupt is not lost.
void ScriptEngine::resume() { engine_->setInterrupted(false); }

}  // namespace vireola::sim
