/*
 * Gives a value its run-time behaviour: functions per type sit in one registry, and comparison,
 * conversion, text, attributes and the stored form look them up by Qt type id. The first call of
 * registry() builds it and fills in the type ids that validity tests read. Conversion tries
 * registered functions before Qt's own rules, and text rendering falls back on conversion for
 * types it does not know. Storing writes a type name, a unit name and a counted payload, and
 * loading reads them in that order, with lists and maps recursing through saveElement and
 * loadElement. A save routine and its load routine must change together, because the stream labels
 * no fields.
 */
#include "KivValue.h"

#include "KivColor.h"
#include "KivIO.h"
#include "KivNumberText.h"
#include "KivTokenFormat.h"
#include "KivVector.h"
#include "KivZicon.h"

#include <QDate>
#include <QDateTime>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QLocale>
#include <QPixmap>
#include <QStringList>
#include <QTimeZone>
#include <cstring>
#include <map>

namespace Kiv {

namespace {

// The payload of INVALID and UNKNOWN: not valid, and different from each other.
struct ValueMarker {
    // Set by makeMarker; it is the sole difference between INVALID and UNKNOWN, so it is also what
    // gets compared and stored.
    int kind = 0;
    friend bool operator==(ValueMarker const& a, ValueMarker const& b) { return a.kind == b.kind; }
};

} // namespace
} // namespace Kiv

// Primitive: the variant keeps the marker in place, where Value's inline tests read it.
Q_DECLARE_TYPEINFO(Kiv::ValueMarker, Q_PRIMITIVE_TYPE);
// Qt wants this declaration at global scope and ahead of the first use of the type's id, which is
// why the namespaces close above and reopen below.
Q_DECLARE_METATYPE(Kiv::ValueMarker)
static_assert(sizeof(Kiv::ValueMarker) == sizeof(int) && std::is_standard_layout<Kiv::ValueMarker>::value,
              "Value::isMarker reads the marker's kind as the variant's int");

namespace Kiv {

namespace {

// What is known about one type. Null save and load functions send the type to the switches in
// saveBuiltin and loadBuiltin; a null create function means convertTo cannot construct the type
// that way.
struct TraitEntry {
    QString name;
    Trait::CreateFunction create = nullptr;
    Trait::SaveFunction save = nullptr;
    Trait::LoadFunction load = nullptr;
};

// The reader answers a single name, the list serves enumeration. Nothing ties the two together, so
// a name added to one has to be added to the other.
struct Attributes {
    Value::AttributeFunction read = nullptr;
    std::vector<AttributeInfo> list;
};

// Every registry is built on first use, so that static initialisers elsewhere may register.
struct Registry {
    std::map<int, TraitEntry> traits;
    // The way back from a stored name to a type id. Registering a type again under a new name
    // leaves its former name here, so data stored under the former name still resolves.
    QHash<QString, int> typesByTraitName;
    std::map<int, Value::ConvertFunction> converters;
    std::map<int, Value::TextFunction> hashes;
    std::map<int, Value::TextFunction> translations;
    std::map<int, Value::TextFunction> abbreviations;
    std::map<int, Attributes> attributes;
};

Registry& registry();

// Returns a copy, and a default-constructed one for an unregistered type, which callers test as an
// empty function or list. Searching with find instead of operator[] keeps a mere query from adding
// entries.
template <typename Map>
auto lookup(Map const& map, int typeId) -> typename Map::mapped_type
{
    auto const found = map.find(typeId);
    return found == map.end() ? typename Map::mapped_type() : found->second;
}

// Ids of custom types are assigned at run time, so they cannot be case labels; toString compares
// them with if instead.
int markerType() { return qMetaTypeId<ValueMarker>(); }
int errorType() { return qMetaTypeId<Value::Error>(); }
int formattedTextType() { return qMetaTypeId<Value::FormattedText>(); }

QString hexByte(unsigned byte)
{
    // Pads to two digits, so 10 gives "0a" and not "a"; without that the digits of a colour would
    // shift.
    return QString::number(byte, 16).rightJustified(2, '0');
}

// Host types with their own save and load functions; the built-in types are stored below.
void saveMarker(Trait::SaveContext& context, QVariant const& payload)
{
    context.stream->writeInt(payload.value<ValueMarker>().kind);
}
void loadMarker(Trait::LoadContext& context, int, QVariant* payload)
{
    ValueMarker marker;
    marker.kind = context.stream->readInt();
    *payload = QVariant::fromValue(marker);
}
void saveError(Trait::SaveContext& context, QVariant const& payload)
{
    auto const error = payload.value<Value::Error>();
    context.stream->writeInt(error.getKind());
    context.stream->writeString(error.getText());
}
void loadError(Trait::LoadContext& context, int, QVariant* payload)
{
    // Read into a local first, because C++ does not fix the order in which function arguments are
    // evaluated and the text follows the kind in the stream.
    int const kind = context.stream->readInt();
    *payload = QVariant::fromValue(Value::Error(kind, context.stream->readString()));
}
void saveFormattedText(Trait::SaveContext& context, QVariant const& payload)
{
    auto const text = payload.value<Value::FormattedText>();
    // The format number is not written, the position stands for it: a text that has just format 1
    // is stored as false, true with its string, false, false.
    for (int format = 0; format < 4; ++format) {
        QString part;
        bool const present = text.getText(format, &part);
        context.stream->writeBool(present);
        if (present)
            context.stream->writeString(part);
    }
}
void loadFormattedText(Trait::LoadContext& context, int, QVariant* payload)
{
    Value::FormattedText text;
    // Has to walk the same four positions as saveFormattedText, since a skipped flag would make
    // the next read start in the wrong place.
    for (int format = 0; format < 4; ++format)
        if (context.stream->readBool())
            text.setText(format, context.stream->readString());
    *payload = QVariant::fromValue(text);
}
void saveColor(Trait::SaveContext& context, QVariant const& payload)
{
    context.stream->writeColor(payload.value<Color>());
}
void loadColor(Trait::LoadContext& context, int, QVariant* payload)
{
    *payload = QVariant::fromValue(context.stream->readColor());
}
void saveVec2d(Trait::SaveContext& context, QVariant const& payload)
{
    auto const v = payload.value<Vec2d>();
    context.stream->writeDouble(v.x);
    context.stream->writeDouble(v.y);
}
void loadVec2d(Trait::LoadContext& context, int, QVariant* payload)
{
    // The first component needs its own statement; as two arguments of one constructor call, x and
    // y could be read in swapped order.
    double const x = context.stream->readDouble();
    *payload = QVariant::fromValue(Vec2d(x, context.stream->readDouble()));
}
void saveVec3d(Trait::SaveContext& context, QVariant const& payload)
{
    auto const v = payload.value<Vec3d>();
    context.stream->writeDouble(v.x);
    context.stream->writeDouble(v.y);
    context.stream->writeDouble(v.z);
}
void loadVec3d(Trait::LoadContext& context, int, QVariant* payload)
{
    double const x = context.stream->readDouble();
    double const y = context.stream->readDouble();
    *payload = QVariant::fromValue(Vec3d(x, y, context.stream->readDouble()));
}

// An unknown name returns false and leaves *out untouched. The length is computed on request from
// the components.
bool readVec2dAttribute(Value const& value, QString const& name, Value* out)
{
    auto const v = value.value<Vec2d>();
    if (name == "x") *out = Value(v.x);
    else if (name == "y") *out = Value(v.y);
    else if (name == "length") *out = Value(v.length());
    else return false;
    return true;
}
bool readVec3dAttribute(Value const& value, QString const& name, Value* out)
{
    auto const v = value.value<Vec3d>();
    if (name == "x") *out = Value(v.x);
    else if (name == "y") *out = Value(v.y);
    else if (name == "z") *out = Value(v.z);
    else if (name == "length") *out = Value(v.length());
    else return false;
    return true;
}
bool readColorAttribute(Value const& value, QString const& name, Value* out)
{
    auto const c = value.value<Color>();
    // The cast makes the attribute an int value whatever integer type the colour class returns.
    if (name == "red") *out = Value(int(c.getRed()));
    else if (name == "green") *out = Value(int(c.getGreen()));
    else if (name == "blue") *out = Value(int(c.getBlue()));
    else if (name == "alpha") *out = Value(int(c.getAlpha()));
    else return false;
    return true;
}
bool readDateAttribute(Value const& value, QString const& name, Value* out)
{
    QDate const date = value.toDate();
    if (name == "year") *out = Value(date.year());
    else if (name == "month") *out = Value(date.month());
    else if (name == "day") *out = Value(date.day());
    else return false;
    return true;
}

// Receives the registry as a parameter because it runs inside the initialiser of the static in
// registry(). Calling registry() from here, directly or through Trait::registerTrait, would
// re-enter that unfinished initialisation.
void registerHostTypes(Registry& r)
{
    // These names are written into stored data, so changing one makes existing data unreadable.
    // Each type listed here has a case in both saveBuiltin and loadBuiltin; an addition needs the
    // same.
    static char const* const builtins[] = {"bool", "int", "uint", "qlonglong", "qulonglong", "double", "float",
                                           "QString", "QStringList", "QVariantList", "QVariantMap", "QByteArray",
                                           "QDate", "QTime", "QDateTime", "QImage", "QPixmap"};
    for (char const* name : builtins) {
        int const id = QMetaType::type(name);
        r.traits[id].name = QString::fromLatin1(name);
        r.typesByTraitName.insert(QString::fromLatin1(name), id);
    }
    // Replaces the whole entry with one that has no create function; a later registerTrait can
    // supply one and keeps the stream functions.
    auto add = [&r](int id, char const* name, Trait::SaveFunction save, Trait::LoadFunction load) {
        r.traits[id] = TraitEntry{QString::fromLatin1(name), nullptr, save, load};
        r.typesByTraitName.insert(QString::fromLatin1(name), id);
    };
    add(qRegisterMetaType<ValueMarker>("Kiv::Value::Marker"), "Kiv::Value::Marker", saveMarker, loadMarker);
    add(qRegisterMetaType<Value::Error>("Kiv::Value::Error"), "Kiv::Value::Error", saveError, loadError);
    add(qRegisterMetaType<Value::FormattedText>("Kiv::Value::FormattedText"), "Kiv::Value::FormattedText",
        saveFormattedText, loadFormattedText);
    add(qRegisterMetaType<Color>("Kiv::Color"), "Kiv::Color", saveColor, loadColor);
    add(qRegisterMetaType<Vec2d>("Kiv::Vec2d"), "Kiv::Vec2d", saveVec2d, loadVec2d);
    add(qRegisterMetaType<Vec3d>("Kiv::Vec3d"), "Kiv::Vec3d", saveVec3d, loadVec3d);
    // Both get a Qt id but no trait entry, so storing such a value throws unless a save function
    // is registered for it elsewhere.
    qRegisterMetaType<StageIdentifier>("Kiv::StageIdentifier");
    qRegisterMetaType<IndexIdentifier>("Kiv::IndexIdentifier");
    // Value::operator== ends in QMetaType::equals, which reports failure for a type without a
    // comparator, and equal payloads would then compare as different.
    Trait::registerComparator<ValueMarker>();
    Trait::registerComparator<Value::Error>();
    Trait::registerComparator<Value::FormattedText>();
    Trait::registerComparator<Color>();
    Trait::registerComparator<Vec2d>();
    Trait::registerComparator<Vec3d>();
    Trait::registerComparator<StageIdentifier>();
    Trait::registerComparator<IndexIdentifier>();

    // The names listed have to match those the reader function tests, since the list is what
    // getAttributes reports.
    r.attributes[qMetaTypeId<Vec2d>()] = {readVec2dAttribute,
                                          {{"x", "x component"}, {"y", "y component"}, {"length", "length"}}};
    r.attributes[qMetaTypeId<Vec3d>()] = {
        readVec3dAttribute, {{"x", "x component"}, {"y", "y component"}, {"z", "z component"}, {"length", "length"}}};
    r.attributes[qMetaTypeId<Color>()] = {
        readColorAttribute, {{"red", "red component"}, {"green", "green component"},
                             {"blue", "blue component"}, {"alpha", "alpha component"}}};
    r.attributes[QMetaType::QDate] = {readDateAttribute, {{"year", "year"}, {"month", "month"}, {"day", "day"}}};
}

} // namespace

// The type ids that isValid() tests, known once the registry has registered them.
struct ValueTypeIds {
    static void set()
    {
        Value::_markerType = qMetaTypeId<ValueMarker>();
        Value::_errorType = qMetaTypeId<Value::Error>();
    }
};

// No type has the id -1, so nothing matches before the registry exists. As constants these are set
// before any dynamic initialiser runs, so ids filled in by an early registry() call are not reset
// afterwards.
int Value::_markerType = -1;
int Value::_errorType = -1;

namespace {

Registry& registry()
{
    // A function-local static is initialised once, even when several threads arrive together. The
    // ids are published after registerHostTypes, when the types they name have been registered.
    static Registry* instance = [] {
        auto* r = new Registry;  // lives to process exit: values may be destroyed late
        registerHostTypes(*r);
        ValueTypeIds::set();
        return r;
    }();
    return *instance;
}

Value makeMarker(int kind)
{
    // Builds the registry before the first marker exists, so that the type ids used by validity
    // tests are already known for it.
    registry();
    ValueMarker marker;
    marker.kind = kind;
    return Value(QVariant::fromValue(marker));
}

} // namespace

// ---- Trait ------------------------------------------------------------------

QString Trait::getScriptName() const
{
    return getTraitName(userType());
}

// Creates the entry or updates it. Save and load functions are left alone, so registerTrait and
// registerIOStream may be called in either order. When two types claim one name, the later
// registration owns it for loading.
void Trait::registerTrait(int typeId, CreateFunction create, char const* name)
{
    Registry& r = registry();
    TraitEntry& entry = r.traits[typeId];
    entry.create = create;
    entry.name = QString::fromUtf8(name);
    r.typesByTraitName.insert(entry.name, typeId);
}

void Trait::registerIOStream(int typeId, SaveFunction save, LoadFunction load)
{
    // This alone does not make a type loadable: the entry has no name until registerTrait gives it
    // one, and loadPayload finds types by registered name. Functions set for a built-in type take
    // precedence over the built-in switches.
    TraitEntry& entry = registry().traits[typeId];
    entry.save = save;
    entry.load = load;
}

// Prefers the registered name, then Qt's name, and returns an empty text for an id neither knows.
// The result goes into stored data as well as into messages.
QString Trait::getTraitName(int typeId)
{
    Registry const& r = registry();
    auto const found = r.traits.find(typeId);
    if (found != r.traits.end() && !found->second.name.isEmpty())
        return found->second.name;
    char const* const qtName = QMetaType::typeName(typeId);
    return qtName ? QString::fromLatin1(qtName) : QString();
}

int Trait::getTraitType(QString const& name)
{
    // Asks the registry and not Qt, so a name that Qt alone knows yields UnknownType and is
    // refused by loadPayload.
    return registry().typesByTraitName.value(name, QMetaType::UnknownType);
}

Trait::CreateFunction Trait::getCreateFunction(int typeId)
{
    return lookup(registry().traits, typeId).create;
}

// ---- Value ------------------------------------------------------------------

Value const Value::INVALID = makeMarker(INVALID_KIND);
Value const Value::UNKNOWN = makeMarker(UNKNOWN_KIND);

// The comma operator runs registry() before the variant is made. It has to happen here because the
// base class is constructed before the constructor body starts.
Value::Value(Error const& error) : Trait((registry(), QVariant::fromValue(error))) {}

Value::Value(FormattedText const& text) : Trait((registry(), QVariant::fromValue(text))) {}

void Value::FormattedText::setText(int format, QString const& text)
{
    // Replacing in place keeps one entry per format, which lets getText stop at the first match.
    for (auto& entry : texts)
        if (entry.first == format) {
            entry.second = text;
            return;
        }
    texts.emplace_back(format, text);
}

bool Value::FormattedText::getText(int format, QString* text) const
{
    for (auto const& entry : texts)
        if (entry.first == format) {
            *text = entry.second;
            return true;
        }
    // *text is unchanged in this case, so the caller has to look at the result and not at the
    // text.
    return false;
}

QString Value::FormattedText::toPlainText() const
{
    // The plain form wins even if it is empty. HTML is stripped when there is no plain form, and a
    // text with neither gives an empty string.
    QString text;
    if (getText(PLAIN, &text))
        return text;
    if (!getText(HTML, &text))
        return QString();
    // The entities that rich-text escaping writes, and the common ones besides.
    static char const* const ENTITIES[][2] = {{"&amp;", "&"},  {"&lt;", "<"},   {"&gt;", ">"}, {"&quot;", "\""},
                                              {"&#39;", "'"}, {"&apos;", "'"}, {"&nbsp;", " "}};
    QString plain;
    // The header has no increment: each branch moves i past what it consumed, a whole tag, a whole
    // entity or one character.
    for (int i = 0; i < text.length();) {
        QChar const c = text[i];
        if (c == '<') {
            // An opening bracket that is not closed ends the scan, so "a<b" gives "a".
            int const end = text.indexOf('>', i);
            if (end < 0)
                break;
            // Line breaks are the one kind of tag that leaves a trace: "one<br/>two" becomes two
            // lines, while "</p>" disappears.
            if (text.midRef(i + 1, 2).compare(QLatin1String("br"), Qt::CaseInsensitive) == 0)
                plain += '\n';
            i = end + 1;
            continue;
        }
        bool decoded = false;
        // Decoded characters are not scanned again: "&amp;lt;" turns into "&", then "lt;" is
        // copied, and the result "&lt;" is the text that was escaped.
        if (c == '&')
            for (auto const& entity : ENTITIES)
                if (text.midRef(i).startsWith(QLatin1String(entity[0]))) {
                    plain += QLatin1String(entity[1]);
                    i += static_cast<int>(qstrlen(entity[0]));
                    decoded = true;
                    break;
                }
        // An ampersand that starts no listed entity is copied like any character, so "&copy;"
        // stays as it is.
        if (!decoded) {
            plain += c;
            ++i;
        }
    }
    return plain;
}

bool Value::operator==(Value const& other) const
{
    // Units are compared by address and not converted, so 10 mm differs from 1 cm and from a bare
    // 10.
    if (unit != other.unit)
        return false;
    int const type = userType();
    int const otherType = other.userType();
    // Different types can be equal only as numbers: int 3 equals double 3.0, but not the text "3".
    // Two doubles or floats take this path as well, which compares them exactly, so NaN differs
    // from itself.
    if (type != otherType || type == QMetaType::Double || type == QMetaType::Float)
        return isNumericType(type) && isNumericType(otherType) && toDouble() == other.toDouble();
    if (type < QMetaType::User)
        return static_cast<QVariant const&>(*this) == static_cast<QVariant const&>(other);
    // Two answers come back: the return value says whether a comparison took place, and result is
    // 0 when the payloads are equal. Both are needed.
    int result = 0;
    return QMetaType::equals(constData(), other.constData(), type, &result) && result == 0;
}

// Tries four ways in order: same type, the source type's registered converter, the target type's
// create function, and finally the built-in rules. The first success decides, so a registered
// function can override Qt. *out is written on success only.
bool Value::convertTo(int typeId, Value* out) const
{
    int const type = userType();
    if (type == typeId) {
        *out = *this;
        return true;
    }
    // The converter writes to a local, so one that fails halfway leaves *out alone. Its result is
    // taken with the unit it set, whereas the ways below pass on this value's unit.
    if (ConvertFunction const convert = lookup(registry().converters, type)) {
        Value converted;
        if (convert(*this, typeId, &converted)) {
            *out = converted;
            return true;
        }
    }
    // The target type may build itself from this value as its argument; returning false lets the
    // search go on.
    if (CreateFunction const create = getCreateFunction(typeId)) {
        Trait created;
        if (create(StageIdentifier::NO_STAGE, *this, &created)) {
            *out = Value(created, unit);
            return true;
        }
    }
    // Tested after the registered functions and not first, so that they get a chance to convert
    // markers and errors too.
    if (!isValid())
        return false;
    // Uses this class's own text form, so a converted number reads the same as a displayed one.
    // The int 12 with a unit becomes the text "12" and keeps that unit.
    if (typeId == QMetaType::QString && (isNumericType(type) || type == QMetaType::Bool)) {
        *out = Value(QVariant(toString()), unit);
        return true;
    }
    // Accepts the two words in any case and nothing else. Qt's own rule would turn a text such as
    // "abc" into true.
    if (type == QMetaType::QString && typeId == QMetaType::Bool) {
        QString const text = QVariant::toString();
        if (text.compare("true", Qt::CaseInsensitive) == 0 || text.compare("false", Qt::CaseInsensitive) == 0) {
            *out = Value(QVariant(text.compare("true", Qt::CaseInsensitive) == 0), unit);
            return true;
        }
        return false;
    }
    // convert() changes the variant in place, hence the copy. canConvert judges the types and
    // convert the content: both "12" and "abc" pass the first test for int, but "abc" fails the
    // second.
    QVariant converted = *this;
    if (!converted.canConvert(typeId) || !converted.convert(typeId))
        return false;
    *out = Value(converted, unit);
    return true;
}

QString Value::toString(QString const&, QString*) const
{
    int const type = userType();
    // Asks the variant and not Value::isValid, because markers and errors have a text of their own
    // below.
    if (!QVariant::isValid())
        return QString();
    if (type == markerType())
        return value<ValueMarker>().kind == INVALID_KIND ? QStringLiteral("<invalid>") : QStringLiteral("<unknown>");
    if (type == errorType())
        return value<Error>().getText();
    if (type == formattedTextType())
        return value<FormattedText>().toPlainText();
    switch (type) {
    case QMetaType::Bool:
        return toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return QVariant::toString();
    case QMetaType::Double:
    case QMetaType::Float:
        return numberText(toDouble());
    case QMetaType::QString:
        return QVariant::toString();
    case QMetaType::QDate:
        return toDate().toString(Qt::ISODate);
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QStringList parts;
        // Wrapping each item as a Value applies these same rules at every depth, so a list of 1
        // and a list of 2 and true reads "[1, [2, true]]".
        for (QVariant const& item : toList())
            parts << Value(item).toString();
        return "[" + parts.join(", ") + "]";
    }
    case QMetaType::QVariantMap: {
        QStringList parts;
        QVariantMap const map = toMap();
        // QVariantMap iterates in key order, so the text does not depend on the order of
        // insertion.
        for (auto it = map.begin(); it != map.end(); ++it)
            parts << it.key() + ": " + Value(it.value()).toString();
        return "{" + parts.join(", ") + "}";
    }
    default:
        break;
    }
    if (type == qMetaTypeId<Vec2d>()) {
        auto const v = value<Vec2d>();
        return "(" + numberText(v.x) + ", " + numberText(v.y) + ")";
    }
    if (type == qMetaTypeId<Vec3d>()) {
        auto const v = value<Vec3d>();
        return "(" + numberText(v.x) + ", " + numberText(v.y) + ", " + numberText(v.z) + ")";
    }
    if (type == qMetaTypeId<Kiv::Color>()) {
        auto const c = value<Kiv::Color>();
        // Alpha is appended only when the colour is not opaque: 255, 128, 0 gives "#ff8000", and
        // with alpha 128 it gives "#ff800080".
        QString text = "#" + hexByte(c.getRed()) + hexByte(c.getGreen()) + hexByte(c.getBlue());
        return c.getAlpha() == 255 ? text : text + hexByte(c.getAlpha());
    }
    // Lets registered converters and Qt supply a text for other types. The type is checked as
    // well, since a converter could report success with something that is not a string. Failing
    // that, the type name in angle brackets is shown.
    Value text;
    if (convertTo(QMetaType::QString, &text) && text.userType() == QMetaType::QString)
        return text.QVariant::toString();
    return "<" + getTraitName(type) + ">";
}

QString Value::toString(TokenFormat const& format) const
{
    // An invalid format is ignored entirely, so the value appears in its plain form and without
    // width limits.
    if (!format.isValid())
        return toString();
    // Numbers go to the format together with their unit and are not translated. Other values go
    // through fitText, which cuts them to the maximum width instead of replacing them with "#".
    if (hasNumericValue())
        return format.formatQuantity(getNumericValue(), unit);
    QString text;
    // The translation hook runs just when the format asks for it. A missing hook or one that
    // declines leads to the plain text, which overwrites whatever the hook left in text.
    if (!format.getTranslated() || !translate(&text))
        text = toString();
    return format.fitText(text);
}

bool Value::getAttributeValue(QString const& name, Value* out) const
{
    // A type without attributes gets an empty record, whose null reader makes the call return
    // false.
    Attributes const attributes = lookup(registry().attributes, userType());
    return attributes.read && attributes.read(*this, name, out);
}

void Value::getAttributes(int typeId, std::vector<AttributeInfo>* attributes)
{
    *attributes = lookup(registry().attributes, typeId).list;
}

bool Value::translate(QString* out) const
{
    // False means that the type has no hook or that the hook declined; abbreviate and hash follow
    // the same pattern.
    TextFunction const hook = lookup(registry().translations, userType());
    return hook && hook(*this, out);
}

bool Value::abbreviate(QString* out) const
{
    TextFunction const hook = lookup(registry().abbreviations, userType());
    return hook && hook(*this, out);
}

bool Value::hash(QString* out) const
{
    TextFunction const hook = lookup(registry().hashes, userType());
    return hook && hook(*this, out);
}

Value::FormattedText Value::getFormattedText() const
{
    // Other types, plain strings included, give an empty object and are not converted.
    return userType() == formattedTextType() ? value<FormattedText>() : FormattedText();
}

// ---- Stored form ----------------------------------------------------------------

namespace {

// Returns the exception instead of throwing it, so that the throw stands at the call site and the
// compiler sees the path end there.
IO::StreamException corrupted(QString const& typeName)
{
    return IO::StreamException(QStringLiteral("Corrupted value of type \"%1\".").arg(typeName));
}

// Counts one level of stored values for its scope, on this thread: values nest through
// lists and maps, and through user types whose own load functions load values.
thread_local unsigned storedNesting = 0;

// savePayload and loadPayload each hold one of these while they work, so a list holding a list
// holding an int takes three levels. Recursion is thereby bounded, and the destructor gives the
// level back when an exception unwinds.
class NestingLevel {
public:
    NestingLevel()
    {
        // The test precedes the increment because a constructor that throws gets no destructor
        // call; a counter raised first would stay raised on this thread.
        if (storedNesting >= Value::MAXIMUM_STORED_NESTING)
            throw IO::StreamException(
                QStringLiteral("Stored values nest at most %1 levels deep.").arg(Value::MAXIMUM_STORED_NESTING));
        ++storedNesting;
    }
    ~NestingLevel() { --storedNesting; }
    // A copy would lower the counter a second time when destroyed.
    NestingLevel(NestingLevel const&) = delete;
    NestingLevel& operator=(NestingLevel const&) = delete;
};

// Refuses a count of items that cannot fit in the bytes left, before anything is reserved.
unsigned readCount(IO::InStream& in, unsigned minimumItemSize, QString const& typeName)
{
    unsigned const count = in.readUInt();
    // Dividing the bytes left avoids the overflow that multiplying a huge count could cause. With
    // 100 bytes left and items of at least 8, up to 12 items are accepted and 13 are refused.
    if (count > in.bytesLeft() / minimumItemSize)
        throw corrupted(typeName);
    return count;
}

void writeCount(IO::OutStream& out, int count)
{
    out.writeUInt(static_cast<unsigned>(count));
}

void writeBytes(IO::OutStream& out, QByteArray const& bytes)
{
    writeCount(out, bytes.size());
    out.writeData(bytes.constData(), static_cast<unsigned>(bytes.size()));
}

QByteArray readBytes(IO::InStream& in)
{
    return in.readBytes(in.readUInt());
}

void writeUInt64(IO::OutStream& out, quint64 value)
{
    // The low half goes first: 0x100000002 is written as 2 and then 1. Signed callers cast to
    // unsigned and back, which preserves negative numbers.
    out.writeUInt(static_cast<unsigned>(value & 0xffffffffu));
    out.writeUInt(static_cast<unsigned>(value >> 32));
}

quint64 readUInt64(IO::InStream& in)
{
    // The low half is read in a statement of its own because the operands of | have no fixed
    // order. The high half is widened before the shift, as shifting a 32-bit number by 32 is
    // undefined.
    quint64 const low = in.readUInt();
    return low | (quint64(in.readUInt()) << 32);
}

void writeFloat(IO::OutStream& out, float value)
{
    quint32 bits;
    // Copies the bit pattern, so the float comes back exactly, without a detour through text or
    // double; memcpy also respects the aliasing rules.
    std::memcpy(&bits, &value, 4);
    out.writeUInt(bits);
}

float readFloat(IO::InStream& in)
{
    quint32 const bits = in.readUInt();
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

// Takes 0 and 1 and treats any other byte as corruption, which also catches a reader that has lost
// its place in the stream.
bool readStrictBool(IO::InStream& in, QString const& typeName)
{
    char byte;
    in.readData(&byte, 1);
    if (byte != 0 && byte != 1)
        throw corrupted(typeName);
    return byte == 1;
}

// An empty name stands for an empty variant, and loadPayload then insists on an empty payload.
QString storedTypeName(QVariant const& payload)
{
    return payload.isValid() ? Trait::getTraitName(payload.userType()) : QString();
}

// These numbers are stored, so existing ones must keep their meaning and a new kind needs a new
// number.
enum class TimeSpec_t : int { LOCAL = 0, UTC = 1, OFFSET = 2, ZONE = 3 };

void writeDateTime(IO::OutStream& out, QDateTime const& dateTime)
{
    // An invalid date and time consists of this flag alone; the reader returns before looking for
    // more.
    out.writeBool(dateTime.isValid());
    if (!dateTime.isValid())
        return;
    // The instant is counted in UTC. The kind that follows decides merely how the instant is
    // presented after loading.
    writeUInt64(out, static_cast<quint64>(dateTime.toMSecsSinceEpoch()));
    switch (dateTime.timeSpec()) {
    case Qt::LocalTime:
        out.writeInt(int(TimeSpec_t::LOCAL));
        break;
    case Qt::UTC:
        out.writeInt(int(TimeSpec_t::UTC));
        break;
    case Qt::OffsetFromUTC:
        out.writeInt(int(TimeSpec_t::OFFSET));
        // Qt gives the offset in seconds, so one hour east of UTC is 3600.
        out.writeInt(dateTime.offsetFromUtc());
        break;
    case Qt::TimeZone:
        out.writeInt(int(TimeSpec_t::ZONE));
        // Storing the zone's id and not its current offset keeps the zone's daylight-saving rules
        // with the value.
        out.writeString(QString::fromUtf8(dateTime.timeZone().id()));
        break;
    }
}

QDateTime readDateTime(IO::InStream& in, QString const& typeName)
{
    if (!readStrictBool(in, typeName))
        return QDateTime();
    qint64 const milliseconds = static_cast<qint64>(readUInt64(in));
    // Checked before a QDateTime is built from the number; both limits themselves are accepted.
    if (milliseconds < -Value::MAXIMUM_STORED_MILLISECONDS || milliseconds > Value::MAXIMUM_STORED_MILLISECONDS)
        throw corrupted(typeName);
    switch (static_cast<TimeSpec_t>(in.readInt())) {
    case TimeSpec_t::LOCAL:
        return QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::LocalTime);
    case TimeSpec_t::UTC:
        return QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC);
    case TimeSpec_t::OFFSET:
        return QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::OffsetFromUTC, in.readInt());
    case TimeSpec_t::ZONE: {
        QByteArray const id = in.readString().toUtf8();
        // Only zones the system knows: a broken zone breaks the value later.
        QTimeZone const zone = QTimeZone::isTimeZoneIdAvailable(id) ? QTimeZone(id) : QTimeZone();
        if (!zone.isValid())
            throw IO::StreamException(QStringLiteral("Unknown time zone \"%1\".").arg(QString::fromUtf8(id)));
        return QDateTime::fromMSecsSinceEpoch(milliseconds, zone);
    }
    }
    // Reached for a stored kind that matches none of the cases.
    throw corrupted(typeName);
}

void writePng(IO::OutStream& out, QImage const& picture)
{
    QByteArray const bytes = Zicon::pngBytes(picture);
    // No bytes stand for a null picture. A failed encoding of a real picture has to throw here, or
    // it would read back as null without notice.
    if (bytes.isEmpty() && !picture.isNull())
        throw IO::StreamException(QStringLiteral("The picture cannot be stored."));
    writeBytes(out, bytes);
}

QImage readPng(IO::InStream& in, QString const& typeName)
{
    QByteArray const bytes = readBytes(in);
    QImage const picture = Zicon::readPng(bytes);
    // Tells a stored null picture, which has no bytes, from bytes that do not decode.
    if (!bytes.isEmpty() && picture.isNull())
        throw corrupted(typeName);
    return picture;
}

// Declared ahead because lists and maps in saveBuiltin and loadBuiltin call these, and these lead
// back to them through savePayload and loadPayload.
void saveElement(IO::OutStream& out, QVariant const& payload);
QVariant loadElement(IO::InStream& in);

// The smallest stored element: its type name count and its payload count.
unsigned const MINIMUM_ELEMENT_SIZE = 8;

// Returns false, with nothing written, for a type it has no case for; savePayload turns that into
// an exception. The layout of each case has to match the one in loadBuiltin.
bool saveBuiltin(IO::OutStream& out, QVariant const& payload)
{
    switch (payload.userType()) {
    case QMetaType::Bool: out.writeBool(payload.toBool()); break;
    case QMetaType::Int: out.writeInt(payload.toInt()); break;
    case QMetaType::UInt: out.writeUInt(payload.toUInt()); break;
    case QMetaType::LongLong: writeUInt64(out, static_cast<quint64>(payload.toLongLong())); break;
    case QMetaType::ULongLong: writeUInt64(out, payload.toULongLong()); break;
    case QMetaType::Double: out.writeDouble(payload.toDouble()); break;
    case QMetaType::Float: writeFloat(out, payload.toFloat()); break;
    case QMetaType::QString: out.writeString(payload.toString()); break;
    case QMetaType::QByteArray: writeBytes(out, payload.toByteArray()); break;
    // The items are known to be strings, so they are written bare; a QVariantList stores a type
    // name with each item.
    case QMetaType::QStringList: {
        QStringList const list = payload.toStringList();
        writeCount(out, list.size());
        for (QString const& text : list)
            out.writeString(text);
        break;
    }
    case QMetaType::QVariantList: {
        QVariantList const list = payload.toList();
        writeCount(out, list.size());
        for (QVariant const& item : list)
            saveElement(out, item);
        break;
    }
    case QMetaType::QVariantMap: {
        QVariantMap const map = payload.toMap();
        writeCount(out, map.size());
        for (auto it = map.begin(); it != map.end(); ++it) {
            out.writeString(it.key());
            saveElement(out, it.value());
        }
        break;
    }
    // An invalid date has a day number outside the range that QDate::fromJulianDay accepts, so it
    // comes back invalid.
    case QMetaType::QDate: writeUInt64(out, static_cast<quint64>(payload.toDate().toJulianDay())); break;
    case QMetaType::QTime: {
        QTime const time = payload.toTime();
        // An invalid time needs a number of its own, because 0 is midnight.
        out.writeInt(time.isValid() ? time.msecsSinceStartOfDay() : -1);
        break;
    }
    case QMetaType::QDateTime: writeDateTime(out, payload.toDateTime()); break;
    case QMetaType::QImage: writePng(out, payload.value<QImage>()); break;
    // Stored in the same form as an image; the type name beside the payload decides which of the
    // two is rebuilt.
    case QMetaType::QPixmap: writePng(out, payload.value<QPixmap>().toImage()); break;
    default: return false;
    }
    return true;
}

QVariant loadBuiltin(IO::InStream& in, int type, QString const& typeName)
{
    switch (type) {
    case QMetaType::Bool: return QVariant(readStrictBool(in, typeName));
    case QMetaType::Int: return QVariant(in.readInt());
    case QMetaType::UInt: return QVariant(in.readUInt());
    case QMetaType::LongLong: return QVariant(static_cast<qlonglong>(readUInt64(in)));
    case QMetaType::ULongLong: return QVariant(static_cast<qulonglong>(readUInt64(in)));
    case QMetaType::Double: return QVariant(in.readDouble());
    case QMetaType::Float: return QVariant(readFloat(in));
    case QMetaType::QString: return QVariant(in.readString());
    case QMetaType::QByteArray: return QVariant(readBytes(in));
    case QMetaType::QStringList: {
        // A string takes at least the 4 bytes of its count, which limits how many can follow.
        unsigned const count = readCount(in, 4, typeName);
        QStringList list;
        list.reserve(static_cast<int>(count));
        for (unsigned i = 0; i < count; ++i)
            list.append(in.readString());
        return QVariant(list);
    }
    case QMetaType::QVariantList: {
        unsigned const count = readCount(in, MINIMUM_ELEMENT_SIZE, typeName);
        QVariantList list;
        list.reserve(static_cast<int>(count));
        for (unsigned i = 0; i < count; ++i)
            list.append(loadElement(in));
        return QVariant(list);
    }
    case QMetaType::QVariantMap: {
        // An entry needs at least 12 bytes, 4 for the key's count and 8 for the element, so 30
        // remaining bytes allow two entries at most.
        unsigned const count = readCount(in, 4 + MINIMUM_ELEMENT_SIZE, typeName);
        QVariantMap map;
        for (unsigned i = 0; i < count; ++i) {
            // Read before the insert call, since as an argument the key could be evaluated after
            // the element that follows it in the stream.
            QString const key = in.readString();
            map.insert(key, loadElement(in));
        }
        // insert() overwrites an existing key, so a count of 2 with "a" twice leaves one entry and
        // is refused.
        if (static_cast<unsigned>(map.size()) != count)  // save() writes each key once
            throw corrupted(typeName);
        return QVariant(map);
    }
    case QMetaType::QDate: return QVariant(QDate::fromJulianDay(static_cast<qint64>(readUInt64(in))));
    case QMetaType::QTime: {
        int const milliseconds = in.readInt();
        if (milliseconds == -1)
            return QVariant(QTime());
        // The limit is 86400000, one day; the last time accepted is 23:59:59.999, stored as
        // 86399999.
        if (milliseconds < 0 || milliseconds >= 24 * 3600 * 1000)
            throw corrupted(typeName);
        return QVariant(QTime::fromMSecsSinceStartOfDay(milliseconds));
    }
    case QMetaType::QDateTime: return QVariant(readDateTime(in, typeName));
    case QMetaType::QImage: return QVariant(readPng(in, typeName));
    case QMetaType::QPixmap: {
        // Qt needs a QGuiApplication before a pixmap is made. The cast also gives null when no
        // application object exists, so both cases end in an exception the caller can handle.
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            throw IO::StreamException(QStringLiteral("A pixmap loads only under a QGuiApplication."));
        return QVariant(QPixmap::fromImage(readPng(in, typeName)));
    }
    default: throw IO::StreamException(QStringLiteral("The value type \"%1\" cannot be loaded.").arg(typeName));
    }
}

QByteArray savePayload(QVariant const& payload)
{
    QByteArray bytes;
    // An empty variant has no bytes and takes no nesting level.
    if (!payload.isValid())
        return bytes;
    // Held until the function returns, so the saveElement calls made for nested items count on top
    // of it.
    NestingLevel const level;
    IO::OutStream out(&bytes);
    int const type = payload.userType();
    // A registered save function goes first, so registerIOStream can also replace the storage of a
    // built-in type.
    if (Trait::SaveFunction const save = lookup(registry().traits, type).save) {
        Trait::SaveContext context{&out};
        save(context, payload);
    } else if (!saveBuiltin(out, payload)) {
        throw IO::StreamException(
            QStringLiteral("The value type \"%1\" cannot be stored.").arg(Trait::getTraitName(type)));
    }
    return bytes;
}

// The type is resolved and the nesting checked before a byte of the payload is decoded;
// `in` holds the payload's bytes alone, which it must fill exactly.
QVariant loadPayload(QString const& typeName, IO::InStream& in)
{
    // The counterpart of storedTypeName: no name means an empty variant, and bytes without a type
    // are corrupt.
    if (typeName.isEmpty()) {
        if (!in.atEnd())
            throw corrupted(typeName);
        return QVariant();
    }
    int const type = Trait::getTraitType(typeName);
    if (type == QMetaType::UnknownType)
        throw IO::StreamException(QStringLiteral("Unknown value type \"%1\".").arg(typeName));
    NestingLevel const level;
    QVariant loaded;
    if (Trait::LoadFunction const load = lookup(registry().traits, type).load) {
        Trait::LoadContext context{&in};
        load(context, 0, &loaded);
        // Catches a load function that set nothing or produced another type, so the result has the
        // type the stream named.
        if (loaded.userType() != type)
            throw corrupted(typeName);
    } else {
        loaded = loadBuiltin(in, type, typeName);
    }
    // Leftover bytes show that the reader and the stored layout disagree, even when decoding
    // itself succeeded.
    if (!in.atEnd())
        throw corrupted(typeName);
    return loaded;
}

// The payload's bytes as a stream of their own, read in place.
IO::InStream payloadStream(IO::InStream& in)
{
    return in.readStream(in.readUInt());
}

void saveElement(IO::OutStream& out, QVariant const& payload)
{
    // Encoded before the name is written, so a type that cannot be stored leaves `out` as it was.
    // Elements carry no unit, in contrast to Value::save.
    QByteArray const bytes = savePayload(payload);
    out.writeString(storedTypeName(payload));
    writeBytes(out, bytes);
}

QVariant loadElement(IO::InStream& in)
{
    QString const typeName = in.readString();
    IO::InStream payload = payloadStream(in);
    return loadPayload(typeName, payload);
}

} // namespace

void Value::save(IO::OutStream* stream) const
{
    // The payload is complete before anything goes to the stream, so an unsupported type or too
    // deep nesting throws without leaving half a value behind.
    QByteArray const payload = savePayload(*this);
    stream->writeString(storedTypeName(*this));
    // An empty name records that there is no unit.
    stream->writeString(unit ? unit->getName() : QString());
    writeBytes(*stream, payload);
}

// Reads name, unit and payload in the order save writes them. The assignment comes last, so an
// exception leaves this value unchanged, although the stream has already moved on.
void Value::load(IO::InStream* stream)
{
    QString const typeName = stream->readString();
    QString const unitName = stream->readString();
    IO::InStream payload = payloadStream(*stream);

    Unit const* loadedUnit = nullptr;
    // The lookup sits inside the condition so that it runs for a non-empty name only; no unit is a
    // normal case, while an unknown one is an error.
    if (!unitName.isEmpty() && !(loadedUnit = Unit::find(unitName)))
        throw IO::StreamException(QStringLiteral("Unknown unit \"%1\".").arg(unitName));
    QVariant const loaded = loadPayload(typeName, payload);
    *this = Value(loaded, loadedUnit);
}

// Keyed by the type converted from, whereas a create function is keyed by the type converted to. A
// second registration for the same type replaces the first, as in the functions below.
void Value::registerConvertTo(int typeId, ConvertFunction convert)
{
    registry().converters[typeId] = convert;
}

void Value::registerHash(int typeId, TextFunction hash)
{
    registry().hashes[typeId] = hash;
}

void Value::registerTranslate(int typeId, TextFunction translate)
{
    registry().translations[typeId] = translate;
}

void Value::registerAbbreviate(int typeId, TextFunction abbreviate)
{
    registry().abbreviations[typeId] = abbreviate;
}

void Value::registerAttributes(int typeId, AttributeFunction read, std::vector<AttributeInfo> attributes)
{
    // Reader and list are replaced together, so registering attributes for a type that already has
    // some drops the old ones instead of merging them.
    registry().attributes[typeId] = {read, std::move(attributes)};
}

} // namespace Kiv
