#pragma once
// One script engine of the simulated editor: a QJSEngine holding the prelude, over the document
// model. `evaluate` answers a script's completion value as Photoshop hands it over COM, and
// fails as Photoshop's DoJavaScript does for an uncaught error ("Error N: message", the line and
// its source). Lives on the editor's thread; only `interrupt` may be called from elsewhere.

#include <QString>
#include <memory>
#include <string>

#include "photoshop/application.h"

class QJSEngine;

namespace vireola::sim {

class CustomOptions;
class DocumentBridge;
class DomBridge;
class Model;

// Thrown by evaluate() when interrupt() ended the script.
struct ScriptInterrupted {};

class ScriptEngine {
 public:
  ScriptEngine(Model& model, CustomOptions& options, const QString& version);
  ~ScriptEngine();
  ScriptEngine(const ScriptEngine&) = delete;
  ScriptEngine& operator=(const ScriptEngine&) = delete;

  // Throws photoshop::ComError (DISP_E_EXCEPTION) for a syntax error or an uncaught exception,
  // ScriptInterrupted when interrupt() ended the script.
  photoshop::ScriptValue evaluate(const std::string& source);

  // Ends the running script, if any, from any thread; later scripts end at once until resume().
  void interrupt();
  void resume();

 private:
  std::unique_ptr<QJSEngine> engine_;
  std::unique_ptr<DomBridge> bridge_;
  std::unique_ptr<DocumentBridge> documents_;  // the prelude's lib.documents
};

}  // namespace vireola::sim
