// The dynamic value of the host: a Qt variant payload (Kiv::Trait) with an optional unit.
//
// Decisions every caller may rely on:
// - INVALID, UNKNOWN, a default-constructed value and every error value answer
//   isValid() false; INVALID and UNKNOWN differ from each other under ==.
// - hasNumericValue() is true for the payload types int, unsigned, long long, double
//   and float only (not for Booleans, texts, lists, maps or vectors).
// - == compares the payload by value and the unit by identity. Payloads of one type
//   compare with Qt's comparison for built-in types and with the registered equality
//   comparator for user types (Trait::registerComparator<T>()); a user type without
//   one equals nothing. Numbers compare exactly (Qt's own comparison of doubles is
//   fuzzy); payloads of different types are equal only when both are numeric and hold
//   the same number.
// - convertTo(type, out): the same type copies; otherwise the source type's registered
//   convertTo hook, then the target type's registered createFrom, then Qt's own
//   conversion, except that a text converts to a Boolean only when it reads "true" or
//   "false" (any case) and a number converts to text in its shortest exact form. It
//   answers false and leaves `out` alone when nothing converts. The unit is kept.
// - toString() with an empty format gives a text unchanged, a number in its shortest
//   exact form, a Boolean as "true"/"false", an error value's message, "<invalid>",
//   "<unknown>", lists as "[a, b]", maps as "{key: value}", vectors as "(x, y)",
//   colours as "#rrggbb" ("#rrggbbaa" when not opaque), dates as ISO text and
//   formatted text as its plain text. Other format texts are reserved and render as
//   the empty one.
// - Stored names of value types are trait names from the trait registry, never Qt's
//   own name lookup: one type's trait name may be another type's Qt name.
// - save() writes the trait name, the unit name and the payload as a length-prefixed
//   byte run; load() reads that back exactly and raises IO::StreamException for an
//   unknown type or unit and for any payload that save() would not have written.
//
// Stored form of a value (the block-stream encodings of KivIO.h):
//   value     string trait name ("" for no payload), string unit name ("" for none),
//             unsigned n, then n payload bytes (none for no payload)
//   element   string trait name, unsigned n, then n payload bytes: a value without unit
// A type registered with Trait::registerIOStream writes its payload with its own save
// function, and its load function must read those n bytes to the last. The payloads of
// the built-in types, which must fill their n bytes exactly:
//   bool 1 byte (0 or 1); int, uint 4 bytes; qlonglong, qulonglong 8 bytes; double 8
//   bytes; float 4 bytes (IEEE single); QString a string; QByteArray unsigned count and
//   the bytes; QStringList unsigned count and the strings; QVariantList unsigned count
//   and the elements; QVariantMap unsigned count and, in key order, string key and
//   element; QDate the 8-byte Julian day (that of QDate() when invalid); QTime int
//   milliseconds since midnight (-1 when invalid); QDateTime bool valid, and when valid
//   8-byte milliseconds since 1970-01-01 UTC (at most MAXIMUM_STORED_MILLISECONDS away),
//   int time spec (0 local, 1 UTC, 2 offset, 3 time zone) and for spec 2 the int offset
//   in seconds, for spec 3 the string IANA zone id (one the system knows); QImage and
//   QPixmap unsigned count and PNG bytes (count 0 for a null picture), bounded as in
//   KivZicon.h (a QPixmap loads only under a QGuiApplication). Kiv::Color, Kiv::Vec2d
//   and Kiv::Vec3d store their components (4 bytes, 2 and 3 doubles), error values
//   their int kind and string text. 8-byte integers are little-endian like the rest.
// Every count is checked against the bytes left before anything is reserved, and values
// nest (lists, maps, and user types that store values) at most MAXIMUM_STORED_NESTING
// levels deep, on save as on load. Nested payloads are read in place from the stored
// bytes (no copy per level), so loading costs the stored bytes and the loaded value.
#pragma once

#include "KivIdentifier.h"
#include "KivUnit.h"

#include <QMetaType>
#include <QString>
#include <QVariant>
#include <vector>

namespace Kiv {

namespace IO {
class OutStream;
class InStream;
} // namespace IO

class Value;
class TokenFormat;

// The description of one attribute of a value type.
class AttributeInfo {
public:
    AttributeInfo() = default;
    AttributeInfo(QString name, QString description) : name(std::move(name)), description(std::move(description)) {}
    QString const& getName() const { return name; }
    QString const& getDescription() const { return description; }

private:
    QString name;
    QString description;
};

// A variant payload with the host's registry of persistent type names.
class Trait : public QVariant {
public:
    struct SaveContext {
        IO::OutStream* stream;
    };
    struct LoadContext {
        IO::InStream* stream;
    };
    using CreateFunction = bool (*)(StageIdentifier const& stage, Trait const& source, Trait* out);
    using SaveFunction = void (*)(SaveContext& context, QVariant const& payload);
    using LoadFunction = void (*)(LoadContext& context, int version, QVariant* payload);

    Trait() = default;
    Trait(QVariant const& variant) : QVariant(variant) {}
    // Payloads built in place, without a temporary variant to copy; the numbers and
    // Booleans inline, as Qt's out-of-line constructors would build them.
    explicit Trait(double number) { setPlain(QMetaType::Double).d = number; }
    explicit Trait(int number) { setPlain(QMetaType::Int).i = number; }
    explicit Trait(unsigned number) { setPlain(QMetaType::UInt).u = number; }
    explicit Trait(qlonglong number) { setPlain(QMetaType::LongLong).ll = number; }
    explicit Trait(bool flag) { setPlain(QMetaType::Bool).b = flag; }
    explicit Trait(QString const& text) : QVariant(text) {}
    Trait& operator=(QVariant const& variant)
    {
        QVariant::operator=(variant);
        return *this;
    }

    // The trait name registered for this payload's type (else Qt's type name).
    QString getScriptName() const;

    static void registerTrait(int typeId, CreateFunction create, char const* name);
    static void registerIOStream(int typeId, SaveFunction save, LoadFunction load);
    static QString getTraitName(int typeId);
    // The type registered under that trait name; QMetaType::UnknownType for none.
    static int getTraitType(QString const& name);
    static CreateFunction getCreateFunction(int typeId);

    // Makes == compare payloads of T with T's operator==.
    template <typename T>
    static void registerComparator()
    {
        if (!QMetaType::hasRegisteredComparators<T>())
            QMetaType::registerEqualsComparator<T>();
    }

protected:
    // Marks the payload as a non-null built-in type held in place and hands out its
    // storage; whatever the payload held must have been released.
    Private::Data& setPlain(int type)
    {
        d = Private(static_cast<uint>(type));
        d.data.ll = 0;  // a narrower payload leaves no stale bytes behind
        return d.data;
    }
};

class Value : public Trait {
public:
    // The payload of an error value: a kind (0 or 1) and a message.
    class Error {
    public:
        Error() = default;
        Error(int kind, QString text) : kind(kind), text(std::move(text)) {}
        int getKind() const { return kind; }
        QString const& getText() const { return text; }
        friend bool operator==(Error const& a, Error const& b) { return a.kind == b.kind && a.text == b.text; }
        friend bool operator!=(Error const& a, Error const& b) { return !(a == b); }

    private:
        int kind = 0;
        QString text;
    };

    // Rich text: one text per text format (format 0 is HTML, format 1 plain text).
    // Its display text (toString) is plain: format 1 where present, else the HTML of
    // format 0 with its tags dropped, "<br>" as a line feed and entities decoded.
    class FormattedText {
    public:
        static constexpr int HTML = 0;
        static constexpr int PLAIN = 1;

    public:
        void setText(int format, QString const& text);
        bool getText(int format, QString* text) const;
        bool isEmpty() const { return texts.empty(); }
        QString toPlainText() const;
        friend bool operator==(FormattedText const& a, FormattedText const& b) { return a.texts == b.texts; }
        friend bool operator!=(FormattedText const& a, FormattedText const& b) { return !(a == b); }

    private:
        std::vector<std::pair<int, QString>> texts;
    };

    using ConvertFunction = bool (*)(Value const& value, int targetType, Value* out);
    using TextFunction = bool (*)(Value const& value, QString* out);
    using AttributeFunction = bool (*)(Value const& value, QString const& name, Value* out);

    static Value const INVALID;
    static Value const UNKNOWN;

    Value() = default;
    Value(QVariant const& payload, Unit const* unit = nullptr) : Trait(payload), unit(unit) {}
    Value(Trait const& payload, Unit const* unit = nullptr) : Trait(payload), unit(unit) {}
    Value(double number, Unit const* unit = nullptr) : Trait(number), unit(unit) {}
    Value(int number, Unit const* unit = nullptr) : Trait(number), unit(unit) {}
    Value(unsigned number, Unit const* unit = nullptr) : Trait(number), unit(unit) {}
    Value(qlonglong number, Unit const* unit = nullptr) : Trait(number), unit(unit) {}
    Value(bool flag) : Trait(flag) {}
    Value(QString const& text) : Trait(text) {}
    Value(char const* text) : Trait(QString::fromUtf8(text)) {}
    Value(Error const& error);
    Value(FormattedText const& text);

    // Payloads held in place without resources (built-in numbers, Booleans and the
    // INVALID/UNKNOWN markers) are copied and released bit for bit: for a marker, the
    // variant's own copy and release would look its type up in Qt's metatype registry
    // under the registry's lock.
    Value(Value const& other) : Trait(), unit(other.unit) { copyPayload(other); }
    Value(Value&& other) noexcept = default;
    Value& operator=(Value const& other)
    {
        if (isPlainPayload() && other.isPlainPayload()) {
            d = other.d;
        } else {
            releasePayload();
            QVariant::operator=(other);
        }
        unit = other.unit;
        return *this;
    }
    Value& operator=(Value&& other) noexcept = default;
    ~Value() { releasePayload(); }

    template <typename T>
    static Value fromPayload(T const& payload, Unit const* unit = nullptr)
    {
        return Value(QVariant::fromValue(payload), unit);
    }

    // Inline: these run for every operand of every operation.
    bool isValid() const
    {
        int const type = static_cast<int>(d.type);
        return type != QMetaType::UnknownType && type != _markerType && type != _errorType;
    }
    int getType() const { return static_cast<int>(d.type); }
    bool hasNumericValue() const { return isNumericType(static_cast<int>(d.type)); }
    // int, unsigned, long long, double and float.
    static bool isNumericType(int type)
    {
        switch (type) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::Double:
        case QMetaType::Float:
            return true;
        default:
            return false;
        }
    }
    double getNumericValue() const
    {
        if (d.type == QMetaType::Double) // the common payload, ahead of the switch
            return d.data.d;
        switch (d.type) {
        case QMetaType::Int: return d.data.i;
        case QMetaType::UInt: return d.data.u;
        case QMetaType::LongLong: return static_cast<double>(d.data.ll);
        case QMetaType::Double: return d.data.d;
        case QMetaType::Float: return d.data.f;
        default: return 0.0;
        }
    }
    // The flag of a Boolean payload (getType() == QMetaType::Bool), read in place: what
    // QVariant::toBool() gives for it, without the call into Qt.
    bool getBooleanPayload() const { return d.data.b; }
    // The same for a Double payload (getType() == QMetaType::Double).
    double getDoublePayload() const { return d.data.d; }
    // Whether the payload is a double and not a null one: what Kiv::Value(number) holds.
    bool isDoublePayload() const { return d.type == QMetaType::Double && !d.is_null; }
    Unit const* getUnit() const { return unit; }
    void setUnit(Unit const* newUnit) { unit = newUnit; }

    // Whether the payload is held in place without resources: a built-in number, a
    // Boolean, a marker or none. Such a value owns nothing, so the storage of one may
    // be reused without running its destructor.
    bool isPlainPayload() const
    {
        return !d.is_shared && (d.type <= QVariant::Char || static_cast<int>(d.type) == _markerType);
    }
    // Makes this value the double `number` with `newUnit`, in place: the same value as
    // Value(number, newUnit), without building and releasing a second one.
    void setNumber(double number, Unit const* newUnit)
    {
        if (!isPlainPayload())
            QVariant::clear();
        setPlain(QMetaType::Double).d = number;
        unit = newUnit;
    }
    // The same for Value(flag).
    void setBoolean(bool flag)
    {
        if (!isPlainPayload())
            QVariant::clear();
        setPlain(QMetaType::Bool).b = flag;
        unit = nullptr;
    }

    // Exactly `*this == UNKNOWN` and `*this == INVALID` (a marker with a unit equals
    // neither), tested inline: every token read asks.
    bool isUnknownMarker() const { return isMarker(UNKNOWN_KIND); }
    bool isInvalidMarker() const { return isMarker(INVALID_KIND); }

    bool operator==(Value const& other) const;
    bool operator!=(Value const& other) const { return !(*this == other); }

    bool convertTo(int typeId, Value* out) const;
    QString toString(QString const& format = QString(), QString* error = nullptr) const;
    // The value rendered through the format (see KivTokenFormat.h); an invalid format
    // renders as the empty format text.
    QString toString(TokenFormat const& format) const;

    bool getAttributeValue(QString const& name, Value* out) const;
    static void getAttributes(int typeId, std::vector<AttributeInfo>* attributes);

    bool translate(QString* out) const;
    bool abbreviate(QString* out) const;
    bool hash(QString* out) const;
    FormattedText getFormattedText() const;

    // The fewest bytes a stored value takes: the three counts of its type name, its
    // unit name and its payload (a reader may refuse a count of values above the bytes
    // left divided by this).
    static constexpr unsigned MINIMUM_STORED_SIZE = 12;
    // The deepest nesting of stored values, the outermost value counting as 1.
    static constexpr unsigned MAXIMUM_STORED_NESTING = 64;
    // The farthest a stored QDateTime may lie from 1970-01-01 UTC (about 273790 years).
    static constexpr qint64 MAXIMUM_STORED_MILLISECONDS = 8640000000000000LL;

    void save(IO::OutStream* stream) const;
    void load(IO::InStream* stream);

    static void registerConvertTo(int typeId, ConvertFunction convert);
    static void registerHash(int typeId, TextFunction hash);
    static void registerTranslate(int typeId, TextFunction translate);
    static void registerAbbreviate(int typeId, TextFunction abbreviate);
    static void registerAttributes(int typeId, AttributeFunction read, std::vector<AttributeInfo> attributes);

private:
    friend struct ValueTypeIds;
    static int _markerType;
    static int _errorType;
    static constexpr int INVALID_KIND = 1;
    static constexpr int UNKNOWN_KIND = 2;

    bool isMarker(int kind) const
    {
        // A marker is one int stored in place (the .cpp checks that it fits).
        return static_cast<int>(d.type) == _markerType && !d.is_shared && d.data.i == kind && !unit;
    }
    void copyPayload(Value const& other)
    {
        if (other.isPlainPayload())
            d = other.d;
        else
            QVariant::operator=(other);
    }
    // Leaves a plain payload empty, so that the variant's destructor has nothing to do.
    void releasePayload()
    {
        if (isPlainPayload())
            d = Private();
    }

    Unit const* unit = nullptr;
};

} // namespace Kiv

Q_DECLARE_METATYPE(Kiv::Value::Error)
Q_DECLARE_METATYPE(Kiv::Value::FormattedText)
