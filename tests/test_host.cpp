// The host layer's decisions that the library relies on.
#include "TestObjects.h"

#include <KivColor.h>
#include <KivIO.h>
#include <KivInit.h>
#include <KivMutex.h>
#include <KivText.h>
#include <KivTranslate.h>
#include <KivVector.h>
#include <KivZicon.h>

#include <QDate>
#include <QPixmap>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

using namespace Kiv;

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
    Value unknownWithUnit = Value::UNKNOWN;
    unknownWithUnit.setUnit(uLength);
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
            Value assigned = a;
            assigned = b;
            EXPECT_EQ(assigned, b);
            EXPECT_EQ(assigned.getUnit(), b.getUnit());
            Value moved = a;
            Value source = b;
            moved = std::move(source);
            EXPECT_EQ(moved, b);
        }
    }
    Value self = Value("text");
    Value const& alias = self;
    self = alias;
    EXPECT_EQ(self, Value("text"));
}

TEST(HostValue, NumericPayloads)
{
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
}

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
    Value out("untouched");
    EXPECT_TRUE(Value("TRUE").convertTo(QMetaType::Bool, &out));
    EXPECT_EQ(out, Value(true));
    EXPECT_TRUE(Value("false").convertTo(QMetaType::Bool, &out));
    EXPECT_EQ(out, Value(false));

    out = Value("untouched");
    EXPECT_FALSE(Value("yes").convertTo(QMetaType::Bool, &out));
    EXPECT_FALSE(Value("").convertTo(QMetaType::Bool, &out));
    EXPECT_FALSE(Value::INVALID.convertTo(QMetaType::QString, &out));
    EXPECT_FALSE(Value(1.5).convertTo(QMetaType::QVariantList, &out));
    EXPECT_FALSE(Value("abc").convertTo(QMetaType::Double, &out));
    EXPECT_EQ(out, Value("untouched"));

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
    int const vec = qMetaTypeId<Vec2d>();
    Value::registerConvertTo(vec, [](Value const& v, int target, Value* out) {
        if (target != QMetaType::QString)
            return false;
        *out = Value(QString("vec %1").arg(v.value<Vec2d>().x));
        return true;
    });
    Value out;
    ASSERT_TRUE(Value::fromPayload(Vec2d(4, 5)).convertTo(QMetaType::QString, &out));
    EXPECT_EQ(out.toString(), "vec 4");
    Value::registerConvertTo(vec, nullptr);
}

TEST(HostValue, DisplayTexts)
{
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
    EXPECT_TRUE(Value::fromPayload(Vec3d(1, 2, 3)).getAttributeValue("z", &out));
    EXPECT_EQ(out, Value(3.0));
    EXPECT_FALSE(Value::fromPayload(Vec3d(1, 2, 3)).getAttributeValue("w", &out));
    EXPECT_FALSE(Value(1.0).getAttributeValue("x", &out));
    std::vector<AttributeInfo> attributes;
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
    QByteArray buffer;
    IO::OutStream out(&buffer);
    for (Value const& v : values)
        v.save(&out);
    IO::InStream in(buffer);
    for (Value const& expected : values) {
        Value loaded(123);
        loaded.load(&in);
        EXPECT_EQ(loaded, expected) << expected.toString().toStdString();
        EXPECT_EQ(loaded.getUnit(), expected.getUnit());
    }
    EXPECT_TRUE(in.atEnd());
}

TEST(HostValue, StoredNamesGoThroughTheTraitRegistry)
{
    EXPECT_EQ(Trait::getTraitType("Kiv::Vec3d"), qMetaTypeId<Vec3d>());
    EXPECT_EQ(Trait::getTraitType("no such type"), int(QMetaType::UnknownType));
    QByteArray buffer;
    IO::OutStream out(&buffer);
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
    in.closeBlock();
    EXPECT_EQ(in.readInt(), 7);
}

TEST(HostStreams, DeclaredSizeMustMatch)
{
    QByteArray buffer;
    IO::OutStream out(&buffer);
    out.beginBlock(5, 1);
    out.writeInt(1);
    EXPECT_THROW(out.endBlock(), ProgError);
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
        EXPECT_THROW(in.readBool(), IO::StreamException);
    }
    {
        QByteArray huge;
        IO::OutStream o(&huge);
        o.writeUInt(0x7fffffff);  // a string claiming 2 GiB
        IO::InStream in(huge);
        EXPECT_THROW(in.readString(), IO::StreamException);
    }
    {
        QByteArray truncated = buffer.left(6);
        IO::InStream in(truncated);
        EXPECT_THROW(in.openBlock(), IO::StreamException);
    }
}

TEST(HostText, TokenizeMakesOneWordAndInverts)
{
    for (char const* text : {"", "plain", "two words", "100% \t\n", "ünï"}) {
        TString const word = tokenize(TString(text), true);
        EXPECT_FALSE(word.empty());
        EXPECT_EQ(word.find_first_of(" \t\n"), std::string::npos);
        EXPECT_EQ(untokenize(word, true), TString(text));
    }
    EXPECT_EQ(tokenizeRT("a<b & \"c\"", false), "a&lt;b &amp; &quot;c&quot;");
    EXPECT_EQ(quotePythonString("it's \"x\"\\\n"), "it\\'s \\\"x\\\"\\\\\\n");
}

TEST(HostFramework, TranslateFallsBackToEnglish)
{
    EXPECT_EQ(translate("KivExpression_err", "Value %1", "id=1"), "Value %1");
    EXPECT_FALSE(installTranslator("NoSuchTranslationFile"));
}

TEST(HostFramework, DirectoriesAreNeverEmpty)
{
    EXPECT_FALSE(KivInit::getSoftwareDirectory(0).isEmpty());
    EXPECT_FALSE(KivInit::getConfigDirectory(0).isEmpty());
    KivInit::setConfigDirectory("/tmp/kiv-test/");
    EXPECT_EQ(KivInit::getConfigDirectory(0), "/tmp/kiv-test");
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

TEST(HostFramework, RecursiveMutex)
{
    Mutex mutex(Mutex::Recursive);
    AutoMutex outer(mutex);
    AutoMutex inner(mutex);
    SUCCEED();
}

TEST(HostIdentifiers, StagesAndIndices)
{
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
    auto notification = boost::shared_ptr<NotificationObject>(new NotificationObject);
    {
        KivTest::TestObject object;
        object.addNotificationObject(notification);
        EXPECT_EQ(notification->getAnyReferencedObject(), &object);
        for (int i = 0; i < 100; ++i)
            object.addNotificationObject(boost::shared_ptr<NotificationObject>(new NotificationObject));
        EXPECT_EQ(object.getNotificationCount(), 1u);  // dropped copies do not pile up
    }
    EXPECT_EQ(notification->getAnyReferencedObject(), nullptr);
}

TEST(HostObjects, TokenInterfaceBaseSearchesTheTokenList)
{
    KivTest::TestObject object;
    object.tokens.set("a", Value(1.0, uLength));
    TokenInfo info;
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
    Reference const two = KivTest::referenceTo({&a, &b}).value<Reference>();
    EXPECT_EQ(one.getTokenValue("x", IndexIdentifier::NO_INDEX, StageIdentifier::NO_STAGE), Value(1.0));
    EXPECT_EQ(two.getTokenValue("x", IndexIdentifier::NO_INDEX, StageIdentifier::NO_STAGE), Value::UNKNOWN);
    EXPECT_EQ(Reference().getTokenValue("x", IndexIdentifier::NO_INDEX, StageIdentifier::NO_STAGE), Value::UNKNOWN);
}

TEST(HostIcons, ScalableIconRendersAndRoundTrips)
{
    QImage picture(4, 2, QImage::Format_ARGB32);
    picture.fill(qRgba(10, 20, 30, 255));
    Zicon::ScalableIcon const icon(picture, QSize(8, 4));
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
    EXPECT_TRUE(Value::fromPayload(icon).hash(&hash));
    EXPECT_EQ(hash, icon.getHash());
}
