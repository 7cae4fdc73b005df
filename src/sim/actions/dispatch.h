#pragma once
// The Action Manager's dispatch: `executeAction(event, descriptor, mode)` and
// `executeActionGet(reference)` find their handler in tables that handler files fill at start-up,
// each file registering its own handlers with a namespace-scope registration object:
//
//   const ActionRegistration make_exposure{
//       {char_id("Mk  "), char_id("AdjL"), char_id("Exps")}, &make_exposure_layer};
//
// An event is looked up by (event, target class, kind), then (event, target class, any kind),
// then (event, any, any):
// - target class: the class of the element the "null" reference names (for "Mk  " the class to
//   make; the class under "Nw  " when there is no "null");
// - kind: the class of the object under "T   " (what "setd" sets), else of the object under
//   "Usng" (what "Mk  " makes), or, when that object holds an object under "Type" (an
//   adjustment layer), the class of that one.
// A getter is looked up by (class of the reference's element, property), then (class, any
// property). Anything not registered fails with Photoshop's error for a command that is not
// available (8800), so an unexpected descriptor fails the script loudly.
//
// The sim library is linked whole into programs (see src/sim/CMakeLists.txt), so every handler
// file's registrations run even though nothing refers to them.

#include <functional>
#include <string>
#include <vector>

#include "sim/actions/descriptor.h"

namespace vireola::sim {
class Model;
}

namespace vireola::sim::actions {

// DialogModes of the call: 1 ALL, 2 ERROR, 3 NO.
enum class DialogMode { All = 1, Error = 2, No = 3 };

// What a handler works on. Runs on the editor's thread.
struct ActionContext {
  Model& model;
  DialogMode mode = DialogMode::No;
};

using ActionHandler = std::function<Descriptor(ActionContext&, const Descriptor&)>;
using GetHandler = std::function<Descriptor(ActionContext&, const Reference&)>;

inline constexpr TypeId ANY = 0;

struct ActionKey {
  TypeId event = 0;
  TypeId target = ANY;
  TypeId kind = ANY;
  friend bool operator==(const ActionKey&, const ActionKey&) = default;
};

struct GetKey {
  TypeId cls = 0;
  TypeId property = ANY;
  friend bool operator==(const GetKey&, const GetKey&) = default;
};

// Registering the same key twice is a programming error: it ends the program at start-up.
class ActionRegistration {
 public:
  ActionRegistration(ActionKey key, ActionHandler handler);
};
class GetRegistration {
 public:
  GetRegistration(GetKey key, GetHandler handler);
};

// The keys a descriptor is dispatched on (exposed for tests and error texts).
TypeId target_class(const Descriptor& desc);
TypeId kind_class(const Descriptor& desc);

Descriptor execute_action(ActionContext& ctx, TypeId event, const Descriptor& desc);
Descriptor execute_action_get(ActionContext& ctx, const Reference& ref);

// Every registered event key (tests check that handler files are linked in).
std::vector<ActionKey> registered_actions();

}  // namespace vireola::sim::actions
