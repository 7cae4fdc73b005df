#pragma once
// Action Manager values in C++: descriptors (key -> typed value), lists (typed values in order)
// and references (a chain from the element named to its containers). Script-side
// ActionDescriptor, ActionList and ActionReference objects convert to these when an event is
// executed, and results convert back. Values are immutable once built; nested descriptors and
// lists are shared.
//
// A getter on a missing key or of another type throws ScriptError 8800 naming the key, so a
// handler given a descriptor it does not expect fails loudly instead of guessing.

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "sim/actions/type_ids.h"

namespace vireola::sim::actions {

struct Descriptor;
struct List;
struct Reference;

struct UnitDouble {
  TypeId unit = 0;
  double value = 0;
};
struct Enumerated {
  TypeId type = 0;
  TypeId value = 0;
};
struct ClassValue {
  TypeId cls = 0;
};
struct ObjectValue {
  TypeId cls = 0;
  std::shared_ptr<const Descriptor> desc;
};
struct PathValue {
  std::string path;  // as the script gave it (File.fsName)
};
using ListPtr = std::shared_ptr<const List>;
using ReferencePtr = std::shared_ptr<const Reference>;

// The kinds in the order of Photoshop's DescValueType names (see value_type_name).
using Value = std::variant<bool, std::int32_t, double, UnitDouble, std::string, Enumerated,
                           ObjectValue, ListPtr, ReferencePtr, ClassValue, PathValue>;

// "BOOLEANTYPE", "INTEGERTYPE", "DOUBLETYPE", "UNITDOUBLE", "STRINGTYPE", "ENUMERATEDTYPE",
// "OBJECTTYPE", "LISTTYPE", "REFERENCETYPE", "CLASSTYPE", "ALIASTYPE".
const char* value_type_name(const Value& v);

struct Descriptor {
  std::vector<std::pair<TypeId, Value>> items;  // in the order they were put

  bool has(TypeId key) const { return find(key) != nullptr; }
  const Value* find(TypeId key) const;
  // Replaces an existing value of that key, else appends.
  Descriptor& put(TypeId key, Value value);

  bool get_boolean(TypeId key) const;
  std::int32_t get_integer(TypeId key) const;
  double get_double(TypeId key) const;
  UnitDouble get_unit_double(TypeId key) const;
  const std::string& get_string(TypeId key) const;
  Enumerated get_enumerated(TypeId key) const;
  const ObjectValue& get_object(TypeId key) const;
  const List& get_list(TypeId key) const;
  const Reference& get_reference(TypeId key) const;
  TypeId get_class(TypeId key) const;
  const PathValue& get_path(TypeId key) const;
};

struct List {
  std::vector<Value> items;
};

// One link of a reference chain, as put by putClass, putEnumerated, putName, putIndex,
// putIdentifier, putOffset or putProperty.
struct ReferencePart {
  enum class Form { Class, Enumerated, Name, Index, Identifier, Offset, Property };
  Form form = Form::Class;
  TypeId cls = 0;
  Enumerated enumerated;    // Form::Enumerated
  std::string name;         // Form::Name
  std::int32_t number = 0;  // Form::Index, Identifier, Offset
  TypeId property = 0;      // Form::Property
};

struct Reference {
  std::vector<ReferencePart> parts;  // [0] is the element itself, then its containers

  // The class of the element itself, 0 for an empty reference.
  TypeId desired_class() const { return parts.empty() ? 0 : parts.front().cls; }
  // True when the element is (cls, Ordn, Trgt): the target of that class.
  bool is_target(TypeId cls) const;
};

// A descriptor holding one object: the form results and nested settings take.
inline ObjectValue object(TypeId cls, Descriptor desc) {
  return {cls, std::make_shared<const Descriptor>(std::move(desc))};
}
inline ListPtr list(List l) { return std::make_shared<const List>(std::move(l)); }
inline ReferencePtr reference(Reference r) {
  return std::make_shared<const Reference>(std::move(r));
}

}  // namespace vireola::sim::actions
