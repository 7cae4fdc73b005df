#pragma once
// Script-side Action Manager values <-> C++ ones. The prelude keeps an ActionDescriptor as an
// array of entries {k: key, t: "DOUBLETYPE", v: value, ...}, an ActionList as the same without
// keys and an ActionReference as an array of parts {f: form, c: class, e: enumeration type,
// v: value}; these functions read and build those arrays.

#include <QJSValue>

#include "sim/actions/descriptor.h"

class QJSEngine;

namespace vireola::sim {

// Throw ScriptError (8800) for a value the prelude could not have made.
actions::Descriptor descriptor_from_js(const QJSValue& items);
actions::Reference reference_from_js(const QJSValue& parts);

QJSValue descriptor_to_js(QJSEngine& engine, const actions::Descriptor& desc);

}  // namespace vireola::sim
