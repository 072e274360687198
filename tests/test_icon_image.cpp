// Icon and image values: equality, cropping, stored blocks old and new, damaged data,
// the icon-to-image conversion and the registrations with the host.
#include "ExceptionText.h"
#include "StoredBytes.h"
#include "TestTranslator.h"

#include <exp_functions.h>
#include <exp_icon.h>
#include <exp_image.h>

#include <KivIO.h>
#include <KivObject.h>

#include <QBuffer>
#include <QDataStream>
#include <climits>
#include <gtest/gtest.h>

using Kiv::Value;
using Kiv::Expression::Icon;
using Kiv::Expression::Image;

namespace {

// Checks the icon and image value types by comparing blocks laid out by hand with what the types
// themselves save and load. The environment installs the marking translator and initializes both
// types before the first test, so that error texts can be matched exactly and the host
// registrations exist. Small builders supply one fixed icon and one fixed image with known hashes,
// and block builders write the stored layouts field by field for a chosen version. Tests of
// refused data load into a filled sample, so that the fields a failed load has touched can be told
// from those it left alone.
class IconImageEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // A failed assertion leaves SetUp at once, so neither type gets initialized. The two
        // version errors share one text and differ in context and id, which is how a test tells
        // the icon's error from the image's.
        ASSERT_TRUE(KivTest::installMarkingTranslator({
            {"Expression_Icon_err", "Invalid block version.", "id=23046"},
            {"Expression_Image_err", "Invalid block version.", "id=23230"},
            {"Expression_Image_err", "The stored image size is invalid.", "id=90201#draft"},
        }));
        Icon::initialize();
        Image::initialize();
    }
};
::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new IconImageEnvironment);

QImage transparent(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    // A QImage built from a size has uninitialised pixels; the fill is what makes every alpha
    // zero.
    image.fill(Qt::transparent);
    return image;
}

// Every pixel different, some half transparent.
QImage pattern(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    // Red and green carry the position: pixel (7, 5) gets red 140, green 150 and alpha 128,
    // because its x is odd. qRgba keeps eight bits per channel, so red would wrap from x = 13 and
    // green from y = 9.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgba(x * 20, y * 30, 200, x % 2 ? 128 : 255));
    return image;
}

Icon flagIcon()
{
    // The picture is 8 x 6 but the default size is 16 x 12. They differ so that a test can tell
    // which of the two a conversion has used.
    Icon icon(Kiv::Zicon::ScalableIcon(pattern(8, 6), QSize(16, 12)), "hash-flag");
    icon.setDescription("A flag");
    return icon;
}

// Each call builds an equal value afresh, so tests can load into one picture() and compare the
// outcome with another.
Image picture()
{
    Image image(pattern(5, 4), "hash-picture");
    image.setDescription("A picture");
    return image;
}

using KivTest::load;
using KivTest::QuietMessages;
using KivTest::samePixels;
using KivTest::stored;

// Gives the bytes QDataStream writes for an image: a 32-bit marker, zero for a null image and one
// otherwise, then PNG data if there is a picture. The image block wraps exactly these bytes behind
// a byte count.
QByteArray qtSerialised(QImage const& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QDataStream stream(&buffer);
    stream << image;
    return bytes;
}

// An image block as a writer of the given version lays it out.
QByteArray imageBlock(unsigned version, QByteArray const& picture, QString const& hash,
                      QString const& description = QString())
{
    QByteArray bytes;
    Kiv::IO::OutStream out(&bytes);
    // The block's size is announced before its fields, so this sum has to match the writes below:
    // 4 bytes for the count, the picture, the hash and, from version 2 on, the description.
    unsigned const size =
        4 + picture.size() + Kiv::IO::Stream::sizeOf(hash) + (version >= 2 ? Kiv::IO::Stream::sizeOf(description) : 0);
    out.beginBlock(size, version);
    out.writeInt(picture.size());
    out.writeData(picture.constData(), picture.size());
    out.writeString(hash);
    // Version 3 gets the version 2 layout, so a reader that refuses it can only be reacting to the
    // version number.
    if (version >= 2)
        out.writeString(description);
    out.endBlock();
    return bytes;
}

QByteArray iconBlock(unsigned version, Kiv::Zicon::ScalableIcon const& icon, QString const& hash,
                     QString const& description = QString())
{
    QByteArray bytes;
    Kiv::IO::OutStream out(&bytes);
    // The scalable icon goes in front of the block and not inside it; the block itself holds only
    // hash and description. A reader therefore meets the pictures before it sees this version
    // number.
    icon.save(&out);
    out.beginBlock(Kiv::IO::Stream::sizeOf(hash) + (version >= 2 ? Kiv::IO::Stream::sizeOf(description) : 0), version);
    out.writeString(hash);
    if (version >= 2)
        out.writeString(description);
    out.endBlock();
    return bytes;
}

// Loads into the caller's value and not into a temporary, so that the caller can inspect
// afterwards what the failed load left in it.
template <typename T>
QString streamError(QByteArray const& bytes, T* value)
{
    return KivTest::exceptionText<Kiv::IO::StreamException>([&] { load(bytes, value); });
}

// ---- Fields and equality ----------------------------------------------------------

TEST(IconImage, EqualityComparesTheHashOnly)
{
    Image const image = picture();
    EXPECT_EQ(Image(image), image);
    // Size and pixels differ here, yet the values are equal because the hash is the same. Tests
    // that care about pixels must compare them separately.
    EXPECT_EQ(Image(transparent(3, 3), "hash-picture"), image);
    EXPECT_NE(Image(pattern(5, 4), "other"), image);
    EXPECT_FALSE(Image().isValid());
    EXPECT_TRUE(image.isValid());

    Icon const icon = flagIcon();
    EXPECT_EQ(Icon(Kiv::Zicon::ScalableIcon(), "hash-flag"), icon);
    // This constructor takes the pictures of an existing icon under a new hash. It does not take
    // over the description, as the last check of this test shows.
    EXPECT_NE(Icon(icon, "other"), icon);
    EXPECT_EQ(Icon(icon).getDescription(), "A flag");
    EXPECT_EQ(icon.getHash(), "hash-flag");
    EXPECT_EQ(Icon(icon, "h").getDescription(), QString());
}

// ---- Cropping -----------------------------------------------------------------------

TEST(ImageCrop, CutsToTheVisiblePixels)
{
    struct Case {
        char const* name;
        QImage image;
        std::vector<QPoint> visible;
        QRect expected; // in the source image
    };
    QImage rgb(6, 5, QImage::Format_RGB32);
    rgb.fill(Qt::black);
    // The expected rectangle spans the outermost visible pixels, both ends included: (2, 8) and
    // (5, 1) give left 2, top 1, width 5 - 2 + 1 = 4 and height 8 - 1 + 1 = 8. With nothing
    // visible the result is one pixel at the origin, not an empty image, and without an alpha
    // channel nothing is cut.
    Case const cases[] = {
        {"one pixel", transparent(10, 10), {{3, 7}}, QRect(3, 7, 1, 1)},
        {"two corners", transparent(10, 10), {{2, 8}, {5, 1}}, QRect(2, 1, 4, 8)},
        {"edges", transparent(4, 3), {{0, 2}, {3, 0}}, QRect(0, 0, 4, 3)},
        {"nothing visible", transparent(10, 10), {}, QRect(0, 0, 1, 1)},
        {"no alpha channel", rgb, {}, QRect(0, 0, 6, 5)},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        QImage source = c.image;
        // Alpha 1 is the smallest value above zero, so the test fails if cropping ignores faint
        // pixels. The colour depends on the position, which exposes a cut of the right size at the
        // wrong place.
        for (QPoint const& p : c.visible)
            source.setPixel(p, qRgba(10 * p.x(), 10 * p.y(), 99, 1));
        Image const image(source, "h");
        QImage const& cropped = image.getCroppedImage();
        EXPECT_EQ(cropped.size(), c.expected.size());
        EXPECT_TRUE(samePixels(cropped, source.copy(c.expected)));
        // The same address on the second call shows that the cropped image is kept and handed out
        // by reference.
        EXPECT_EQ(&image.getCroppedImage(), &cropped);
    }
}

TEST(ImageCrop, CacheIsKeptByCopiesAndEmptiedByLoading)
{
    QImage source = transparent(8, 8);
    source.setPixel(4, 4, qRgba(1, 2, 3, 255));
    Image image(source, "h");
    // This call fills the cache before the copy is made; without it the copy would have no cached
    // image to take along.
    ASSERT_EQ(image.getCroppedImage().size(), QSize(1, 1));
    Image const copy = image;
    EXPECT_EQ(copy.getCroppedImage().size(), QSize(1, 1));

    // The pattern has no fully transparent pixel, so its crop is the whole 3 x 2 picture. A cache
    // that survived loading would still answer 1 x 1.
    load(stored(Image(pattern(3, 2), "g")), &image);
    EXPECT_EQ(image.getCroppedImage().size(), QSize(3, 2));
    // A null image crops to a null image, unlike a transparent one, which gives a single pixel.
    EXPECT_TRUE(Image().getCroppedImage().isNull());
}

// ---- Image blocks ---------------------------------------------------------------------

TEST(ImageBlock, RoundTripsPixelsHashAndDescription)
{
    Image loaded;
    load(stored(picture()), &loaded);
    EXPECT_TRUE(samePixels(loaded.getImage(), picture().getImage()));
    EXPECT_EQ(loaded.getHash(), "hash-picture");
    EXPECT_EQ(loaded.getDescription(), "A picture");
    // Comparing the saved bytes with the hand-made block pins the written version to 2 and fixes
    // the order of the fields, which a round trip alone would not do.
    EXPECT_EQ(stored(picture()), imageBlock(2, qtSerialised(picture().getImage()), "hash-picture", "A picture"));
}

TEST(ImageBlock, NullImageStoresTheNullMarker)
{
    Image empty(QImage(), "hash-empty");
    empty.setDescription("nothing");
    QByteArray const bytes = stored(empty);
    // Four zero bytes are the whole picture part for a null image, so the byte count in the block
    // is 4 and not 0.
    EXPECT_EQ(bytes, imageBlock(2, QByteArray(4, '\0'), "hash-empty", "nothing"));
    Image loaded = picture();
    load(bytes, &loaded);
    EXPECT_TRUE(loaded.getImage().isNull());
    EXPECT_EQ(loaded.getHash(), "hash-empty");
    EXPECT_EQ(loaded.getDescription(), "nothing");
}

TEST(ImageBlock, VersionOneHasNoDescription)
{
    // The value starts with a description, so the test fails if a version 1 block, which has none,
    // leaves the old one standing.
    Image loaded = picture();
    load(imageBlock(1, qtSerialised(pattern(2, 2)), "old"), &loaded);
    EXPECT_TRUE(samePixels(loaded.getImage(), pattern(2, 2)));
    EXPECT_EQ(loaded.getHash(), "old");
    EXPECT_EQ(loaded.getDescription(), "");
}

TEST(ImageBlock, NewerVersionIsRejectedBeforeAnyField)
{
    Image loaded = picture();
    EXPECT_EQ(streamError(imageBlock(3, qtSerialised(pattern(2, 2)), "new", "d"), &loaded),
              KivTest::marked("Invalid block version.", "id=23230"));
    // The version is checked before any field is assigned, so the old hash, description and pixels
    // all survive.
    EXPECT_EQ(loaded.getHash(), "hash-picture");
    EXPECT_EQ(loaded.getDescription(), "A picture");
    EXPECT_TRUE(samePixels(loaded.getImage(), picture().getImage()));
}

TEST(ImageBlock, ByteCountOutsideTheBlockIsRejected)
{
    QString const hash = "h";
    // After the count only the hash is left in the block, so sizeOf(hash) + 1 is the smallest
    // count that reaches past its end. INT_MAX would overflow an int if a position were added to
    // it before the comparison.
    for (int count : {-1, INT_MIN, int(Kiv::IO::Stream::sizeOf(hash)) + 1, INT_MAX}) {
        QByteArray bytes;
        Kiv::IO::OutStream out(&bytes);
        out.beginBlock(4 + Kiv::IO::Stream::sizeOf(hash), 1);
        out.writeInt(count);
        out.writeString(hash);
        out.endBlock();
        Image loaded = picture();
        EXPECT_EQ(streamError(bytes, &loaded), KivTest::marked("The stored image size is invalid.", "id=90201#draft"))
            << count;
        EXPECT_EQ(loaded.getHash(), "hash-picture");
    }
}

TEST(ImageBlock, BytesWithoutAPictureGiveANullImage)
{
    // The three inputs are no bytes at all, a marker announcing a picture followed by text, and
    // fewer bytes than a marker needs. The explicit length 13 is required because the literal
    // starts with zero bytes, which would otherwise end it.
    for (QByteArray const& garbage : {QByteArray(), QByteArray("\0\0\0\1not a png", 13), QByteArray("\7\7\7")}) {
        Image loaded = picture();
        load(imageBlock(2, garbage, "h", "d"), &loaded);
        EXPECT_TRUE(loaded.getImage().isNull());
        // The byte count tells the reader where the picture part ends, so hash and description can
        // be read even when the picture cannot.
        EXPECT_EQ(loaded.getHash(), "h");
        EXPECT_EQ(loaded.getDescription(), "d");
    }
}

// A picture whose header claims more pixels than the bounds is refused before it is
// decoded, and the image keeps its fields.
TEST(ImageBlock, PicturesAboveTheBoundsAreRefused)
{
    QByteArray const marker("\0\0\0\1", 4);
    // The sizes press on different limits: 16385 x 1 has few pixels but a long side, while 8001 x
    // 8000 has shorter sides but 64,008,000 pixels.
    for (QSize const size : {QSize(20000, 20000), QSize(16385, 1), QSize(8001, 8000)}) {
        QByteArray const png = KivTest::pngClaiming(quint32(size.width()), quint32(size.height()));
        Image loaded = picture();
        EXPECT_THROW(load(imageBlock(2, marker + png, "h", "d"), &loaded), Kiv::IO::StreamException) << size.width();
        EXPECT_EQ(loaded.getHash(), "hash-picture");
        EXPECT_TRUE(samePixels(loaded.getImage(), picture().getImage()));
    }
    // A side of exactly the maximum must still load. The pixels are left unset, which is harmless
    // as only the size is compared.
    QImage const wide(Kiv::Zicon::MAXIMUM_PICTURE_SIDE, 1, QImage::Format_ARGB32);
    Image loaded;
    load(stored(Image(wide, "wide")), &loaded);
    EXPECT_EQ(loaded.getImage().size(), wide.size());
}

// A GIF whose header tells a small frame but whose screen is 2330 x 64255 pixels: Qt's
// serialisation holds PNG only, so it is not decoded at all.
TEST(ImageBlock, OnlyPngPicturesAreDecoded)
{
    QByteArray const gif = QByteArray::fromBase64(
        "R0lGODlhGgn/+gANSSxEUgAAAAEAAAABCAIAAACQd1PeAAAjCXBIWXMAAA9hAAAPYQGoP6dpAElEAAwAQVRBmWNgYDgBcm/MAADJAOzsAAAAAElFTkSuQmCC");
    Image loaded = picture();
    // The marker of one announces a picture, so the reader does get to look at the bytes. The
    // outcome is a null image with the later fields read, not an exception.
    load(imageBlock(2, QByteArray("\0\0\0\1", 4) + gif, "h", "d"), &loaded);
    EXPECT_TRUE(loaded.getImage().isNull());
    EXPECT_EQ(loaded.getHash(), "h");
}

TEST(IconBlock, PicturesAndDefaultSizesAboveTheBoundsAreRefused)
{
    // A scalable icon of the given default size and PNG bytes, then the icon's own block.
    auto const iconBytes = [](unsigned side, QByteArray const& png) {
        QByteArray bytes = KivTest::scalableIconBlock(side, side, png);
        Kiv::IO::OutStream out(&bytes);
        out.beginBlock(Kiv::IO::Stream::sizeOf("h"), 2);
        out.writeString("h");
        out.endBlock();
        return bytes;
    };
    // The first icon has a modest default size but a PNG header claiming too much; the second has
    // no picture bytes and an excessive default size. Each limit is thus tested alone.
    for (QByteArray const& bytes : {iconBytes(16, KivTest::pngClaiming(20000, 20000)), iconBytes(12000, QByteArray())}) {
        Icon loaded = flagIcon();
        EXPECT_TRUE(streamError(bytes, &loaded).contains("too large"));
        // The refusal comes while the scalable icon is being read, and neither that part nor the
        // hash has changed by then.
        EXPECT_EQ(loaded.getHash(), "hash-flag");
        EXPECT_EQ(loaded.getDefaultSize(), QSize(16, 12));
    }
}

// ---- Icon blocks ----------------------------------------------------------------------

TEST(IconBlock, RoundTripsTheScalableIconHashAndDescription)
{
    Icon const icon = flagIcon();
    Icon loaded;
    load(stored(icon), &loaded);
    // The casts select the comparison of the scalable icons. Icon's own equality looks at the hash
    // only and would not notice a lost picture.
    EXPECT_EQ(static_cast<Kiv::Zicon::ScalableIcon const&>(loaded), static_cast<Kiv::Zicon::ScalableIcon const&>(icon));
    EXPECT_EQ(loaded.getHash(), "hash-flag");
    EXPECT_EQ(loaded.getDescription(), "A flag");
    EXPECT_EQ(stored(icon), iconBlock(2, icon, "hash-flag", "A flag"));
}

TEST(IconBlock, VersionOneHasNoDescription)
{
    Icon loaded = flagIcon();
    load(iconBlock(1, Kiv::Zicon::ScalableIcon(pattern(2, 3)), "old"), &loaded);
    // An icon built without a default size takes that of its picture, here 2 x 3.
    EXPECT_EQ(loaded.getDefaultSize(), QSize(2, 3));
    EXPECT_EQ(loaded.getHash(), "old");
    EXPECT_EQ(loaded.getDescription(), "");
}

TEST(IconBlock, NewerVersionIsRejectedAfterTheScalableIcon)
{
    Icon loaded = flagIcon();
    EXPECT_EQ(streamError(iconBlock(3, Kiv::Zicon::ScalableIcon(pattern(2, 3)), "new", "d"), &loaded),
              KivTest::marked("Invalid block version.", "id=23046"));
    // Unlike an image, an icon is partly replaced when its version is refused: the scalable icon
    // in front of the block has already been loaded, while hash and description keep their old
    // values.
    EXPECT_EQ(loaded.getDefaultSize(), QSize(2, 3));
    EXPECT_EQ(loaded.getHash(), "hash-flag");
    EXPECT_EQ(loaded.getDescription(), "A flag");
}

// ---- Damaged data -----------------------------------------------------------------------

template <typename T>
void expectDamageIsReported(QByteArray const& bytes)
{
    QuietMessages const quiet;
    // The full length is left out because it is the intact block; length 0 is included, so empty
    // input must throw as well.
    for (int length = 0; length < bytes.size(); ++length) {
        T loaded;
        EXPECT_THROW(load(bytes.left(length), &loaded), Kiv::IO::StreamException) << "truncated to " << length;
    }
    // Any byte overwritten: either it still reads, or it is a StreamException.
    for (int position = 0; position < bytes.size(); ++position) {
        QByteArray damaged = bytes;
        // The complement changes all eight bits, so the byte is certain to differ: 0x02 becomes
        // 0xFD. The operator yields an int, hence the cast.
        damaged[position] = char(~damaged[position]);
        T loaded;
        try {
            // An exception of another type is not caught here and fails the test. Each position
            // starts from a fresh value, so one damaged load cannot influence the next.
            load(damaged, &loaded);
        } catch (Kiv::IO::StreamException const&) {
        }
    }
}

TEST(IconImageBlock, TruncatedOrCorruptedBlocksRaiseStreamException)
{
    {
        SCOPED_TRACE("image");
        expectDamageIsReported<Image>(stored(picture()));
    }
    {
        SCOPED_TRACE("icon");
        expectDamageIsReported<Icon>(stored(flagIcon()));
    }
}

// ---- Conversion and hooks -------------------------------------------------------------------

TEST(ImageCreateFrom, RendersAnIconAtItsDefaultSize)
{
    Kiv::Trait target;
    ASSERT_TRUE(Image::createFrom(Kiv::StageIdentifier::NO_STAGE, Value::fromPayload(flagIcon()), &target));
    ASSERT_EQ(target.userType(), qMetaTypeId<Image>());
    Image const image = target.value<Image>();
    // The size is the icon's default size, not the 8 x 6 of the picture it was built from.
    EXPECT_EQ(image.getImage().size(), QSize(16, 12));
    EXPECT_EQ(image.getHash(), "hash-flag");
    EXPECT_EQ(image.getDescription(), "A flag");

    // The same conversion asked for through Value works only if the host knows of it, so this
    // covers the registration as well as the function.
    Value converted;
    ASSERT_TRUE(Value::fromPayload(flagIcon()).convertTo(qMetaTypeId<Image>(), &converted));
    EXPECT_EQ(converted.value<Image>().getImage().size(), QSize(16, 12));
}

TEST(ImageCreateFrom, OtherSourcesLeaveTheTargetAlone)
{
    Kiv::Trait const before = QVariant::fromValue(picture());
    // An icon without pictures, a text and a number are all declined, and a target that already
    // holds an image must come back unchanged.
    for (Value const& source : {Value::fromPayload(Icon()), Value("text"), Value(3.0)}) {
        Kiv::Trait target = before;
        EXPECT_FALSE(Image::createFrom(Kiv::StageIdentifier::NO_STAGE, source, &target));
        EXPECT_EQ(target.value<Image>().getHash(), "hash-picture");
    }
    Kiv::Trait target;
    ASSERT_TRUE(Image::createFrom(Kiv::StageIdentifier::NO_STAGE, Value::fromPayload(picture()), &target));
    EXPECT_EQ(target.value<Image>().getDescription(), "A picture");

    // The conversion runs in one direction only: an image does not become an icon.
    Kiv::Trait iconTarget = QVariant::fromValue(flagIcon());
    EXPECT_FALSE(Icon::createFrom(Kiv::StageIdentifier::NO_STAGE, Value::fromPayload(picture()), &iconTarget));
    EXPECT_EQ(iconTarget.value<Icon>().getHash(), "hash-flag");
}

TEST(IconImageHooks, RegisteredUnderTheirTraitNames)
{
    int const iconId = qMetaTypeId<Icon>();
    int const imageId = qMetaTypeId<Image>();
    EXPECT_EQ(Value::fromPayload(picture()).getType(), QMetaType::type("Kiv::Expression::Image"));
    EXPECT_EQ(QMetaType::type("Kiv::Expression::Icon"), iconId);
    // The host's trait names differ from Qt's type names. "Kiv::Expression::Icon" means Icon to
    // QMetaType but Image to Trait, so a name must be looked up in the registry it came from.
    EXPECT_EQ(Kiv::Trait::getTraitName(iconId), "Kiv::Expression::ScaledIcon");
    EXPECT_EQ(Kiv::Trait::getTraitName(imageId), "Kiv::Expression::Icon");
    EXPECT_EQ(Kiv::Trait::getTraitType("Kiv::Expression::ScaledIcon"), iconId);
    EXPECT_EQ(Kiv::Trait::getTraitType("Kiv::Expression::Icon"), imageId);
    EXPECT_EQ(Kiv::TokenRegistry::getTraitType(iconId), 9);
    EXPECT_EQ(Kiv::TokenRegistry::getTraitType(imageId), 0);
    EXPECT_TRUE(Kiv::Expression::isFormatLessType(iconId));
    EXPECT_TRUE(Kiv::Expression::isFormatLessType(imageId));
}

TEST(IconImageHooks, TextHashAndEqualityThroughValues)
{
    for (Value const& value : {Value::fromPayload(flagIcon()), Value::fromPayload(picture())}) {
        SCOPED_TRACE(value.getScriptName().toStdString());
        Value text;
        ASSERT_TRUE(value.convertTo(QMetaType::QString, &text));
        EXPECT_EQ(text.userType(), int(QMetaType::QString));
        // The 7 is there to show that a failed conversion does not write to its target.
        Value untouched(7);
        EXPECT_FALSE(value.convertTo(QMetaType::Int, &untouched));
        EXPECT_EQ(untouched, Value(7));
        QString hash;
        ASSERT_TRUE(value.hash(&hash));
        EXPECT_TRUE(hash.startsWith("hash-"));
    }
    EXPECT_EQ(Value::fromPayload(flagIcon()).toString(), "A flag");
    EXPECT_EQ(Value::fromPayload(picture()).toString(), "A picture");
    // Equality between values follows the hash as well: a 1 x 1 transparent image equals the 5 x 4
    // sample.
    EXPECT_EQ(Value::fromPayload(picture()), Value::fromPayload(Image(transparent(1, 1), "hash-picture")));
    EXPECT_NE(Value::fromPayload(picture()), Value::fromPayload(Image(pattern(5, 4), "other")));
    EXPECT_NE(Value::fromPayload(flagIcon()), Value::fromPayload(Icon(flagIcon(), "other")));
}

TEST(IconImageHooks, WholeValuesRoundTripThroughTheTraitNames)
{
    for (Value const& value : {Value::fromPayload(flagIcon()), Value::fromPayload(picture())}) {
        QByteArray bytes;
        Kiv::IO::OutStream out(&bytes);
        value.save(&out);
        Kiv::IO::InStream in(bytes);
        Value back;
        back.load(&in);
        // The type is checked by itself because the two registries use one name for different
        // types; resolving a stored name in the wrong one would turn an image into an icon.
        EXPECT_EQ(back.getType(), value.getType());
        EXPECT_EQ(back.toString(), value.toString());
        EXPECT_EQ(back, value);
    }
}

} // namespace
