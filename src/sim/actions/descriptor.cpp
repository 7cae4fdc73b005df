/*
 * Values are looked up in a descriptor by a linear scan over its items, and the typed getters
 * share one template that turns a missing key or a wrong kind into a script error. The error texts
 * take their type names from the same table that labels a value by its variant index.
 */
#include "sim/actions/descriptor.h"

#include "sim/model/script_error.h"

namespace vireola::sim::actions {
namespace {

// Nothing is converted: an integer 5 read through get_double throws "holds INTEGERTYPE, not
// DOUBLETYPE". The result refers into the descriptor's items, so a later put, which may reallocate
// them, can leave it dangling.
template <class T>
const T& get_as(const Descriptor& d, TypeId key, const char* what) {
  const Value* v = d.find(key);
  if (!v) throw_general("The descriptor has no key \"" + describe(key) + "\".");
  const T* t = std::get_if<T>(v);
  if (!t) {
    throw_general("The key \"" + describe(key) + "\" holds " + value_type_name(*v) + ", not " +
                  what + ".");
  }
  return *t;
}

}  // namespace

const char* value_type_name(const Value& v) {
  static constexpr const char* names[] = {
      "BOOLEANTYPE", "INTEGERTYPE", "DOUBLETYPE",    "UNITDOUBLE", "STRINGTYPE", "ENUMERATEDTYPE",
      "OBJECTTYPE",  "LISTTYPE",    "REFERENCETYPE", "CLASSTYPE",  "ALIASTYPE"};
  // This catches a missing name but not a wrong order; index 3 must stay UnitDouble for
  // "UNITDOUBLE" to be right.
  static_assert(std::size(names) == std::variant_size_v<Value>);
  return names[v.index()];
}

const Value* Descriptor::find(TypeId key) const {
  for (const auto& [k, v] : items) {
    if (k == key) return &v;
  }
  return nullptr;
}

Descriptor& Descriptor::put(TypeId key, Value value) {
  for (auto& [k, v] : items) {
    // A replaced value keeps its key's original position, so putting A, B, A leaves the order A,
    // B.
    if (k == key) {
      v = std::move(value);
      return *this;
    }
  }
  items.emplace_back(key, std::move(value));
  return *this;
}

bool Descriptor::get_boolean(TypeId key) const { return get_as<bool>(*this, key, "BOOLEANTYPE"); }
std::int32_t Descriptor::get_integer(TypeId key) const {
  return get_as<std::int32_t>(*this, key, "INTEGERTYPE");
}
double Descriptor::get_double(TypeId key) const { return get_as<double>(*this, key, "DOUBLETYPE"); }
UnitDouble Descriptor::get_unit_double(TypeId key) const {
  return get_as<UnitDouble>(*this, key, "UNITDOUBLE");
}
const std::string& Descriptor::get_string(TypeId key) const {
  return get_as<std::string>(*this, key, "STRINGTYPE");
}
Enumerated Descriptor::get_enumerated(TypeId key) const {
  return get_as<Enumerated>(*this, key, "ENUMERATEDTYPE");
}
const ObjectValue& Descriptor::get_object(TypeId key) const {
  return get_as<ObjectValue>(*this, key, "OBJECTTYPE");
}
const List& Descriptor::get_list(TypeId key) const {
  return *get_as<ListPtr>(*this, key, "LISTTYPE");
}
const Reference& Descriptor::get_reference(TypeId key) const {
  return *get_as<ReferencePtr>(*this, key, "REFERENCETYPE");
}
TypeId Descriptor::get_class(TypeId key) const {
  return get_as<ClassValue>(*this, key, "CLASSTYPE").cls;
}
const PathValue& Descriptor::get_path(TypeId key) const {
  return get_as<PathValue>(*this, key, "ALIASTYPE");
}

bool Reference::is_target(TypeId cls) const {
  // front() on an empty vector is undefined, so this test must come first.
  if (parts.empty()) return false;
  const ReferencePart& p = parts.front();
  return p.cls == cls && p.form == ReferencePart::Form::Enumerated &&
         p.enumerated.type == char_id("Ordn") && p.enumerated.value == char_id("Trgt");
}

}  // namespace vireola::sim::actions
