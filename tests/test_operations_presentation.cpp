// Translations, abbreviations, keyword descriptions, colours, icons and the regular-
// expression comparison, with their messages.
#include "OperationTesting.h"
#include "TestObjects.h"

#include <exp_execution_cache.h>
#include <exp_icon.h>
#include <exp_image.h>
#include <exp_operations_presentation.h>
#include <exp_token_source.h>
#include <exp_value_rules.h>

#include <KivColor.h>
#include <KivZicon.h>

#include <QPixmap>

using namespace Kiv::Expression;
using namespace KivTest;

namespace {

// A host value that offers what its fields say: a picture as a scalable icon, an
// image or a pixmap, a hash, a text form, a translation and an abbreviation.
struct Picture {
    // The kind decides which of the three picture conversions in convertPicture succeeds. With
    // NONE they fail, so such a value can still have a text, a translation and an abbreviation but
    // yields no icon or image.
    enum Kind_t { NONE, SCALABLE_ICON, IMAGE, PIXMAP };
    Kind_t kind = NONE;
    QString hash;
    QString text;
};

} // namespace

// The macro specialises a Qt template and has to stand at global scope, so the anonymous namespace
// is closed before it and opened again after it. Without it value<Picture>() and
// qRegisterMetaType<Picture>() would not compile.
Q_DECLARE_METATYPE(Picture)

namespace {

// Each call paints a new image of one uniform colour, so a test can compare with a second call's
// result, or with a single pixel, instead of keeping the original.
QImage redSquare()
{
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    return image;
}

// Writes the result and returns true, or returns false and leaves the output untouched. A picture
// answers for the one target type its kind names, plus QString if it has a text.
bool convertPicture(Value const& value, int targetType, Value* out)
{
    Picture const picture = value.value<Picture>();
    // An empty text counts as having no text form. This lets plainPicture() stand for a value that
    // cannot be read as a string, as the "A text string is expected." cases need.
    if (targetType == QMetaType::QString && !picture.text.isEmpty())
        *out = Value(picture.text);
    else if (targetType == qMetaTypeId<Kiv::Zicon::ScalableIcon>() && picture.kind == Picture::SCALABLE_ICON)
        *out = Value::fromPayload(Kiv::Zicon::ScalableIcon(redSquare()));
    else if (targetType == QMetaType::QImage && picture.kind == Picture::IMAGE)
        *out = Value(QVariant(redSquare()));
    else if (targetType == QMetaType::QPixmap && picture.kind == Picture::PIXMAP)
        *out = Value(QVariant(QPixmap::fromImage(redSquare())));
    else
        return false;
    return true;
}

// Shared by the hash, translation and abbreviation callbacks: an empty field means the value does
// not offer that property. The prefix shows which callback answered, so "hello" becomes
// "translated hello" or "abbr hello".
bool answerIfSet(QString const& field, QString const& prefix, QString* out)
{
    if (field.isEmpty())
        return false;
    *out = prefix + field;
    return true;
}

Value picture(Picture::Kind_t kind, QString const& hash, QString const& text = QString())
{
    // The lambda runs on the first call to picture() and registers the type with its callbacks.
    // Tests therefore need no set-up step or fixed order, and a later call does not register
    // again.
    static int const id = [] {
        int const type = qRegisterMetaType<Picture>("Picture");
        Value::registerConvertTo(type, convertPicture);
        Value::registerHash(type, [](Value const& v, QString* out) { return answerIfSet(v.value<Picture>().hash, "", out); });
        Value::registerTranslate(
            type, [](Value const& v, QString* out) { return answerIfSet(v.value<Picture>().text, "translated ", out); });
        Value::registerAbbreviate(
            type, [](Value const& v, QString* out) { return answerIfSet(v.value<Picture>().text, "abbr ", out); });
        // There is no attribute reader, just names with descriptions. "x" stands twice, first
        // without a description, so a lookup that stops at the first match would come back empty.
        // "X" next to "x" shows whether names are compared with their case.
        Value::registerAttributes(type, nullptr,
                                  {{"x", ""}, {"x", "The x coordinate"}, {"y", "The y coordinate"}, {"X", "Upper"}});
        return type;
    }();
    (void)id;
    return Value::fromPayload(Picture{kind, hash, text});
}

// Neither a colour, nor a text, nor anything an icon is made of.
Value plainPicture()
{
    // Kind, hash and text are all unset, so convertPicture and answerIfSet refuse whatever they
    // are asked for.
    return picture(Picture::NONE, QString());
}

} // namespace

TEST(Presentation, TranslateAndAbbreviate)
{
    auto const tr = make<OperationTranslate>();
    auto const abbr = make<OperationAbbreviation>();
    Outcome const noTranslation = domainError("A translateable value is expected.", "id=1156");
    Outcome const noAbbreviation = domainError("A value with abbreviation is expected.", "id=35838");
    // The two operations treat invalid input differently: translation hands UNKNOWN on as its
    // result, while abbreviation answers INVALID with its own domain error.
    runCases({
        {"translation", tr, {picture(Picture::NONE, "", "hello")}, Outcome::of(Value("translated hello"))},
        {"no translation", tr, {Value("hello")}, noTranslation},
        {"invalid passes tr", tr, {Value::UNKNOWN}, Outcome::of(Value::UNKNOWN)},
        {"abbreviation", abbr, {picture(Picture::NONE, "", "hello")}, Outcome::of(Value("abbr hello"))},
        {"no abbreviation", abbr, {Value(1.0)}, noAbbreviation},
        {"invalid reaches abbr", abbr, {Value::INVALID}, noAbbreviation},
    });
}

TEST(Presentation, DescriptionOfKeywordsAndAttributes)
{
    // Has to run before the messages are compared, because the translator marks them with their
    // context and id, the form that err() builds for the expected texts.
    installIdTranslator();
    TestObject object;
    object.tokens.set("tok", Value(1.0));
    // "pos" gets a declared type but no value, so its attribute descriptions must come from the
    // type. Calling plainPicture() here also makes sure that the Picture type and its descriptions
    // are registered before the id is used.
    object.tokens.setInfo(Kiv::TokenInfo(0, Kiv::TokenInfo::TYPE_ATTRIBUTES, "pos", "Position",
                                         plainPicture().userType()));
    TokenSource const source(&object);
    ExecutionCache cache(&source, stage(1), IndexIdentifier::NO_INDEX);
    auto const description = make<OperationDescription>();
    // Builds the expected error with the keyword as the user wrote it. The cases below rely on
    // that: " nope " is looked up trimmed but shown with its blanks.
    auto const notFound = [](char const* shown) {
        return Outcome::domainError(
            err("Cannot find a description for keyword \"%1\".", "id=1157").arg(QString::fromUtf8(shown)));
    };
    // Outer blanks are dropped for the lookup, but a blank after the dot belongs to the attribute
    // name, so "pos. x" fails where "pos.x" succeeds. For "pos.x" the first "x" entry is empty and
    // skipped, and the second gives "The x coordinate".
    runCases(
        {
            {"token", description, {Value("tok")}, Outcome::of(Value("Token tok"))},
            {"trimmed", description, {Value("  tok ")}, Outcome::of(Value("Token tok"))},
            {"attribute: first non-empty of that name", description, {Value("pos.x")},
             Outcome::of(Value("The x coordinate"))},
            {"attribute in parentheses", description, {Value("( pos ).y")}, Outcome::of(Value("The y coordinate"))},
            {"attribute names exact", description, {Value("pos.X")}, Outcome::of(Value("Upper"))},
            {"unknown attribute", description, {Value("pos.z")}, notFound("pos.z")},
            {"attribute of a plain token", description, {Value("tok.x")}, notFound("tok.x")},
            {"attribute not trimmed", description, {Value("pos. x")}, notFound("pos. x")},
            {"leading dot is part of the keyword", description, {Value(".tok")}, notFound(".tok")},
            {"unknown keyword shown untrimmed", description, {Value(" nope ")}, notFound(" nope ")},
            {"number as keyword", description, {Value(5.0)}, notFound("5")},
            {"invalid passes", description, {Value::UNKNOWN}, Outcome::of(Value::UNKNOWN)},
            {"no text", description, {plainPicture()},
             Outcome::exception(err("A text string is expected.", "id=1133"))},
        },
        &cache);

    // A cache may have no token source. The keyword then counts as not found, with the same
    // message as for an unknown one.
    ExecutionCache withoutSource(nullptr, stage(1), IndexIdentifier::NO_INDEX);
    runCases({{"no token source", description, {Value("tok")}, notFound("tok")}}, &withoutSource);
}

TEST(Presentation, Color)
{
    auto const color = make<OperationColor>();
    // Alpha defaults to 255, which is what a colour text without a usable fourth field must give.
    // The casts narrow the int arguments to the byte type explicitly.
    auto const rgba = [](int r, int g, int b, int a = 255) {
        return Outcome::of(Value::fromPayload(Kiv::Color(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                                         static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(a))));
    };
    Outcome const invalidText = Outcome::exception(err("The color string is invalid.", "id=1158"));
    // After the hash sign, pairs of hex digits are read: FF, 80, 00 and 40 give 255, 128, 0 and
    // 64. The first three pairs must be plain digits, or the whole text is invalid. A broken
    // fourth pair such as "G0" or "+f" is merely ignored and alpha stays 255.
    runCases({
        {"rgb", color, {Value("#FF8000")}, rgba(255, 128, 0)},
        {"rgba", color, {Value("#FF800040")}, rgba(255, 128, 0, 64)},
        {"lower case, trimmed", color, {Value(" #ff8000 ")}, rgba(255, 128, 0)},
        {"single trailing character ignored", color, {Value("#FF8000Z")}, rgba(255, 128, 0)},
        {"broken alpha ignored", color, {Value("#FF8000G0")}, rgba(255, 128, 0)},
        {"signed alpha ignored", color, {Value("#FF8000+f")}, rgba(255, 128, 0)},
        {"after the alpha ignored", color, {Value("#01020304zz")}, rgba(1, 2, 3, 4)},
        {"a colour value", color, {Value::fromPayload(Kiv::Color(1, 2, 3, 4))}, rgba(1, 2, 3, 4)},
        {"too short", color, {Value("#FF80")}, invalidText},
        {"a name", color, {Value("red")}, invalidText},
        {"empty", color, {Value("")}, invalidText},
        {"no hash sign", color, {Value("FF8000")}, invalidText},
        {"negative fields", color, {Value("#-1-1-1")}, invalidText},
        {"signed fields", color, {Value("#+f+f+f")}, invalidText},
        {"blanks inside fields", color, {Value("# f f f")}, invalidText},
        {"number as text", color, {Value(5.0)}, invalidText},
        {"invalid passes", color, {Value::INVALID}, Outcome::of(Value::INVALID)},
        {"neither colour nor text", color, {plainPicture()},
         domainError("The value does not contain a color information.", "id=1159")},
    });
}

TEST(Presentation, IconsAndImages)
{
    Icon::initialize();
    Image::initialize();
    auto const icon = make<OperationIcon>();
    Kiv::Zicon::ScalableIcon const scalable(redSquare());
    Icon described(scalable, "h1");
    described.setDescription("an icon");
    // The same Value serves as input and as expected result, to show that an existing icon passes
    // through with its hash and description.
    Value const iconValue = Value::fromPayload(described);
    char const* const noHash = "value does not have a hash";
    // A picture of a usable kind but with an empty hash ends in an error that names the missing
    // hash, with a separate id for each source type. A default-constructed ScalableIcon is not
    // accepted as a picture at all, so it ends with the same message as the plain number 1.0.
    runCases({
        {"icon unchanged", icon, {iconValue}, Outcome::of(iconValue)},
        {"scalable icon without hash", icon, {picture(Picture::SCALABLE_ICON, "")},
         domainError(noHash, "id=23042#draft")},
        {"image without hash", icon, {picture(Picture::IMAGE, "")}, domainError(noHash, "id=23229#draft")},
        {"pixmap without hash", icon, {picture(Picture::PIXMAP, "")}, domainError(noHash, "id=23043#draft")},
        {"invalid scalable icon goes on", icon, {Value::fromPayload(Kiv::Zicon::ScalableIcon())},
         domainError("The value does not contain a color information for the icon.", "id=23044")},
        {"nothing usable", icon, {Value(1.0)},
         domainError("The value does not contain a color information for the icon.", "id=23044")},
        {"invalid passes", icon, {Value::UNKNOWN}, Outcome::of(Value::UNKNOWN)},
    });

    // The icon's description is the text form of the value, not its translation: it is "described"
    // and not "translated described".
    Outcome const fromIcon = run(icon, {picture(Picture::SCALABLE_ICON, "h2", "described")});
    // Stops the test if the type is wrong, since the checks that follow would otherwise examine a
    // meaningless default icon.
    ASSERT_TRUE(isType<Icon>(fromIcon.value)) << fromIcon;
    Icon const made = fromIcon.value.value<Icon>();
    EXPECT_EQ(made.getHash(), "h2");
    EXPECT_EQ(made.getDescription(), "described");
    EXPECT_EQ(made.getPicture(), redSquare());

    // This value is the host's icon itself and not a Picture, so the hash comes from the icon. It
    // offers no text, and the description stays empty instead of causing an error.
    Outcome const fromHostIcon = run(icon, {Value::fromPayload(scalable)});
    ASSERT_TRUE(isType<Icon>(fromHostIcon.value)) << fromHostIcon;
    EXPECT_EQ(fromHostIcon.value.value<Icon>().getHash(), scalable.getHash());
    EXPECT_EQ(fromHostIcon.value.value<Icon>().getDescription(), "");

    // Both raster kinds must end as an Image, whereas a scalable picture ends as an Icon.
    for (Picture::Kind_t kind : {Picture::IMAGE, Picture::PIXMAP}) {
        Outcome const fromImage = run(icon, {picture(kind, "h3", "an image")});
        ASSERT_TRUE(isType<Image>(fromImage.value)) << fromImage;
        Image const image = fromImage.value.value<Image>();
        EXPECT_EQ(image.getHash(), "h3");
        EXPECT_EQ(image.getDescription(), "an image");
        // One pixel is compared instead of the whole image, because a trip through QPixmap can
        // change the image format, and QImage's comparison may then fail although the colours
        // agree.
        EXPECT_EQ(image.getImage().pixel(1, 1), redSquare().pixel(1, 1));
    }
}

TEST(Presentation, CompareRegExp)
{
    auto const match = make<OperationCompareRegExp>();
    // The first operand is the pattern, the second the text. The match must cover the whole text,
    // so "a.c" fails on "xabc". A pattern that does not compile gives false, even against the
    // identical text "(a". If both operands are invalid, the text's value wins: INVALID and
    // UNKNOWN give UNKNOWN.
    runCases({
        {"whole text matches", match, {Value("a.c"), Value("abc")}, Outcome::of(Value(true))},
        {"part of the text is not enough", match, {Value("a.c"), Value("xabc")}, Outcome::of(Value(false))},
        {"case-sensitive", match, {Value("ABC"), Value("abc")}, Outcome::of(Value(false))},
        {"numbers as texts", match, {Value("[0-9]+"), Value(42)}, Outcome::of(Value(true))},
        {"broken pattern matches nothing", match, {Value("(a"), Value("(a")}, Outcome::of(Value(false))},
        {"invalid text before invalid pattern", match, {Value::INVALID, Value::UNKNOWN},
         Outcome::of(Value::UNKNOWN)},
        {"invalid pattern", match, {Value::INVALID, Value("abc")}, Outcome::of(Value::INVALID)},
        {"pattern without text form", match, {plainPicture(), Value("abc")},
         Outcome::exception(err("A text string is expected.", "id=1133"))},
    });
}
