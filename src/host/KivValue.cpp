#include "KivValue.h"

#include "KivColor.h"
#include "KivIO.h"
#include "KivNumberText.h"
#include "KivTokenFormat.h"
#include "KivVector.h"

#include <QDataStream>
#include <QDate>
#include <QHash>
#include <QStringList>
#include <map>

namespace Kiv {

namespace {

// The payload of INVALID and UNKNOWN: not valid, and different from each other.
struct ValueMarker {
    int kind = 0;
    friend bool operator==(ValueMarker const& a, ValueMarker const& b) { return a.kind == b.kind; }
};

} // namespace
} // namespace Kiv

Q_DECLARE_METATYPE(Kiv::ValueMarker)

namespace Kiv {

namespace {

struct TraitEntry {
    QString name;
    Trait::CreateFunction create = nullptr;
    Trait::SaveFunction save = nullptr;
    Trait::LoadFunction load = nullptr;
};

struct Attributes {
    Value::AttributeFunction read = nullptr;
    std::vector<AttributeInfo> list;
};

// Every registry is built on first use, so that static initialisers elsewhere may register.
struct Registry {
    std::map<int, TraitEntry> traits;
    QHash<QString, int> typesByTraitName;
    std::map<int, Value::ConvertFunction> converters;
    std::map<int, Value::TextFunction> hashes;
    std::map<int, Value::TextFunction> translations;
    std::map<int, Value::TextFunction> abbreviations;
    std::map<int, Attributes> attributes;
};

Registry& registry();

template <typename Map>
auto lookup(Map const& map, int typeId) -> typename Map::mapped_type
{
    auto const found = map.find(typeId);
    return found == map.end() ? typename Map::mapped_type() : found->second;
}

int markerType() { return qMetaTypeId<ValueMarker>(); }
int errorType() { return qMetaTypeId<Value::Error>(); }
int formattedTextType() { return qMetaTypeId<Value::FormattedText>(); }

QString hexByte(unsigned byte)
{
    return QString::number(byte, 16).rightJustified(2, '0');
}

// Host types stored in the host's own format; built-in Qt types go through QDataStream.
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
    int const kind = context.stream->readInt();
    *payload = QVariant::fromValue(Value::Error(kind, context.stream->readString()));
}
void saveFormattedText(Trait::SaveContext& context, QVariant const& payload)
{
    auto const text = payload.value<Value::FormattedText>();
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

void registerHostTypes(Registry& r)
{
    static char const* const builtins[] = {"bool", "int", "uint", "qlonglong", "qulonglong", "double", "float",
                                           "QString", "QStringList", "QVariantList", "QVariantMap", "QByteArray",
                                           "QDate", "QTime", "QDateTime", "QImage", "QPixmap"};
    for (char const* name : builtins) {
        int const id = QMetaType::type(name);
        r.traits[id].name = QString::fromLatin1(name);
        r.typesByTraitName.insert(QString::fromLatin1(name), id);
    }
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
    qRegisterMetaType<StageIdentifier>("Kiv::StageIdentifier");
    qRegisterMetaType<IndexIdentifier>("Kiv::IndexIdentifier");
    Trait::registerComparator<ValueMarker>();
    Trait::registerComparator<Value::Error>();
    Trait::registerComparator<Value::FormattedText>();
    Trait::registerComparator<Color>();
    Trait::registerComparator<Vec2d>();
    Trait::registerComparator<Vec3d>();
    Trait::registerComparator<StageIdentifier>();
    Trait::registerComparator<IndexIdentifier>();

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

int Value::_markerType = -1;
int Value::_errorType = -1;

namespace {

Registry& registry()
{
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
    TraitEntry& entry = registry().traits[typeId];
    entry.save = save;
    entry.load = load;
}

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
    return registry().typesByTraitName.value(name, QMetaType::UnknownType);
}

Trait::CreateFunction Trait::getCreateFunction(int typeId)
{
    return lookup(registry().traits, typeId).create;
}

Trait::SaveFunction Trait::getSaveFunction(int typeId)
{
    return lookup(registry().traits, typeId).save;
}

Trait::LoadFunction Trait::getLoadFunction(int typeId)
{
    return lookup(registry().traits, typeId).load;
}

// ---- Value ------------------------------------------------------------------

Value const Value::INVALID = makeMarker(1);
Value const Value::UNKNOWN = makeMarker(2);

Value::Value(Error const& error) : Trait((registry(), QVariant::fromValue(error))) {}

Value::Value(FormattedText const& text) : Trait((registry(), QVariant::fromValue(text))) {}

void Value::FormattedText::setText(int format, QString const& text)
{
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
    return false;
}

QString Value::FormattedText::toPlainText() const
{
    QString text;
    if (getText(PLAIN, &text))
        return text;
    if (!getText(HTML, &text))
        return QString();
    // The entities that rich-text escaping writes, and the common ones besides.
    static char const* const ENTITIES[][2] = {{"&amp;", "&"},  {"&lt;", "<"},   {"&gt;", ">"}, {"&quot;", "\""},
                                              {"&#39;", "'"}, {"&apos;", "'"}, {"&nbsp;", " "}};
    QString plain;
    for (int i = 0; i < text.length();) {
        QChar const c = text[i];
        if (c == '<') {
            int const end = text.indexOf('>', i);
            if (end < 0)
                break;
            if (text.midRef(i + 1, 2).compare(QLatin1String("br"), Qt::CaseInsensitive) == 0)
                plain += '\n';
            i = end + 1;
            continue;
        }
        bool decoded = false;
        if (c == '&')
            for (auto const& entity : ENTITIES)
                if (text.midRef(i).startsWith(QLatin1String(entity[0]))) {
                    plain += QLatin1String(entity[1]);
                    i += static_cast<int>(qstrlen(entity[0]));
                    decoded = true;
                    break;
                }
        if (!decoded) {
            plain += c;
            ++i;
        }
    }
    return plain;
}

bool Value::operator==(Value const& other) const
{
    if (unit != other.unit)
        return false;
    int const type = userType();
    int const otherType = other.userType();
    if (type != otherType || type == QMetaType::Double || type == QMetaType::Float)
        return isNumericType(type) && isNumericType(otherType) && toDouble() == other.toDouble();
    if (type < QMetaType::User)
        return static_cast<QVariant const&>(*this) == static_cast<QVariant const&>(other);
    int result = 0;
    return QMetaType::equals(constData(), other.constData(), type, &result) && result == 0;
}

bool Value::convertTo(int typeId, Value* out) const
{
    int const type = userType();
    if (type == typeId) {
        *out = *this;
        return true;
    }
    if (ConvertFunction const convert = lookup(registry().converters, type)) {
        Value converted;
        if (convert(*this, typeId, &converted)) {
            *out = converted;
            return true;
        }
    }
    if (CreateFunction const create = getCreateFunction(typeId)) {
        Trait created;
        if (create(StageIdentifier::NO_STAGE, *this, &created)) {
            *out = Value(created, unit);
            return true;
        }
    }
    if (!isValid())
        return false;
    if (typeId == QMetaType::QString && (isNumericType(type) || type == QMetaType::Bool)) {
        *out = Value(QVariant(toString()), unit);
        return true;
    }
    if (type == QMetaType::QString && typeId == QMetaType::Bool) {
        QString const text = QVariant::toString();
        if (text.compare("true", Qt::CaseInsensitive) == 0 || text.compare("false", Qt::CaseInsensitive) == 0) {
            *out = Value(QVariant(text.compare("true", Qt::CaseInsensitive) == 0), unit);
            return true;
        }
        return false;
    }
    QVariant converted = *this;
    if (!converted.canConvert(typeId) || !converted.convert(typeId))
        return false;
    *out = Value(converted, unit);
    return true;
}

QString Value::toString(QString const&, QString*) const
{
    int const type = userType();
    if (!QVariant::isValid())
        return QString();
    if (type == markerType())
        return value<ValueMarker>().kind == 1 ? QStringLiteral("<invalid>") : QStringLiteral("<unknown>");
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
        for (QVariant const& item : toList())
            parts << Value(item).toString();
        return "[" + parts.join(", ") + "]";
    }
    case QMetaType::QVariantMap: {
        QStringList parts;
        QVariantMap const map = toMap();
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
        QString text = "#" + hexByte(c.getRed()) + hexByte(c.getGreen()) + hexByte(c.getBlue());
        return c.getAlpha() == 255 ? text : text + hexByte(c.getAlpha());
    }
    Value text;
    if (convertTo(QMetaType::QString, &text) && text.userType() == QMetaType::QString)
        return text.QVariant::toString();
    return "<" + getTraitName(type) + ">";
}

QString Value::toString(TokenFormat const& format) const
{
    if (!format.isValid())
        return toString();
    if (hasNumericValue())
        return format.formatQuantity(getNumericValue(), unit);
    QString text;
    if (!format.getTranslated() || !translate(&text))
        text = toString();
    return format.fitText(text);
}

bool Value::getAttributeValue(QString const& name, Value* out) const
{
    Attributes const attributes = lookup(registry().attributes, userType());
    return attributes.read && attributes.read(*this, name, out);
}

void Value::getAttributes(int typeId, std::vector<AttributeInfo>* attributes)
{
    *attributes = lookup(registry().attributes, typeId).list;
}

bool Value::translate(QString* out) const
{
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
    return userType() == formattedTextType() ? value<FormattedText>() : FormattedText();
}

void Value::save(IO::OutStream* stream) const
{
    int const type = userType();
    QByteArray payload;
    if (QVariant::isValid()) {
        if (SaveFunction const save = getSaveFunction(type)) {
            IO::OutStream payloadStream(&payload);
            SaveContext context{&payloadStream};
            save(context, *this);
        } else if (type < QMetaType::User) {
            QDataStream data(&payload, QIODevice::WriteOnly);
            data << static_cast<QVariant const&>(*this);
        } else {
            throw IO::StreamException(QStringLiteral("The value type \"%1\" cannot be stored.").arg(getTraitName(type)));
        }
    }
    stream->writeString(QVariant::isValid() ? getTraitName(type) : QString());
    stream->writeString(unit ? unit->getName() : QString());
    stream->writeUInt(static_cast<unsigned>(payload.size()));
    stream->writeData(payload.constData(), static_cast<unsigned>(payload.size()));
}

void Value::load(IO::InStream* stream)
{
    QString const typeName = stream->readString();
    QString const unitName = stream->readString();
    QByteArray const payload = stream->readBytes(stream->readUInt());

    Unit const* loadedUnit = nullptr;
    if (!unitName.isEmpty() && !(loadedUnit = Unit::find(unitName)))
        throw IO::StreamException(QStringLiteral("Unknown unit \"%1\".").arg(unitName));
    if (typeName.isEmpty()) {
        *this = Value(QVariant(), loadedUnit);
        return;
    }
    int const type = getTraitType(typeName);
    if (type == QMetaType::UnknownType)
        throw IO::StreamException(QStringLiteral("Unknown value type \"%1\".").arg(typeName));
    QVariant loaded;
    if (LoadFunction const load = getLoadFunction(type)) {
        IO::InStream payloadStream(payload);
        LoadContext context{&payloadStream};
        load(context, 0, &loaded);
    } else {
        QDataStream data(payload);
        data >> loaded;
        if (data.status() != QDataStream::Ok || loaded.userType() != type)
            throw IO::StreamException(QStringLiteral("Corrupted value of type \"%1\".").arg(typeName));
    }
    *this = Value(loaded, loadedUnit);
}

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
    registry().attributes[typeId] = {read, std::move(attributes)};
}

} // namespace Kiv
