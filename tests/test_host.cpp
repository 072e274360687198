// The host layer's decisions that the library relies on.
#include "TestObjects.h"
#include "StoredBytes.h"

#include <KivColor.h>
#include <KivIO.h>
#include <KivInit.h>
#include <KivMutex.h>
#include <KivText.h>
#include <KivTranslate.h>
#include <KivVector.h>
#include <KivZicon.h>

#include <QBuffer>
#include <QDate>
#include <QDateTime>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <thread>
#include <type_traits>

using namespace Kiv;

namespace {

using KivTest::stored;
using KivTest::storedPayload;

// Loads one whole value that must fill `bytes`.
Value reloaded(QByteArray const& bytes)
{
    // InStream reads the caller's array in place and does not accept a temporary, so `bytes` has
    // to stay alive while the load runs. Left-over bytes only fail the expectation; the value is
    // still returned, so the caller's own checks run as well.
    IO::InStream in(bytes);
    Value value;
    value.load(&in);
    EXPECT_TRUE(in.atEnd());
    return value;
}

// Hands `write` a stream that appends to a local array and returns what was written. Being a
// template, it takes a lambda directly, so that one field sequence can be spelled out inside a
// table entry.
template <typename Write>
QByteArray bytesOf(Write write)
{
    QByteArray bytes;
    IO::OutStream out(&bytes);
    write(out);
    return bytes;
}

// A list nested `depth` levels deep, the innermost empty, written level by level.
QByteArray nestedListBytes(unsigned depth)
{
    // Size that one inner list adds to the lists around it. An element carries its type name and
    // the byte count of its payload, but no unit text; its own element count then starts the
    // payload. Only the outermost value has a unit, written below as an empty text.
    unsigned const levelSize = IO::Stream::sizeOf("QVariantList") + 4 + 4;  // name, count, element count
    QByteArray bytes;
    IO::OutStream out(&bytes);
    out.writeString("QVariantList");
    out.writeString("");
    // The byte count of a list has to cover everything nested in it, so it is worked out from the
    // depth before the inner levels are written. At least one level is needed: for a depth of 0
    // the unsigned subtraction would wrap round.
    out.writeUInt(4 + levelSize * (depth - 1));
    // Each pass writes the element count 1 of the current list and the header of the list inside
    // it. For depth 3 the outer payload is 4 + 2 * levelSize bytes, the first pass announces 4 +
    // levelSize, the second 4, and the final 0 is the element count of the innermost list. A loop
    // instead of recursion keeps a depth of 100000 from using up the stack here.
    for (unsigned level = depth; level > 1; --level) {
        out.writeUInt(1);
        out.writeString("QVariantList");
        out.writeUInt(4 + levelSize * (level - 2));
    }
    out.writeUInt(0);
    return bytes;
}

// Width and height differ, and one corner pixel has its own colour, so swapped sides or shifted
// pixels would show. The fill is mostly transparent: ARGB32 keeps such colours exactly, so a lost
// or premultiplied alpha would show too.
QImage testPicture()
{
    QImage picture(3, 2, QImage::Format_ARGB32);
    picture.fill(qRgba(10, 20, 30, 40));
    picture.setPixel(2, 1, qRgba(200, 100, 0, 255));
    return picture;
}

} // namespace

// Validity alone cannot tell INVALID, UNKNOWN, an empty value and an error apart, since isValid()
// is false for all four; code that has to distinguish them must compare. Zero and the empty text
// are valid, because validity does not depend on the content being non-zero or non-empty.
TEST(HostValue, SpecialValuesAreInvalidAndDistinct)
{
    EXPECT_FALSE(Value::INVALID.isValid());
    EXPECT_FALSE(Value::UNKNOWN.isValid());
    EXPECT_FALSE(Value().isValid());
    EXPECT_FALSE(Value(Value::Error(1, "boom")).isValid());
    EXPECT_NE(Value::INVALID, Value::UNKNOWN);
    EXPECT_EQ(Value::INVALID, Value(Value::INVALID));
    EXPECT_NE(Value(), Value::INVALID);
    EXPECT_TRUE(Value(0).isValid());
    EXPECT_TRUE(Value("").isValid());
}

// Plain payloads (numbers, Booleans, the markers) are copied bit for bit, the others by
// the variant: every mix of the two must keep payload, unit and ownership right.
TEST(HostValue, CopiesAndAssignmentsAcrossPayloadKinds)
{
    // The marker combined with a unit is the awkward case: its payload is that of UNKNOWN but its
    // unit is not. The loop below does not fix the answer, it demands that isUnknownMarker() on a
    // copy agrees with a comparison against UNKNOWN.
    Value unknownWithUnit = Value::UNKNOWN;
    unknownWithUnit.setUnit(uLength);
    // Twelve values, giving 144 ordered pairs in the nested loops, from plain to owning payloads
    // and back. The last entry passes UNKNOWN through a QVariant reference, so the marker must
    // also be recognised when it arrives as a variant and not as a Value.
    std::vector<Value> const values{Value::INVALID,
                                    Value::UNKNOWN,
                                    unknownWithUnit,
                                    Value(),
                                    Value(2.5, uLength),
                                    Value(7),
                                    Value(true),
                                    Value(QVariant(1.5f)),
                                    Value("text"),
                                    Value::fromPayload(Vec3d(1, 2, 3), uAngle),
                                    Value(Value::Error(1, "boom")),
                                    Value(static_cast<QVariant const&>(Value::UNKNOWN))};
    for (Value const& a : values) {
        Value const copy(a);
        EXPECT_EQ(copy, a) << a.toString().toStdString();
        EXPECT_EQ(copy.getUnit(), a.getUnit());
        EXPECT_EQ(copy.isUnknownMarker(), a == Value::UNKNOWN) << a.toString().toStdString();
        EXPECT_EQ(copy.isInvalidMarker(), a == Value::INVALID) << a.toString().toStdString();
        for (Value const& b : values) {
            // Starting again from `a` for each pair makes sure that the assignment replaces a
            // payload of that kind, and not whatever the previous pass left behind.
            Value assigned = a;
            assigned = b;
            EXPECT_EQ(assigned, b);
            EXPECT_EQ(assigned.getUnit(), b.getUnit());
            Value moved = a;
            // The move works on a copy, because `b` is an element of the list and is needed again
            // in later passes. What the moved-from value holds afterwards is not examined.
            Value source = b;
            moved = std::move(source);
            EXPECT_EQ(moved, b);
        }
    }
    Value self = Value("text");
    // Self-assignment through a reference: an assignment that released the old text before copying
    // the new one would read freed data here.
    Value const& alias = self;
    self = alias;
    EXPECT_EQ(self, Value("text"));
}

TEST(HostValue, NumericPayloads)
{
    // Integers, doubles and floats count as numeric. A Boolean does not, although C++ would
    // convert it, and neither does text that merely looks like a number; a list or vector holding
    // numbers is no number itself.
    EXPECT_TRUE(Value(1).hasNumericValue());
    EXPECT_TRUE(Value(1u).hasNumericValue());
    EXPECT_TRUE(Value(qlonglong(1)).hasNumericValue());
    EXPECT_TRUE(Value(1.5).hasNumericValue());
    EXPECT_TRUE(Value(QVariant(1.5f)).hasNumericValue());
    EXPECT_FALSE(Value(true).hasNumericValue());
    EXPECT_FALSE(Value("1").hasNumericValue());
    EXPECT_FALSE(Value(QVariant(QVariantList{1})).hasNumericValue());
    EXPECT_FALSE(Value::fromPayload(Vec2d(1, 2)).hasNumericValue());
    EXPECT_DOUBLE_EQ(Value(2.5, uLength).getNumericValue(), 2.5);
    // A Boolean read in place, also one that Qt built or converted.
    for (bool flag : {true, false}) {
        // Starts as the int 5 or 0 and is turned into a Boolean by Qt, giving true or false. Its
        // storage held an int before, so this checks that the direct read relies only on what Qt
        // guarantees for a Boolean.
        QVariant converted(flag ? 5 : 0);
        ASSERT_TRUE(converted.convert(QMetaType::Bool));
        EXPECT_EQ(Value(flag).getBooleanPayload(), flag);
        EXPECT_EQ(Value(QVariant(flag)).getBooleanPayload(), flag);
        EXPECT_EQ(Value(converted).getBooleanPayload(), flag);
    }
}

// Numbers and Booleans are built inline: they must be the variants Qt builds.
TEST(HostValue, InlinePayloadsAreQtsOwnVariants)
{
    // Shifting 1 by 40 gives 1099511627776, which does not fit in 32 bits, so a payload built with
    // too narrow a type would lose it. The zero and the false check that an empty-looking number
    // is not taken for a null variant.
    std::vector<std::pair<Value, QVariant>> const cases{
        {Value(2.5), QVariant(2.5)},           {Value(-7), QVariant(-7)},
        {Value(7u), QVariant(7u)},             {Value(qlonglong(1) << 40), QVariant(qlonglong(1) << 40)},
        {Value(true), QVariant(true)},         {Value(false), QVariant(false)},
        {Value(0.0, uLength), QVariant(0.0)},
    };
    for (auto const& [value, variant] : cases) {
        QVariant const& payload = value;
        // The type is compared on its own because equality also holds between numeric types, as
        // between 2 and 2.0; a double built where Qt stores an int would pass the comparison of
        // payloads.
        EXPECT_EQ(payload.userType(), variant.userType()) << variant.toString().toStdString();
        EXPECT_EQ(payload.isNull(), variant.isNull());
        EXPECT_EQ(payload, variant);
        // The same payload reached by the other constructor, from a ready variant plus unit, must
        // give an equal value.
        EXPECT_EQ(value, Value(variant, value.getUnit()));
        EXPECT_TRUE(value.isPlainPayload());
    }
}

// setNumber and setBoolean replace any payload in place, releasing what it owned.
TEST(HostValue, PayloadsReplacedInPlace)
{
    std::vector<Value> const values{Value::INVALID,
                                    Value(),
                                    Value(2.5, uLength),
                                    Value(true),
                                    Value(QVariant(1.5f)),
                                    Value("text"),
                                    Value(QVariant(QVariantList{1, "two"})),
                                    Value::fromPayload(Vec3d(1, 2, 3), uAngle),
                                    Value(Value::Error(1, "boom"))};
    // Each setter works on a fresh copy, so both meet the original payload: markers and numbers
    // that own nothing, and texts, lists and errors that have to be released first.
    for (Value const& original : values) {
        Value number = original;
        number.setNumber(-3.25, uAngle);
        EXPECT_EQ(number, Value(-3.25, uAngle)) << original.toString().toStdString();
        // The old unit must not survive: 2.5 in uLength becomes -3.25 in uAngle.
        EXPECT_EQ(number.getUnit(), uAngle);
        EXPECT_TRUE(number.isPlainPayload());
        Value flag = original;
        flag.setBoolean(true);
        EXPECT_EQ(flag, Value(true)) << original.toString().toStdString();
        // A Boolean has no unit, so setBoolean also clears the one that the number or the vector
        // had before.
        EXPECT_EQ(flag.getUnit(), nullptr);
    }
    EXPECT_TRUE(Value::UNKNOWN.isPlainPayload());
    EXPECT_FALSE(Value("text").isPlainPayload());
    EXPECT_FALSE(Value(Value::Error(1, "boom")).isPlainPayload());
}

// Units are compared as well as payloads, so 2.0 without a unit differs from 2.0 in uLength.
// Numbers of different types compare by value, but text is not converted to a number for the
// comparison. Two errors with the same text still differ if their first argument does.
TEST(HostValue, EqualityComparesPayloadAndUnitIdentity)
{
    EXPECT_EQ(Value(2.0, uLength), Value(2.0, uLength));
    EXPECT_NE(Value(2.0, uLength), Value(2.0));
    EXPECT_NE(Value(2.0, uLength), Value(2.0, uAngle));
    EXPECT_EQ(Value(2), Value(2.0));
    EXPECT_NE(Value("1"), Value(1));
    EXPECT_EQ(Value::fromPayload(Vec3d(1, 2, 3)), Value::fromPayload(Vec3d(1, 2, 3)));
    EXPECT_NE(Value::fromPayload(Vec3d(1, 2, 3)), Value::fromPayload(Vec3d(1, 2, 4)));
    EXPECT_EQ(Value::fromPayload(Color(1, 2, 3)), Value::fromPayload(Color(1, 2, 3, 255)));
    EXPECT_NE(Value(Value::Error(1, "a")), Value(Value::Error(0, "a")));
}

TEST(HostValue, ConversionsFollowTheHostRules)
{
    // Starts with a recognisable text, so that a conversion which reports success without writing
    // its result is noticed.
    Value out("untouched");
    EXPECT_TRUE(Value("TRUE").convertTo(QMetaType::Bool, &out));
    EXPECT_EQ(out, Value(true));
    EXPECT_TRUE(Value("false").convertTo(QMetaType::Bool, &out));
    EXPECT_EQ(out, Value(false));

    // One check after the five failures covers them all: a conversion that returns false must
    // leave the output alone. Text becomes a Boolean only if it reads true or false, in either
    // case; Qt by itself would turn "yes" into true and the empty text into false.
    out = Value("untouched");
    EXPECT_FALSE(Value("yes").convertTo(QMetaType::Bool, &out));
    EXPECT_FALSE(Value("").convertTo(QMetaType::Bool, &out));
    EXPECT_FALSE(Value::INVALID.convertTo(QMetaType::QString, &out));
    EXPECT_FALSE(Value(1.5).convertTo(QMetaType::QVariantList, &out));
    EXPECT_FALSE(Value("abc").convertTo(QMetaType::Double, &out));
    EXPECT_EQ(out, Value("untouched"));

    // The unit travels with the converted value, here from the number to its text. The next
    // conversion starts from a text without a unit, so its result must not keep the uLength still
    // stored in `out`.
    EXPECT_TRUE(Value(0.1, uLength).convertTo(QMetaType::QString, &out));
    EXPECT_EQ(out.toString(), "0.1");
    EXPECT_EQ(out.getUnit(), uLength);
    EXPECT_TRUE(Value("2.5").convertTo(QMetaType::Double, &out));
    EXPECT_EQ(out, Value(2.5));
    EXPECT_TRUE(Value(3.0).convertTo(QMetaType::Bool, &out));
    EXPECT_EQ(out, Value(true));
}

TEST(HostValue, ConversionHooksComeBeforeQt)
{
    // Hooks are registered per type id. This one handles text only and returns false for other
    // targets, which tells the caller that it did not convert.
    int const vec = qMetaTypeId<Vec2d>();
    Value::registerConvertTo(vec, [](Value const& v, int target, Value* out) {
        if (target != QMetaType::QString)
            return false;
        *out = Value(QString("vec %1").arg(v.value<Vec2d>().x));
        return true;
    });
    Value out;
    // The text "vec 4" can only come from the hook, as the display text of this vector would be
    // "(4, 5)".
    ASSERT_TRUE(Value::fromPayload(Vec2d(4, 5)).convertTo(QMetaType::QString, &out));
    EXPECT_EQ(out.toString(), "vec 4");
    // The registration outlasts the test body, so it is taken back here; otherwise later
    // conversions of a Vec2d would still go through this lambda.
    Value::registerConvertTo(vec, nullptr);
}

TEST(HostValue, DisplayTexts)
{
    // The texts pin down details that a reader of the output would rely on: trailing blanks stay,
    // 0.1 is not padded with digits, one third is shown with sixteen digits, and a colour gets two
    // more digits for alpha only when it is not opaque, so alpha 1 adds "01".
    struct Case {
        Value value;
        char const* text;
    } const cases[] = {
        {Value("a b "), "a b "},
        {Value(0.1), "0.1"},
        {Value(1.0 / 3.0), "0.3333333333333333"},
        {Value(1e300), "1e+300"},
        {Value(42), "42"},
        {Value(true), "true"},
        {Value(Value::Error(1, "Broken.")), "Broken."},
        {Value::INVALID, "<invalid>"},
        {Value::UNKNOWN, "<unknown>"},
        {Value(QVariant(QVariantList{1, "x"})), "[1, x]"},
        {Value::fromPayload(Vec2d(1, 2.5)), "(1, 2.5)"},
        {Value::fromPayload(Color(255, 0, 16)), "#ff0010"},
        {Value::fromPayload(Color(255, 0, 16, 1)), "#ff001001"},
        {Value(QVariant(QDate(2024, 2, 29))), "2024-02-29"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(c.value.toString(), QString::fromUtf8(c.text)) << c.text;
}

TEST(HostValue, AttributesOfVectorsAndColours)
{
    Value out;
    // Attributes are looked up by name in the payload's type: a Vec3d has z, giving 3.0, but no w,
    // and a plain number has no x. The return value reports whether the name was found.
    EXPECT_TRUE(Value::fromPayload(Vec3d(1, 2, 3)).getAttributeValue("z", &out));
    EXPECT_EQ(out, Value(3.0));
    EXPECT_FALSE(Value::fromPayload(Vec3d(1, 2, 3)).getAttributeValue("w", &out));
    EXPECT_FALSE(Value(1.0).getAttributeValue("x", &out));
    std::vector<AttributeInfo> attributes;
    // The attribute list belongs to the type, so it is asked for by type id and needs no value.
    // The size is asserted first because the next line reads the first element.
    Value::getAttributes(qMetaTypeId<Color>(), &attributes);
    ASSERT_EQ(attributes.size(), 4u);
    EXPECT_EQ(attributes[0].getName(), "red");
}

TEST(HostValue, SaveAndLoadWholeValues)
{
    Value const values[] = {Value(2.5, uLength), Value("text"), Value(7), Value(true),
                            Value::INVALID, Value::UNKNOWN, Value(Value::Error(0, "warn")),
                            Value::fromPayload(Vec3d(1, 2, 3), uLength), Value::fromPayload(Color(1, 2, 3, 4)),
                            Value(QVariant(QVariantList{1, "a"})), Value()};
    // All values go into one buffer with nothing between them. A load that takes one byte too many
    // or too few shifts the start of the next value, so the final atEnd() also checks the sizes of
    // all of them together.
    QByteArray buffer;
    IO::OutStream out(&buffer);
    for (Value const& v : values)
        v.save(&out);
    IO::InStream in(buffer);
    for (Value const& expected : values) {
        // Begins as 123, which is not among the stored values, so a load that leaves its target
        // unchanged cannot pass.
        Value loaded(123);
        loaded.load(&in);
        EXPECT_EQ(loaded, expected) << expected.toString().toStdString();
        EXPECT_EQ(loaded.getUnit(), expected.getUnit());
    }
    EXPECT_TRUE(in.atEnd());
}

TEST(HostValue, BuiltInPayloadsRoundTripExactly)
{
    // Mixes a null variant, built-in types, host types and a list holding a map, so that elements
    // must be stored with their own type at each level.
    QVariantList nested{QVariant(), 1, "a", QVariant::fromValue(Vec2d(1, 2)), QVariant::fromValue(Color(1, 2, 3)),
                        QVariantList{QVariantMap{{"k", 2.5}}}};
    QDate const date(2024, 2, 29);
    // Mostly limits and easily confused cases: 4000000000 exceeds a signed 32-bit int, 1e-310 is a
    // denormal double, the byte array has a zero in the middle and so needs its length given,
    // 23:59:59.999 is the last millisecond of a day, and -5400 seconds is an offset of minus one
    // and a half hours. Null dates, times and pictures must come back null.
    Value const values[] = {
        Value(false), Value(true), Value(-7), Value(4000000000u), Value(std::numeric_limits<qlonglong>::min()),
        Value(QVariant(std::numeric_limits<qulonglong>::max())), Value(-0.0), Value(1e-310),
        Value(QVariant(1.5f)), Value(QString::fromUtf8("h\xc3\xa9llo \xe2\x82\xac")), Value(""),
        Value(QVariant(QByteArray("a\0b", 3))), Value(QVariant(QStringList{"x", "", "yz"})), Value(QVariant(nested)),
        Value(QVariant(QVariantMap{{"b", 1}, {"a", QVariantList{}}})), Value(QVariant(date)), Value(QVariant(QDate())),
        Value(QVariant(QTime(23, 59, 59, 999))), Value(QVariant(QTime())), Value(QVariant(QDateTime())),
        Value(QVariant(QDateTime(date, QTime(1, 2, 3, 4), Qt::LocalTime))),
        Value(QVariant(QDateTime(date, QTime(1, 2, 3, 4), Qt::UTC))),
        Value(QVariant(QDateTime(date, QTime(1, 2, 3, 4), Qt::OffsetFromUTC, -5400))),
        Value(QVariant(QDateTime(date, QTime(1, 2, 3, 4), QTimeZone::utc()))), Value(QVariant(testPicture())),
        Value(QVariant(QImage())), Value(3.0, uAngle)};
    for (Value const& value : values) {
        QByteArray const bytes = stored(value);
        Value const loaded = reloaded(bytes);
        SCOPED_TRACE(value.toString().toStdString() + " of type " + value.getScriptName().toStdString());
        EXPECT_EQ(loaded.getType(), value.getType());
        EXPECT_EQ(loaded, value);
        EXPECT_EQ(loaded.getUnit(), value.getUnit());
        // Saving the loaded value again must give the same bytes. This is stricter than equality,
        // which does not see the difference between 0.0 and -0.0.
        EXPECT_EQ(stored(loaded), bytes);
        // QDateTime compares points in time, so a local time that came back as the same moment in
        // UTC would count as equal. The time specification is therefore compared separately.
        if (value.getType() == QMetaType::QDateTime) {
            EXPECT_EQ(loaded.toDateTime().timeSpec(), value.toDateTime().timeSpec());
        }
    }
    // The sign needs its own check, as -0.0 == 0.0 is true.
    EXPECT_EQ(std::signbit(reloaded(stored(Value(-0.0))).toDouble()), true);

    // QPixmap has no comparison of its own, so the pixels are compared as images. The type is
    // asserted first: a pixmap that came back as a QImage would have the right pixels but the
    // wrong type.
    QPixmap const pixmap = QPixmap::fromImage(testPicture());
    Value const loaded = reloaded(stored(Value(QVariant(pixmap))));
    ASSERT_EQ(loaded.getType(), int(QMetaType::QPixmap));
    EXPECT_EQ(loaded.value<QPixmap>().toImage(), pixmap.toImage());
}

TEST(HostValue, StoredTimeZonesRoundTripWhenTheSystemKnowsThem)
{
    // The zone is stored by name, and whether a name can be resolved depends on the system's
    // database, so a machine without it skips the test and does not fail.
    if (!QTimeZone::isTimeZoneIdAvailable("Europe/Berlin"))
        GTEST_SKIP() << "no time zone database";
    QDateTime const zoned(QDate(2024, 7, 1), QTime(12, 0), QTimeZone("Europe/Berlin"));
    Value const loaded = reloaded(stored(Value(QVariant(zoned))));
    // Equality covers only the moment; the zone id is compared in addition, since another zone
    // with the same offset in July would give an equal time.
    EXPECT_EQ(loaded.toDateTime(), zoned);
    EXPECT_EQ(loaded.toDateTime().timeZone().id(), QByteArray("Europe/Berlin"));
}

// Each payload is what save() never writes; each must fail as a StreamException, not
// crash, allocate what a count claims or read past its bytes.
TEST(HostValue, DamagedPayloadsRaiseStreamException)
{
    // A count as the stream stores it, four bytes, to be put in front of less data than it claims.
    auto const count = [](unsigned n) { return bytesOf([n](IO::OutStream& out) { out.writeUInt(n); }); };
    // One complete list element: type name, payload size 4, and a text of length 0 as the payload.
    // Being intact, it leaves the count or the repeated key around it as the only damage.
    QByteArray const stringElement = bytesOf([](IO::OutStream& out) {
        out.writeString("QString");
        out.writeUInt(4);
        out.writeUInt(0);
    });
    // Each entry breaks one rule. Examples: a list that claims two elements and holds one, a byte
    // array that claims five bytes and holds four, an int with five bytes of payload, a double
    // with seven. The list nested 100000 deep is consistent in its sizes, so only the nesting
    // bound can stop it before the recursion exhausts the stack.
    struct Case {
        char const* what;
        QByteArray bytes;
    } const cases[] = {
        {"list count above the bytes", storedPayload("QVariantList", count(0xffffffffu))},
        {"list count one above", storedPayload("QVariantList", count(2) + stringElement)},
        {"string list count", storedPayload("QStringList", count(0x7fffffffu))},
        {"map count", storedPayload("QVariantMap", count(0x10000000u))},
        {"byte array count", storedPayload("QByteArray", count(5) + "abcd")},
        {"text count", storedPayload("QString", count(0x7fffffffu))},
        {"trailing bytes", storedPayload("int", QByteArray(5, '\1'))},
        {"short number", storedPayload("double", QByteArray(7, '\0'))},
        {"Boolean not 0 or 1", storedPayload("bool", QByteArray(1, '\2'))},
        {"unknown type", storedPayload("QPolygonF", QByteArray(4, '\0'))},
        {"unknown element type", storedPayload("QVariantList", count(1) + bytesOf([](IO::OutStream& out) {
                                                    out.writeString("QPolygonF");
                                                    out.writeUInt(0);
                                                }))},
        {"element longer than the list", storedPayload("QVariantList", count(1) + bytesOf([](IO::OutStream& out) {
                                                            out.writeString("int");
                                                            // The element announces 400 bytes although the list
                                                            // ends right here, so the size has to be checked
                                                            // against what the list has left.
                                                            out.writeUInt(400);
                                                        }))},
        {"payload without a type", storedPayload("", "x")},
        {"duplicate map key", storedPayload("QVariantMap", count(2) + bytesOf([&](IO::OutStream& out) {
                                                // Both entries are complete and would load on their
                                                // own; only the second use of the key "k" is wrong.
                                                for (int i = 0; i < 2; ++i) {
                                                    out.writeString("k");
                                                    out.writeData(stringElement.constData(), unsigned(stringElement.size()));
                                                }
                                            }))},
        {"time past midnight", storedPayload("QTime", bytesOf([](IO::OutStream& out) { out.writeInt(86400000); }))},
        {"date time out of range", storedPayload("QDateTime", bytesOf([](IO::OutStream& out) {
                                                      out.writeBool(true);
                                                      out.writeUInt(0);
                                                      // This large word, in place of the zero used in the
                                                      // next two cases, is what takes the date time out of
                                                      // range; the specification that follows is an
                                                      // ordinary one.
                                                      out.writeUInt(0x7fffffffu);
                                                      out.writeInt(1);
                                                  }))},
        {"unknown time spec", storedPayload("QDateTime", bytesOf([](IO::OutStream& out) {
                                                 out.writeBool(true);
                                                 out.writeUInt(0);
                                                 out.writeUInt(0);
                                                 // Qt::TimeSpec has no member with the value 7, so
                                                 // the number must be checked before it is cast.
                                                 out.writeInt(7);
                                             }))},
        {"unknown time zone", storedPayload("QDateTime", bytesOf([](IO::OutStream& out) {
                                                 out.writeBool(true);
                                                 out.writeUInt(0);
                                                 out.writeUInt(0);
                                                 // The value of Qt::TimeZone, which is why a zone
                                                 // name follows. The name is read correctly but
                                                 // matches no zone.
                                                 out.writeInt(3);
                                                 out.writeString("No/Such_Zone");
                                             }))},
        {"picture not PNG", storedPayload("QImage", count(4) + "abcd")},
        {"picture too large", storedPayload("QImage", bytesOf([](IO::OutStream& out) {
                                                 // The byte count written before the picture is
                                                 // correct, so the claimed 400 million pixels are the
                                                 // only reason to refuse it, and that has to happen
                                                 // before memory for them is requested.
                                                 QByteArray const png = KivTest::pngClaiming(20000, 20000);
                                                 out.writeUInt(unsigned(png.size()));
                                                 out.writeData(png.constData(), unsigned(png.size()));
                                             }))},
        {"nesting one level too deep", nestedListBytes(Value::MAXIMUM_STORED_NESTING + 1)},
        {"nesting 100000 levels deep", nestedListBytes(100000)},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        IO::InStream in(c.bytes);
        // Loading is all or nothing: after the exception the target must still hold the 5 it had
        // before, even if the damage came late in the payload.
        Value value(5);
        EXPECT_THROW(value.load(&in), IO::StreamException);
        EXPECT_EQ(value, Value(5));
    }
    // Every cut of a stored value is refused.
    QByteArray const whole = stored(Value(QVariant(QVariantList{QVariantMap{{"k", "v"}}, 2.5})));
    // Runs from the empty stream to one byte short of the whole, so the cut falls within names,
    // counts and payloads at all nesting levels. The complete value is left out, as it would load.
    for (int size = 0; size < whole.size(); ++size) {
        QByteArray const cut = whole.left(size);
        IO::InStream in(cut);
        Value value;
        EXPECT_THROW(value.load(&in), IO::StreamException) << size;
    }
}

// Nested payloads are read in place: what they load must not refer to the stored bytes.
TEST(HostValue, LoadedPayloadsOutliveTheStoredBytes)
{
    QVariantList const list{QByteArray("bytes"), QString("text"), QVariantList{QByteArray(100, 'x')}};
    Value loaded;
    {
        QByteArray bytes = stored(Value(QVariant(list)));
        IO::InStream in(bytes);
        loaded.load(&in);
        // Overwriting the bytes while their memory is still valid makes the test reliable: a
        // payload that pointed into them would now read zeros, whereas freed memory might by
        // chance still hold the old content.
        bytes.fill('\0');
    }
    EXPECT_EQ(loaded, Value(QVariant(list)));
}

TEST(HostValue, NestingIsBoundedOnSaveAsOnLoad)
{
    // The bound is inclusive: a list of exactly this depth loads, one level more is refused in the
    // test of damaged payloads.
    EXPECT_NO_THROW(reloaded(nestedListBytes(Value::MAXIMUM_STORED_NESTING)));
    // The empty list is the first level and the loop adds the others, so `deep` ends up with
    // exactly MAXIMUM_STORED_NESTING levels.
    QVariant deep = QVariantList{};
    for (unsigned level = 1; level < Value::MAXIMUM_STORED_NESTING; ++level)
        deep = QVariantList{deep};
    QByteArray const bytes = stored(Value(deep));
    // Ties the handwritten bytes to the real format: if save() changed its layout, this would
    // fail, and the nesting cases built with nestedListBytes would be known to be out of date.
    EXPECT_EQ(bytes, nestedListBytes(Value::MAXIMUM_STORED_NESTING));
    // Saving has to refuse what loading would refuse, or a value could be written that can never
    // be read back.
    EXPECT_THROW(stored(Value(QVariant(QVariantList{deep}))), IO::StreamException);
    // The failed save left the nesting count balanced.
    EXPECT_EQ(stored(Value(deep)), bytes);
}

TEST(HostValue, StoredNamesGoThroughTheTraitRegistry)
{
    EXPECT_EQ(Trait::getTraitType("Kiv::Vec3d"), qMetaTypeId<Vec3d>());
    EXPECT_EQ(Trait::getTraitType("no such type"), int(QMetaType::UnknownType));
    QByteArray buffer;
    IO::OutStream out(&buffer);
    // A record with a name, an empty unit and an empty payload. Its layout is correct, so the
    // unregistered type name is what must make the load fail.
    out.writeString("no such type");
    out.writeString("");
    out.writeUInt(0);
    IO::InStream in(buffer);
    Value v;
    EXPECT_THROW(v.load(&in), IO::StreamException);
}

TEST(HostStreams, BlocksRoundTripAndSkipNewerFields)
{
    QByteArray buffer;
    IO::OutStream out(&buffer);
    // The size of the content is declared before it is written: the text, 4 bytes for the int, 1
    // for the Boolean, 4 for the colour and 4 for the extra number. The second argument is the
    // version that the reader gets back from getBlockVersion().
    out.beginBlock(IO::Stream::sizeOf("héllo") + 4 + 1 + 4 + 4, 3);
    out.writeString("héllo");
    out.writeInt(-5);
    out.writeBool(true);
    out.writeColor(Color(1, 2, 3, 4));
    out.writeUInt(99);  // a field an older reader does not know
    out.endBlock();
    out.writeInt(7);

    IO::InStream in(buffer);
    in.openBlock();
    EXPECT_EQ(in.getBlockVersion(), 3u);
    EXPECT_EQ(in.readString(), QString("héllo"));
    EXPECT_EQ(in.readInt(), -5);
    EXPECT_TRUE(in.readBool());
    EXPECT_EQ(in.readColor(), Color(1, 2, 3, 4));
    // Four bytes of the block are still unread at this point. closeBlock() must move to the end of
    // the block, or the next readInt() would return 99 and not 7.
    in.closeBlock();
    EXPECT_EQ(in.readInt(), 7);
}

TEST(HostStreams, DeclaredSizeMustMatch)
{
    QByteArray buffer;
    IO::OutStream out(&buffer);
    // Declares 5 bytes but writes only the 4 of an int. The mismatch is a mistake of the calling
    // code and not of the data, hence a ProgError and not a StreamException.
    out.beginBlock(5, 1);
    out.writeInt(1);
    EXPECT_THROW(out.endBlock(), ProgError);
}

TEST(HostStreams, InStreamRefusesTemporariesAndReadsNothingIntoNull)
{
    static_assert(!std::is_constructible<IO::InStream, QByteArray&&>::value, "a temporary would dangle");
    static_assert(std::is_constructible<IO::InStream, QByteArray const&>::value, "");
    // A named array, because the stream refers to it for as long as it is used.
    QByteArray const empty;
    IO::InStream in(empty);
    EXPECT_NO_THROW(in.readData(nullptr, 0));
    // The stream is empty, so asking for one byte must raise before the null target is touched.
    // Zero bytes into or from null are allowed in both directions, which spares callers a special
    // case for empty data.
    EXPECT_THROW(in.readData(nullptr, 1), IO::StreamException);
    QByteArray buffer;
    IO::OutStream out(&buffer);
    out.writeData(nullptr, 0);
    EXPECT_TRUE(buffer.isEmpty());
}

TEST(HostStreams, ReadsPastBlockOrStreamRaise)
{
    QByteArray buffer;
    IO::OutStream out(&buffer);
    out.beginBlock(4, 1);
    out.writeInt(1);
    out.endBlock();
    {
        IO::InStream in(buffer);
        in.openBlock();
        in.readInt();
        // The block's 4 bytes are used up by the int, so even a single further byte must be
        // refused.
        EXPECT_THROW(in.readBool(), IO::StreamException);
    }
    {
        // The text's length is followed by nothing at all. It has to be compared with the bytes
        // that are left before memory is reserved.
        QByteArray huge;
        IO::OutStream o(&huge);
        o.writeUInt(0x7fffffff);  // a string claiming 2 GiB
        IO::InStream in(huge);
        EXPECT_THROW(in.readString(), IO::StreamException);
    }
    {
        // Six bytes are less than the block takes up, so openBlock() already reports the damage
        // and no field is read from it.
        QByteArray truncated = buffer.left(6);
        IO::InStream in(truncated);
        EXPECT_THROW(in.openBlock(), IO::StreamException);
    }
}

TEST(HostStreams, ReadStreamReadsTheNextBytesAlone)
{
    QByteArray const buffer = bytesOf([](IO::OutStream& out) {
        out.writeInt(1);
        out.writeInt(2);
        out.writeInt(3);
    });
    IO::InStream in(buffer);
    // Takes the first 8 of the 12 bytes, the numbers 1 and 2, and moves the outer stream past
    // them. That is why `in` reads 3 next, although nothing has been read from `inner` yet.
    IO::InStream inner = in.readStream(8);
    // Copied before `inner` is read, so it still stands at the 1 after `inner` has reached its
    // end.
    IO::InStream copy = inner;
    EXPECT_EQ(in.readInt(), 3);
    EXPECT_TRUE(in.atEnd());
    EXPECT_EQ(inner.bytesLeft(), 8u);
    EXPECT_EQ(inner.readInt(), 1);
    EXPECT_EQ(inner.readInt(), 2);
    EXPECT_TRUE(inner.atEnd());
    EXPECT_EQ(inner.bytesLeft(), 0u);
    EXPECT_THROW(inner.readBool(), IO::StreamException);  // the outer stream's bytes stay out of reach
    EXPECT_EQ(copy.readInt(), 1);                          // a copy reads on by itself

    IO::InStream block(buffer);
    block.openBlock();  // the header reads as a block of 1 byte
    // Four bytes would still be present in the array, but not within the opened block, and the
    // block is what limits the read.
    EXPECT_THROW(block.readStream(4), IO::StreamException);
    IO::InStream whole(buffer);
    // One byte more than the 12 there are, this time without a block.
    EXPECT_THROW(whole.readStream(13), IO::StreamException);
}

TEST(HostText, TokenizeMakesOneWordAndInverts)
{
    // Covers the empty text, which must still give a word that can be seen, blanks and line
    // breaks, a percent sign, and letters outside ASCII. Both directions are called with the same
    // flag.
    for (char const* text : {"", "plain", "two words", "100% \t\n", "ünï"}) {
        TString const word = tokenize(TString(text), true);
        EXPECT_FALSE(word.empty());
        EXPECT_EQ(word.find_first_of(" \t\n"), std::string::npos);
        EXPECT_EQ(untokenize(word, true), TString(text));
    }
    // With false the blanks stay, while the characters with a meaning in markup are replaced by
    // entities.
    EXPECT_EQ(tokenizeRT("a<b & \"c\"", false), "a&lt;b &amp; &quot;c&quot;");
    // Both kinds of quotes, the backslash and the line break are escaped, and no quotes are put
    // around the result.
    EXPECT_EQ(quotePythonString("it's \"x\"\\\n"), "it\\'s \\\"x\\\"\\\\\\n");
}

TEST(HostFramework, TranslateFallsBackToEnglish)
{
    // Without a translation the source text comes back as it is. The placeholder %1 stays in it,
    // so filling in the argument is left to the caller.
    EXPECT_EQ(translate("KivExpression_err", "Value %1", "id=1"), "Value %1");
    EXPECT_FALSE(installTranslator("NoSuchTranslationFile"));
}

TEST(HostFramework, DirectoriesAreNeverEmpty)
{
    EXPECT_FALSE(KivInit::getSoftwareDirectory(0).isEmpty());
    EXPECT_FALSE(KivInit::getConfigDirectory(0).isEmpty());
    // The directory comes back without its trailing slash, so callers have to add a separator
    // before appending a file name.
    KivInit::setConfigDirectory("/tmp/kiv-test/");
    EXPECT_EQ(KivInit::getConfigDirectory(0), "/tmp/kiv-test");
    // An empty setting must not be handed back as an empty directory.
    KivInit::setConfigDirectory("");
    EXPECT_FALSE(KivInit::getConfigDirectory(0).isEmpty());
}

TEST(HostFramework, ProgErrorKeepsItsFields)
{
    ProgError const error("f", "exp_cache", 12, "Expression cache corrupted");
    EXPECT_STREQ(error.getFunction(), "f");
    EXPECT_STREQ(error.getFile(), "exp_cache");
    EXPECT_EQ(error.getLine(), 12u);
    EXPECT_STREQ(error.getText(), "Expression cache corrupted");
}

// Whether another thread finds the mutex free (and leaves it so).
bool isFreeForAnotherThread(Mutex& mutex)
{
    // Needs a second thread, because a recursive mutex lets its owner lock again and would look
    // free from the owning thread. The lock is given back by the thread that took it, and join()
    // finishes before `free` is read, so the flag is not shared at the time of the return.
    bool free = false;
    std::thread([&] {
        free = mutex.tryLock();
        if (free)
            mutex.unlock();
    }).join();
    return free;
}

TEST(HostFramework, RecursiveMutex)
{
    Mutex mutex(Mutex::Recursive);
    {
        AutoMutex outer(mutex);
        // The expectations before and after the inner locks are the same on purpose: locking again
        // and unlocking must not release the outer hold.
        EXPECT_FALSE(isFreeForAnotherThread(mutex));
        // The owner locks again without waiting, where a plain mutex refuses.
        ASSERT_TRUE(mutex.tryLock());
        // Balances the tryLock() above. The mutex counts its locks, going from 1 to 2 and back to
        // 1, and without this call it would stay locked after the outer guard ends.
        mutex.unlock();
        {
            AutoMutex inner(mutex);
        }
        EXPECT_FALSE(isFreeForAnotherThread(mutex)); // held until the outer guard ends
    }
    EXPECT_TRUE(isFreeForAnotherThread(mutex));

    // Released on the way out by an exception too.
    EXPECT_THROW(
        {
            AutoMutex guard(mutex);
            throw std::runtime_error("leaving");
        },
        std::runtime_error);
    EXPECT_TRUE(isFreeForAnotherThread(mutex));
}

TEST(HostIdentifiers, StagesAndIndices)
{
    // A default stage identifier means no stage. An index made from one number has one dimension,
    // one made from a list has as many as the list has entries, and NO_INDEX has none.
    EXPECT_EQ(StageIdentifier(), StageIdentifier::NO_STAGE);
    EXPECT_NE(StageIdentifier(1), StageIdentifier::NO_STAGE);
    EXPECT_EQ(IndexIdentifier::NO_INDEX.getDimensions(), 0u);
    EXPECT_EQ(IndexIdentifier(5).getDimensions(), 1u);
    EXPECT_EQ(IndexIdentifier(5).getIndex(0), 5u);
    EXPECT_EQ(IndexIdentifier(std::vector<unsigned>{1, 2}).getDimensions(), 2u);
    EXPECT_LT(IndexIdentifier(1), IndexIdentifier(2));
}

TEST(HostObjects, NotificationObjectsLiveWithTheirObject)
{
    // Created outside the inner scope so that it outlives the object and can be asked about it
    // afterwards.
    auto notification = boost::shared_ptr<NotificationObject>(new NotificationObject);
    {
        KivTest::TestObject object;
        object.addNotificationObject(notification);
        EXPECT_EQ(notification->getAnyReferencedObject(), &object);
        object.addNotificationObject(notification);  // handed over again: still held once
        // Each of these is held by nothing but the temporary pointer and ends with the statement.
        // The object does not keep them alive, so of the 101 distinct notifications only the one
        // still held here is counted.
        for (int i = 0; i < 100; ++i)
            object.addNotificationObject(boost::shared_ptr<NotificationObject>(new NotificationObject));
        EXPECT_EQ(object.getNotificationCount(), 1u);  // dropped copies do not pile up
    }
    // The object is gone, and the notification must have forgotten it and not keep a dangling
    // pointer.
    EXPECT_EQ(notification->getAnyReferencedObject(), nullptr);
}

// Stages set in any order are kept in ascending order; every number of stages, so that
// each step of the search is taken. Both stage questions in one call answer as each alone.
TEST(HostObjects, StagesInOrderAndFoundByIdentifier)
{
    for (unsigned count = 0; count <= 9; ++count) {
        StageObject object;
        // Sets the even identifiers from the highest down, which is the reverse of the order
        // expected. For count 4 these are 8, 6, 4, 2. The two flags follow different divisors, 2
        // and 3, so that an answer taken from the wrong flag or a neighbouring stage is likely to
        // differ.
        for (unsigned s = count; s >= 1; --s)
            object.setStage(StageIdentifier(2 * s), StageState{s % 2 == 0, s % 3 != 0});
        std::vector<unsigned> order;
        for (auto entry = object.getStageBegin(); entry != object.getStageEnd(); ++entry)
            order.push_back(entry->first.getIdentifier());
        ASSERT_EQ(order.size(), count);
        EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
        // Asks for stored identifiers and for the odd ones between, below and above them, up to
        // one past the last. Identifier 4 gives k = 2, valid and with data; 6 gives k = 3, known
        // but neither; 5 is not known, so both flags must be false.
        for (unsigned s = 0; s <= 2 * count + 1; ++s) {
            bool const known = s % 2 == 0 && s >= 2;
            unsigned const k = s / 2;
            EXPECT_EQ(object.isStageValid(StageIdentifier(s)), known && k % 2 == 0) << count << " " << s;
            EXPECT_EQ(object.hasDataForStage(StageIdentifier(s)), known && k % 3 != 0) << count << " " << s;
            StageState const both = object.getStageState(StageIdentifier(s));
            EXPECT_EQ(both.valid, known && k % 2 == 0) << count << " " << s;
            EXPECT_EQ(both.hasData, known && k % 3 != 0) << count << " " << s;
            StageObject::ComputationState_t state;
            // Reports whether the stage exists, independent of its flags: stage 6 is found
            // although it is neither valid nor has data.
            EXPECT_EQ(object.getComputationState(StageIdentifier(s), &state), known) << count << " " << s;
        }
    }

    StageObject object;
    object.setStage(StageIdentifier(3));
    object.setStage(StageIdentifier(1), StageState{false, true});
    object.setStage(StageIdentifier(1), StageState{true, false});  // replaces, adds nothing
    object.removeStage(StageIdentifier(3));
    object.removeStage(StageIdentifier(7));  // absent: nothing happens
    // One entry is left: stage 3 was removed and stage 1 was set twice. The checks after it
    // confirm that the second setting won.
    ASSERT_EQ(std::distance(object.getStageBegin(), object.getStageEnd()), 1);
    EXPECT_TRUE(object.isStageValid(StageIdentifier(1)));
    EXPECT_FALSE(object.hasDataForStage(StageIdentifier(1)));
    EXPECT_FALSE(object.isStageValid(StageIdentifier(3)));
}

TEST(HostObjects, TokenInterfaceBaseSearchesTheTokenList)
{
    KivTest::TestObject object;
    object.tokens.set("a", Value(1.0, uLength));
    TokenInfo info;
    // The test object only fills a token list; the lookup itself is done by the base interface. A
    // missing name gives false here, and UNKNOWN when its value is requested.
    EXPECT_TRUE(object.getTokenInterface()->getTokenInfo("a", &info));
    EXPECT_EQ(info.getName(), "a");
    EXPECT_FALSE(object.getTokenInterface()->getTokenInfo("b", &info));
    EXPECT_EQ(object.getTokenInterface()->getValue("b", IndexIdentifier::NO_INDEX, StageIdentifier::NO_STAGE),
              Value::UNKNOWN);
    EXPECT_EQ(TokenRegistry::getTokenId("random"), TokenRegistry::TOKEN_RANDOM);
}

TEST(HostObjects, ReferencesReadTheOneReferencedObject)
{
    KivTest::TestObject a, b;
    a.tokens.set("x", Value(1.0));
    Reference const one = KivTest::referenceTo({&a}).value<Reference>();
    // Two objects make the reference ambiguous, so the value is UNKNOWN even though only `a` has a
    // token "x". A reference to nothing gives the same answer.
    Reference const two = KivTest::referenceTo({&a, &b}).value<Reference>();
    EXPECT_EQ(one.getTokenValue("x", IndexIdentifier::NO_INDEX, StageIdentifier::NO_STAGE), Value(1.0));
    EXPECT_EQ(two.getTokenValue("x", IndexIdentifier::NO_INDEX, StageIdentifier::NO_STAGE), Value::UNKNOWN);
    EXPECT_EQ(Reference().getTokenValue("x", IndexIdentifier::NO_INDEX, StageIdentifier::NO_STAGE), Value::UNKNOWN);
}

TEST(HostIcons, ScalableIconRendersAndRoundTrips)
{
    QImage picture(4, 2, QImage::Format_ARGB32);
    picture.fill(qRgba(10, 20, 30, 255));
    // The default size is twice that of the picture, so the pixmap of 8 x 4 can only come from
    // scaling.
    Zicon::ScalableIcon const icon(picture, QSize(8, 4));
    // createPixmap() returns a new object that belongs to the caller, or null for an icon without
    // a picture.
    std::unique_ptr<QPixmap> pixmap(icon.createPixmap(icon.getDefaultSize()));
    ASSERT_TRUE(pixmap);
    EXPECT_EQ(pixmap->size(), QSize(8, 4));
    EXPECT_EQ(Zicon::ScalableIcon().createPixmap(QSize(8, 4)), nullptr);

    QByteArray buffer;
    IO::OutStream out(&buffer);
    icon.save(&out);
    IO::InStream in(buffer);
    Zicon::ScalableIcon loaded;
    loaded.load(&in);
    EXPECT_EQ(loaded.getDefaultSize(), QSize(8, 4));
    EXPECT_EQ(loaded.getPicture().pixel(1, 1), picture.pixel(1, 1));
    QString hash;
    // Hashing through Value must reach the icon's own hash, so that both ways identify an icon
    // alike.
    EXPECT_TRUE(Value::fromPayload(icon).hash(&hash));
    EXPECT_EQ(hash, icon.getHash());
}

TEST(HostIcons, PicturesAndDefaultSizesAboveTheBoundsAreRefused)
{
    auto const iconBytes = KivTest::scalableIconBlock;
    // The cases separate the two bounds: 16385 x 1 has few pixels and fails by its side, while
    // 8001 x 8000 makes 64008000 pixels and fails by its area. Read as a signed int, 0x80000000 is
    // -2147483648, which a check of upper limits alone would let through. The default size is
    // checked even when no picture is stored.
    struct Case {
        char const* what;
        QByteArray bytes;
    } const cases[] = {
        {"picture of 20000 x 20000", iconBytes(16, 16, KivTest::pngClaiming(20000, 20000))},
        {"picture of 16385 x 1", iconBytes(16, 16, KivTest::pngClaiming(16385, 1))},
        {"picture of 8001 x 8000", iconBytes(16, 16, KivTest::pngClaiming(8001, 8000))},
        {"default size of 12000 x 12000", iconBytes(12000, 12000, QByteArray())},
        {"default size of 16385 x 1", iconBytes(16385, 1, QByteArray())},
        {"default size wrapping to negative", iconBytes(0x80000000u, 1, QByteArray())},
        {"bytes that are no PNG", iconBytes(16, 16, "not a picture")},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        IO::InStream in(c.bytes);
        Zicon::ScalableIcon icon;
        EXPECT_THROW(icon.load(&in), IO::StreamException);
    }
    // Exactly 64000000 pixels are still accepted, the counterpart of the refused 8001 x 8000.
    EXPECT_NO_THROW(Zicon::checkPictureSize(QSize(8000, 8000)));
    EXPECT_NO_THROW(Zicon::checkPictureSize(QSize(Zicon::MAXIMUM_PICTURE_SIDE, 1)));
    // The header is read (a broken one gives a null image, not an error), the pixels not.
    EXPECT_THROW(Zicon::readPng(KivTest::pngClaiming(20000, 20000)), IO::StreamException);
    // A size within the bounds passes, but the content does not decode, which readPng() reports as
    // a null image. The icon's load is stricter and raises for bytes that are no PNG.
    EXPECT_TRUE(Zicon::readPng(KivTest::pngClaiming(100, 100)).isNull());
    // Only PNG, never a format detected from the content.
    QByteArray bmp;
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    // Asserted, because an empty array would also give a null image and the check below would then
    // prove nothing.
    ASSERT_TRUE(QImage(2, 2, QImage::Format_RGB32).save(&buffer, "BMP"));
    EXPECT_TRUE(Zicon::readPng(bmp).isNull());
    QByteArray const bytes = iconBytes(Zicon::MAXIMUM_PICTURE_SIDE, 2, QByteArray());
    IO::InStream in(bytes);
    Zicon::ScalableIcon icon;
    // The longest side allowed must load, here with no picture stored, so an empty picture is not
    // an error.
    icon.load(&in);
    EXPECT_EQ(icon.getDefaultSize(), QSize(Zicon::MAXIMUM_PICTURE_SIDE, 2));
}
