// The pattern every value type of the library follows.
//
// A value type T is a plain copyable class carried in Kiv::Value payloads. It
// - is declared with Q_DECLARE_METATYPE under its metatype name;
// - derives from ValueType<T>, which gives it the static hooks createFrom, saveData and
//   loadData (T::save and T::load do the work; a type may hide createFrom with its own);
// - writes one versioned block with writeBlock() (or beginBlock(blockSize(...)) and
//   writeBlockField() where fields repeat), so that the declared size is always exact;
//   nested data (scalable icons, whole values, cells) goes before or after the block,
//   never inside it, and is not counted;
// - reads the block with openVersionedBlock() when it rejects newer versions;
// - in initialize() calls registerValueType<T>() and then, in its own order, the
//   registrations only it has (conversion, hash, translation, token-registry kind,
//   format-less mark, expression functions).
//
// A type with a description converts to text through convertToDescription<T>(), and a
// type with an identifying hash text answers the hash hook through hashOfPayload<T>().
#pragma once

#include <KivColor.h>
#include <KivIO.h>
#include <KivIdentifier.h>
#include <KivValue.h>

#include <QByteArray>
#include <QString>
#include <type_traits>
#include <utility>

namespace Kiv {
namespace Expression {

template <typename T>
class ValueType {
public:
    // Copies a payload of T; anything else leaves `out` alone.
    static bool createFrom(Kiv::StageIdentifier const&, Kiv::Trait const& source, Kiv::Trait* out)
    {
        if (source.userType() != qMetaTypeId<T>())
            return false;
        *out = source;
        return true;
    }

    static void saveData(Kiv::Trait::SaveContext& context, QVariant const& payload)
    {
        payload.value<T>().save(context.stream);
    }

    // Loads into a T built inside the variant: QVariant::fromValue would copy a whole
    // loaded table once more.
    static void loadData(Kiv::Trait::LoadContext& context, int, QVariant* payload)
    {
        QVariant loaded(qMetaTypeId<T>(), nullptr);
        static_cast<T*>(loaded.data())->load(context.stream);
        *payload = std::move(loaded);
    }
};

// Whether T's Qt name is the trait name. Skipped where the trait name is another
// type's Qt name, which must stay that type's.
enum class QtName_t { REGISTER_TRAIT_NAME, KEEP };

namespace detail {
template <typename T, typename = void>
struct HasEquality : std::false_type {};
template <typename T>
struct HasEquality<T, std::void_t<decltype(std::declval<T const&>() == std::declval<T const&>())>>
    : std::true_type {};
} // namespace detail

// Registers T with Qt, the host's trait registry and its stream hooks, and makes the
// host's Value == use T's own equality where T has one. Returns T's metatype id.
template <typename T>
int registerValueType(char const* traitName, QtName_t qtName = QtName_t::REGISTER_TRAIT_NAME)
{
    if (qtName == QtName_t::REGISTER_TRAIT_NAME)
        qRegisterMetaType<T>(traitName);
    int const id = qMetaTypeId<T>();
    if constexpr (detail::HasEquality<T>::value)
        Kiv::Trait::registerComparator<T>();
    Kiv::Trait::registerTrait(id, &T::createFrom, traitName);
    Kiv::Trait::registerIOStream(id, &T::saveData, &T::loadData);
    return id;
}

// The text conversion of a described type: only to QString, as the description.
template <typename T>
bool convertToDescription(Kiv::Value const& value, int targetType, Kiv::Value* out)
{
    if (targetType != QMetaType::QString)
        return false;
    *out = Kiv::Value(value.value<T>().getDescription());
    return true;
}

// The hash hook of a type with an identifying hash text.
template <typename T>
bool hashOfPayload(Kiv::Value const& value, QString* out)
{
    *out = value.value<T>().getHash();
    return true;
}

// How each kind of block field is counted and written. Only these kinds exist, so a
// field of any other type (a char pointer, an enumeration) fails to compile instead of
// being counted under a wrong size.
template <typename F>
struct BlockField;

template <>
struct BlockField<QString> {
    static unsigned size(QString const& text) { return Kiv::IO::Stream::sizeOf(text); }
    static void write(Kiv::IO::OutStream* stream, QString const& text) { stream->writeString(text); }
};
template <>
struct BlockField<int> {
    static unsigned size(int) { return 4; }
    static void write(Kiv::IO::OutStream* stream, int value) { stream->writeInt(value); }
};
template <>
struct BlockField<unsigned> {
    static unsigned size(unsigned) { return 4; }
    static void write(Kiv::IO::OutStream* stream, unsigned value) { stream->writeUInt(value); }
};
template <>
struct BlockField<bool> {
    static unsigned size(bool) { return 1; }
    static void write(Kiv::IO::OutStream* stream, bool value) { stream->writeBool(value); }
};
template <>
struct BlockField<Kiv::Color> {
    static unsigned size(Kiv::Color const&) { return 4; }
    static void write(Kiv::IO::OutStream* stream, Kiv::Color const& color) { stream->writeColor(color); }
};
// Raw bytes without a count (writeData); a type that needs the count writes it first.
template <>
struct BlockField<QByteArray> {
    static unsigned size(QByteArray const& bytes) { return static_cast<unsigned>(bytes.size()); }
    static void write(Kiv::IO::OutStream* stream, QByteArray const& bytes)
    {
        stream->writeData(bytes.constData(), static_cast<unsigned>(bytes.size()));
    }
};

template <typename... Fields>
unsigned blockSize(Fields const&... fields)
{
    return (0u + ... + BlockField<Fields>::size(fields));
}

template <typename F>
void writeBlockField(Kiv::IO::OutStream* stream, F const& field)
{
    BlockField<F>::write(stream, field);
}

// One block of the given fields, in order, declared with their exact size.
template <typename... Fields>
void writeBlock(Kiv::IO::OutStream* stream, unsigned version, Fields const&... fields)
{
    stream->beginBlock(blockSize(fields...), version);
    (writeBlockField(stream, fields), ...);
    stream->endBlock();
}

// Opens a block and rejects one newer than `current` with the type's translated
// "Invalid block version." (context and id are the type's). Returns the version.
unsigned openVersionedBlock(Kiv::IO::InStream* stream, unsigned current, char const* context, char const* id);

// "true" or "false": a Boolean as the text forms of the value types (createExpression)
// write it.
QString booleanText(bool value);

} // namespace Expression
} // namespace Kiv
