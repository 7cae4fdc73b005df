/*
 * Translates action descriptors and references between the tagged arrays scripts hold and the C++
 * value types, in both directions. Reading and writing each recurse: a descriptor converts its
 * entries one by one, and an entry holding an object, list or reference calls back into the
 * matching converter. Results are built locally and returned by value, so a bad id, tag or form
 * throws before the caller receives anything. A value survives the round trip only while both
 * directions agree on the tags and on the short field names, so a new kind of value needs a branch
 * in each.
 */
#include "sim/dom/action_values.h"

#include <QJSEngine>
#include <cmath>
#include <limits>

#include "sim/model/script_error.h"

namespace vireola::sim {

using namespace actions;

namespace {

QString key_of(const char* k) { return QString::fromLatin1(k); }

// Script numbers are doubles, so the id is checked as one before it is narrowed. A missing field
// converts to NaN, which fails the range comparison; -1 fails it too, and 1.5 fails the floor
// test. Zero is accepted.
TypeId id_of(const QJSValue& entry, const char* field) {
  const double v = entry.property(key_of(field)).toNumber();
  if (!(v >= 0 && v <= double(std::numeric_limits<TypeId>::max())) || std::floor(v) != v) {
    throw_general("A type ID is not valid.");
  }
  return TypeId(v);
}

// Declared ahead because value_from_js and list_from_js call each other.
List list_from_js(const QJSValue& items);

// The tag alone decides which alternative of Value is built, since a script has a single number
// type: {t: "DOUBLETYPE", v: 3} gives the double 3.0, while the same v under INTEGERTYPE gives the
// integer 3.
Value value_from_js(const QJSValue& e) {
  const QString t = e.property(QStringLiteral("t")).toString();
  const QJSValue v = e.property(QStringLiteral("v"));
  if (t == QLatin1String("BOOLEANTYPE")) return v.toBool();
  // toInt follows the ECMAScript ToInt32 rules, so 3.7 becomes 3 and NaN becomes 0 instead of
  // failing.
  if (t == QLatin1String("INTEGERTYPE")) return std::int32_t(v.toInt());
  if (t == QLatin1String("DOUBLETYPE")) return v.toNumber();
  if (t == QLatin1String("UNITDOUBLE")) return UnitDouble{id_of(e, "u"), v.toNumber()};
  if (t == QLatin1String("STRINGTYPE")) return v.toString().toStdString();
  // Here v is itself an id, so it takes the checked path through id_of instead of a plain number
  // conversion.
  if (t == QLatin1String("ENUMERATEDTYPE")) return Enumerated{id_of(e, "e"), id_of(e, "v")};
  // The class id sits beside the nested entries, in c, and v is a whole descriptor array read
  // recursively.
  if (t == QLatin1String("OBJECTTYPE")) return object(id_of(e, "c"), descriptor_from_js(v));
  if (t == QLatin1String("LISTTYPE")) return list(list_from_js(v));
  if (t == QLatin1String("REFERENCETYPE")) return reference(reference_from_js(v));
  if (t == QLatin1String("CLASSTYPE")) return ClassValue{id_of(e, "v")};
  if (t == QLatin1String("ALIASTYPE")) return PathValue{v.toString().toStdString()};
  // An entry with no t at all also ends here, because undefined converts to the text "undefined".
  throw_general("A descriptor value of type \"" + t.toStdString() + "\" is not valid.");
}

// A value without a length reads as an empty list, since undefined converts to 0.
List list_from_js(const QJSValue& items) {
  List out;
  const int n = items.property(QStringLiteral("length")).toInt();
  for (int i = 0; i < n; ++i) out.items.push_back(value_from_js(items.property(quint32(i))));
  return out;
}

// Declared ahead because lists are written through value_to_js, which in turn writes nested lists.
QJSValue value_to_js(QJSEngine& engine, const Value& value);

QJSValue list_to_js(QJSEngine& engine, const List& l) {
  QJSValue arr = engine.newArray(quint32(l.items.size()));
  for (std::size_t i = 0; i < l.items.size(); ++i) {
    arr.setProperty(quint32(i), value_to_js(engine, l.items[i]));
  }
  return arr;
}

// These strings must stay the ones reference_from_js compares against, or a reference written here
// could not be read back.
const char* form_name(ReferencePart::Form f) {
  switch (f) {
    case ReferencePart::Form::Class:
      return "CLASSTYPE";
    case ReferencePart::Form::Enumerated:
      return "ENUMERATED";
    case ReferencePart::Form::Name:
      return "NAME";
    case ReferencePart::Form::Index:
      return "INDEX";
    case ReferencePart::Form::Identifier:
      return "IDENTIFIER";
    case ReferencePart::Form::Offset:
      return "OFFSET";
    case ReferencePart::Form::Property:
      return "PROPERTY";
  }
  // The switch has no default, so a compiler can warn when a new form is not handled; this return
  // covers a value outside the enumeration.
  return "CLASSTYPE";
}

QJSValue reference_to_js(QJSEngine& engine, const Reference& ref) {
  QJSValue arr = engine.newArray(quint32(ref.parts.size()));
  for (std::size_t i = 0; i < ref.parts.size(); ++i) {
    const ReferencePart& p = ref.parts[i];
    QJSValue o = engine.newObject();
    o.setProperty(QStringLiteral("f"), QString::fromLatin1(form_name(p.form)));
    // Ids go out as doubles, the script's own number type and the one id_of reads back.
    o.setProperty(QStringLiteral("c"), double(p.cls));
    switch (p.form) {
      // The class written above already says everything about this form, so the part carries no v.
      case ReferencePart::Form::Class:
        break;
      case ReferencePart::Form::Enumerated:
        o.setProperty(QStringLiteral("e"), double(p.enumerated.type));
        o.setProperty(QStringLiteral("v"), double(p.enumerated.value));
        break;
      case ReferencePart::Form::Name:
        o.setProperty(QStringLiteral("v"), QString::fromStdString(p.name));
        break;
      // These three share one number field; after conversion only f tells them apart.
      case ReferencePart::Form::Index:
      case ReferencePart::Form::Identifier:
      case ReferencePart::Form::Offset:
        o.setProperty(QStringLiteral("v"), p.number);
        break;
      case ReferencePart::Form::Property:
        o.setProperty(QStringLiteral("v"), double(p.property));
        break;
    }
    arr.setProperty(quint32(i), o);
  }
  return arr;
}

// Every entry starts with its tag, then the visitor adds v and, for some types, the extra u, e or
// c that value_from_js expects. The key is left to descriptor_to_js, because list items have none.
QJSValue value_to_js(QJSEngine& engine, const Value& value) {
  QJSValue e = engine.newObject();
  e.setProperty(QStringLiteral("t"), QString::fromLatin1(value_type_name(value)));
  const QString v = QStringLiteral("v");
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        // Types are matched exactly, so the order of the branches does not matter. A new
        // alternative needs its own branch: without one this still compiles, but the entry has a
        // tag and no v.
        if constexpr (std::is_same_v<T, bool>) {
          e.setProperty(v, x);
        } else if constexpr (std::is_same_v<T, std::int32_t>) {
          e.setProperty(v, x);
        } else if constexpr (std::is_same_v<T, double>) {
          e.setProperty(v, x);
        } else if constexpr (std::is_same_v<T, UnitDouble>) {
          e.setProperty(QStringLiteral("u"), double(x.unit));
          e.setProperty(v, x.value);
        } else if constexpr (std::is_same_v<T, std::string>) {
          e.setProperty(v, QString::fromStdString(x));
        } else if constexpr (std::is_same_v<T, Enumerated>) {
          e.setProperty(QStringLiteral("e"), double(x.type));
          e.setProperty(v, double(x.value));
        } else if constexpr (std::is_same_v<T, ObjectValue>) {
          e.setProperty(QStringLiteral("c"), double(x.cls));
          // The pointer is followed directly, as are the list and reference ones below, so a Value
          // must not carry a null one.
          e.setProperty(v, descriptor_to_js(engine, *x.desc));
        } else if constexpr (std::is_same_v<T, ListPtr>) {
          e.setProperty(v, list_to_js(engine, *x));
        } else if constexpr (std::is_same_v<T, ReferencePtr>) {
          e.setProperty(v, reference_to_js(engine, *x));
        } else if constexpr (std::is_same_v<T, ClassValue>) {
          e.setProperty(v, double(x.cls));
        } else if constexpr (std::is_same_v<T, PathValue>) {
          e.setProperty(v, QString::fromStdString(x.path));
        }
      },
      value);
  return e;
}

}  // namespace

// Undefined or null stands for no descriptor and gives an empty one, so a script may leave the
// argument out.
Descriptor descriptor_from_js(const QJSValue& items) {
  Descriptor out;
  if (items.isUndefined() || items.isNull()) return out;
  const int n = items.property(QStringLiteral("length")).toInt();
  for (int i = 0; i < n; ++i) {
    const QJSValue e = items.property(quint32(i));
    out.put(id_of(e, "k"), value_from_js(e));
  }
  return out;
}

Reference reference_from_js(const QJSValue& parts) {
  Reference out;
  const int n = parts.property(QStringLiteral("length")).toInt();
  for (int i = 0; i < n; ++i) {
    const QJSValue p = parts.property(quint32(i));
    const QString f = p.property(QStringLiteral("f")).toString();
    const QJSValue v = p.property(QStringLiteral("v"));
    ReferencePart part;
    // The class is read before the form is looked at, so a part without a valid c is refused
    // whatever its f says.
    part.cls = id_of(p, "c");
    if (f == QLatin1String("CLASSTYPE")) {
      part.form = ReferencePart::Form::Class;
    } else if (f == QLatin1String("ENUMERATED")) {
      part.form = ReferencePart::Form::Enumerated;
      part.enumerated = {id_of(p, "e"), id_of(p, "v")};
    } else if (f == QLatin1String("NAME")) {
      part.form = ReferencePart::Form::Name;
      part.name = v.toString().toStdString();
    } else if (f == QLatin1String("INDEX") || f == QLatin1String("IDENTIFIER") ||
               f == QLatin1String("OFFSET")) {
      part.form = f == QLatin1String("INDEX")        ? ReferencePart::Form::Index
                  : f == QLatin1String("IDENTIFIER") ? ReferencePart::Form::Identifier
                                                     : ReferencePart::Form::Offset;
      // The conversion is signed, so an offset of -1 arrives as -1.
      part.number = v.toInt();
    } else if (f == QLatin1String("PROPERTY")) {
      part.form = ReferencePart::Form::Property;
      part.property = id_of(p, "v");
    } else {
      throw_general("A reference form \"" + f.toStdString() + "\" is not valid.");
    }
    out.parts.push_back(std::move(part));
  }
  return out;
}

QJSValue descriptor_to_js(QJSEngine& engine, const Descriptor& desc) {
  QJSValue arr = engine.newArray(quint32(desc.items.size()));
  for (std::size_t i = 0; i < desc.items.size(); ++i) {
    QJSValue e = value_to_js(engine, desc.items[i].second);
    // The key is the only difference between a descriptor entry and a list item, so it is added to
    // the finished value here.
    e.setProperty(QStringLiteral("k"), double(desc.items[i].first));
    arr.setProperty(quint32(i), e);
  }
  return arr;
}

}  // namespace vireola::sim
