/*
 * Registration objects fill two process-wide tables, and each call derives a key from its
 * descriptor or reference, then tries it from most to least specific. The first match wins, and
 * its handler runs after the table lock is released. A call that matches nothing ends in a script
 * error.
 */
#include "sim/actions/dispatch.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "sim/model/model.h"
#include "sim/model/script_error.h"

namespace vireola::sim::actions {
namespace {

struct Tables {
  std::mutex mutex;
  std::vector<std::pair<ActionKey, ActionHandler>> actions;
  std::vector<std::pair<GetKey, GetHandler>> getters;
};

// The function-local static is built on first use, so registrations in other source files can run
// in whatever order their initialisers happen to take.
Tables& tables() {
  static Tables t;
  return t;
}

// It prints and aborts because an exception leaving a namespace-scope initialiser cannot be caught
// and would not reliably name the key.
[[noreturn]] void duplicate(const std::string& what) {
  std::fprintf(stderr, "sim: %s is registered twice\n", what.c_str());
  std::abort();
}

template <class Key, class Handler>
const Handler* lookup(const std::vector<std::pair<Key, Handler>>& table, const Key& key) {
  for (const auto& [k, h] : table) {
    if (k == key) return &h;
  }
  return nullptr;
}

// Photoshop's words for an event it cannot carry out.
[[noreturn]] void not_available(TypeId event) {
  throw ScriptError(ERR_GENERAL,
                    "General Photoshop error occurred. This functionality may not be available "
                    "in this version of Photoshop.\n- The command \"" +
                        describe(event) + "\" is not currently available.");
}

}  // namespace

ActionRegistration::ActionRegistration(ActionKey key, ActionHandler handler) {
  Tables& t = tables();
  std::lock_guard lock(t.mutex);
  if (lookup(t.actions, key)) {
    duplicate("event " + describe(key.event) + " on " + describe(key.target) + "/" +
              describe(key.kind));
  }
  t.actions.emplace_back(key, std::move(handler));
}

GetRegistration::GetRegistration(GetKey key, GetHandler handler) {
  Tables& t = tables();
  std::lock_guard lock(t.mutex);
  if (lookup(t.getters, key)) {
    duplicate("getter of " + describe(key.cls) + "/" + describe(key.property));
  }
  t.getters.emplace_back(key, std::move(handler));
}

TypeId target_class(const Descriptor& desc) {
  // A "null" value of some other kind falls through to "Nw  ", but an empty reference returns 0 at
  // once, which equals ANY.
  for (TypeId key : {char_id("null"), char_id("Nw  ")}) {
    const Value* v = desc.find(key);
    if (!v) continue;
    if (const auto* ref = std::get_if<ReferencePtr>(v)) return (*ref)->desired_class();
    if (const auto* cls = std::get_if<ClassValue>(v)) return cls->cls;
    if (const auto* obj = std::get_if<ObjectValue>(v)) return obj->cls;
  }
  return ANY;
}

TypeId kind_class(const Descriptor& desc) {
  if (const auto* to = desc.find(char_id("T   "))) {
    if (const auto* obj = std::get_if<ObjectValue>(to)) return obj->cls;
  }
  if (const auto* use = desc.find(char_id("Usng"))) {
    if (const auto* obj = std::get_if<ObjectValue>(use)) {
      // An adjustment layer's outer object is only a wrapper: "Usng" holding "Type" = an "Exps"
      // object gives "Exps", which selects the exposure handler. An enumerated "Usng", as for a
      // mask, gives ANY.
      if (const auto* type = obj->desc->find(char_id("Type"))) {
        if (const auto* inner = std::get_if<ObjectValue>(type)) return inner->cls;
      }
      return obj->cls;
    }
  }
  return ANY;
}

Descriptor execute_action(ActionContext& ctx, TypeId event, const Descriptor& desc) {
  const ActionHandler* handler = nullptr;
  {
    // The mutex is not recursive, so this scope must end before the handler runs; otherwise a
    // handler that executes another action would deadlock.
    Tables& t = tables();
    std::lock_guard lock(t.mutex);
    const TypeId target = target_class(desc);
    const TypeId kind = kind_class(desc);
    for (const ActionKey& key : {ActionKey{event, target, kind}, ActionKey{event, target, ANY},
                                 ActionKey{event, ANY, ANY}}) {
      if ((handler = lookup(t.actions, key))) break;
    }
  }
  // Handlers are only added at start-up, so the pointer stays valid without the lock.
  if (!handler) not_available(event);
  // Asked only once a handler is found, so an unregistered event reports "not available" first.
  if (auto detail = ctx.model.take_event_failure(event)) throw_general(*detail);
  return (*handler)(ctx, desc);
}

Descriptor execute_action_get(ActionContext& ctx, const Reference& ref) {
  const GetHandler* handler = nullptr;
  {
    Tables& t = tables();
    std::lock_guard lock(t.mutex);
    const TypeId cls = ref.desired_class();
    const TypeId property =
        !ref.parts.empty() && ref.parts.front().form == ReferencePart::Form::Property
            ? ref.parts.front().property
            : ANY;
    // For the name of a layer this tries ("Lyr ", "Nm  ") and then ("Lyr ", ANY). Unlike actions,
    // getters have no fallback across classes.
    for (const GetKey& key : {GetKey{cls, property}, GetKey{cls, ANY}}) {
      if ((handler = lookup(t.getters, key))) break;
    }
  }
  if (!handler) not_available(char_id("getd"));
  return (*handler)(ctx, ref);
}

std::vector<ActionKey> registered_actions() {
  Tables& t = tables();
  std::lock_guard lock(t.mutex);
  std::vector<ActionKey> keys;
  for (const auto& [k, h] : t.actions) keys.push_back(k);
  return keys;
}

}  // namespace vireola::sim::actions
