#pragma once
// Model failures as script errors: a native call of the prelude that meets a ScriptError throws
// a script error of the engine that called it, with `number` and `message` as Photoshop's errors
// have them.

#include <QJSEngine>
#include <QObject>
#include <type_traits>

#include "sim/model/script_error.h"

namespace vireola::sim {

template <class Fn>
auto rethrow_in_script(QObject* self, Fn&& fn) -> decltype(fn()) {
  using R = decltype(fn());
  try {
    return fn();
  } catch (const ScriptError& e) {
    QJSEngine* engine = qjsEngine(self);
    QJSValue error =
        engine->newErrorObject(QJSValue::GenericError, QString::fromStdString(e.what()));
    error.setProperty(QStringLiteral("number"), e.number());
    engine->throwError(error);
    if constexpr (!std::is_void_v<R>) return R{};
  }
}

}  // namespace vireola::sim
