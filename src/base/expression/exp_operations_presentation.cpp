/*
 * Converts popped values into texts, colours, pictures and match results and pushes the outcome.
 * Where several conversions are possible they are tried in a fixed order, and the first that
 * succeeds decides. A value that fits none of them ends as a domain error, and the evaluation
 * continues. A malformed colour text is different: it raises an exception after the operand has
 * been popped, so nothing is pushed. Descriptions depend on the token source behind the context's
 * cache, and newly built pictures on the hash of the original operand.
 */
#include "exp_operations_presentation.h"

#include "exp_errors.h"
#include "exp_execution_cache.h"
#include "exp_icon.h"
#include "exp_image.h"
#include "exp_token_source.h"
#include "exp_value_rules.h"

#include <KivColor.h>
#include <KivObject.h>
#include <KivTranslate.h>
#include <KivZicon.h>

#include <QImage>
#include <QPixmap>
#include <QRegExp>
#include <cstdint>

namespace Kiv {
namespace Expression {

namespace {

// Pushes the text a value hook gives, else reports the domain error.
void pushHookText(ComputeContext& context, bool found, QString const& text, char const* message, char const* id)
{
    // Only the flag decides: an empty text that was found is pushed as a valid result.
    if (found)
        context.pushValue(Kiv::Value(text));
    else
        reportDomainError(context, message, id);
}

// The token source's description of a keyword, or of an attribute of the keyword's
// value type; empty when there is none.
QString findDescription(ExecutionCache const* cache, QString keyword)
{
    QString attribute;
    // The first dot splits, so "a.b.c" asks keyword "a" for attribute "b.c". A dot at position 0
    // does not split, and the whole text is then looked up as a keyword.
    int const dot = keyword.indexOf('.');
    if (dot > 0) {
        attribute = keyword.mid(dot + 1);
        keyword = keyword.left(dot);
        // Brackets are removed only in front of an attribute: "(Foo).Bar" looks up "Foo", but
        // "(Foo)" alone is looked up with its brackets.
        if (keyword.startsWith('(') && keyword.endsWith(')'))
            keyword = keyword.mid(1, keyword.length() - 2).trimmed();
    }
    // A missing cache or source counts as "no description" and is not an error at this point.
    TokenSource const* const source = cache ? cache->getSource() : nullptr;
    Kiv::TokenInfo info;
    if (!source || !source->getTokenInfo(keyword, &info))
        return QString();
    // Also reached for a trailing dot: "Foo." gives the description of "Foo" itself.
    if (attribute.isEmpty())
        return info.getDescription();
    if (info.getType() != Kiv::TokenInfo::TYPE_ATTRIBUTES)
        return QString();
    std::vector<Kiv::AttributeInfo> attributes;
    Kiv::Value::getAttributes(info.getValueType(), &attributes);
    // An entry with the right name but an empty description does not end the search; a later entry
    // of the same name may still answer.
    for (Kiv::AttributeInfo const& candidate : attributes)
        if (candidate.getName() == attribute && !candidate.getDescription().isEmpty())
            return candidate.getDescription();
    return QString();
}

// "#rrggbb" with an optional "aa"; ExpressionException for anything else.
Kiv::Color parseColor(QString const& text)
{
    std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
    // The emptiness test must stay first, since text[0] needs a character. "#ff8000" gives red
    // 255, green 128 and blue 0.
    if (text.isEmpty() || text[0] != QChar('#') || !readHexPair(text, 1, &red) || !readHexPair(text, 3, &green)
        || !readHexPair(text, 5, &blue))
        raiseEvaluationError("The color string is invalid.", "id=1158");
    // The result is ignored because readHexPair() writes only on success, which leaves alpha at
    // 255. "#ff800080" gives alpha 128; "#ff80008" has a single alpha digit and stays opaque.
    readHexPair(text, 7, &alpha);
    return Kiv::Color(red, green, blue, alpha);
}

// An icon or image value (T) of the picture with the operand's hash, described by the
// operand's text where it has one.
template <typename T, typename Content>
void pushPicture(ComputeContext& context, Kiv::Value const& operand, Content const& picture, char const* missingHashId)
{
    QString hash;
    // The hash is read from the operand as it was popped, not from the converted picture. Without
    // a hash no picture value is built.
    if (!operand.hash(&hash)) {
        reportDomainError(context, "value does not have a hash", missingHashId);
        return;
    }
    T value(picture, hash);
    Kiv::Value text;
    // The description is optional: an operand that does not convert to text still gives a picture.
    if (operand.convertTo(QMetaType::QString, &text))
        value.setDescription(text.toString());
    context.pushValue(Kiv::Value::fromPayload(value));
}

} // namespace

bool readHexPair(QString const& text, int position, std::uint8_t* out)
{
    // Both positions must exist: in "#ff" the pair at 1 is complete, while a pair at 3 is refused.
    // On failure *out keeps its old value, which parseColor() relies on for alpha.
    if (position + 1 >= text.length())
        return false;
    int value = 0;
    for (int i = position; i <= position + 1; ++i) {
        ushort const c = text[i].unicode();
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        // The first digit is the high one: "80" gives 8 * 16 + 0 = 128. Two digits reach 255 at
        // most, so the cast below loses nothing.
        value = value * 16 + digit;
    }
    *out = static_cast<std::uint8_t>(value);
    return true;
}

void OperationTranslate::execute(ComputeContext& context) const
{
    Kiv::Value operand;
    if (!popOperand(context, &operand))
        return;
    QString text;
    bool const found = operand.translate(&text);
    pushHookText(context, found, text, "A translateable value is expected.", "id=1156");
}

void OperationAbbreviation::execute(ComputeContext& context) const
{
    // Popped without the validity check of popOperand(), so an invalid operand that has no
    // abbreviation ends as a domain error instead of passing through.
    Kiv::Value const operand = context.popValue();
    QString text;
    bool const found = operand.abbreviate(&text);
    pushHookText(context, found, text, "A value with abbreviation is expected.", "id=35838");
}

void OperationDescription::execute(ComputeContext& context) const
{
    Kiv::Value operand;
    if (!popOperand(context, &operand))
        return;
    QString const description = findDescription(context.getCache(), toText(operand).trimmed());
    // An empty description cannot be told from a missing one, so both lead to the error.
    if (!description.isEmpty()) {
        context.pushValue(Kiv::Value(description));
        return;
    }
    context.reportDomainError(
        Kiv::translate("KivExpression_err", "Cannot find a description for keyword \"%1\".", "id=1157")
            .arg(operand.toString()));
}

void OperationColor::execute(ComputeContext& context) const
{
    Kiv::Value operand;
    if (!popOperand(context, &operand))
        return;
    Kiv::Value converted;
    // Tried before the text conversion, so that a value which is already a colour is not parsed as
    // "#rrggbb".
    if (operand.convertTo(qMetaTypeId<Kiv::Color>(), &converted)) {
        context.pushValue(converted);
        return;
    }
    if (operand.convertTo(QMetaType::QString, &converted)) {
        context.pushValue(Kiv::Value::fromPayload(parseColor(converted.toString().trimmed())));
        return;
    }
    reportDomainError(context, "The value does not contain a color information.", "id=1159");
}

void OperationIcon::execute(ComputeContext& context) const
{
    Kiv::Value operand;
    if (!popOperand(context, &operand))
        return;
    Kiv::Value converted;
    if (operand.convertTo(qMetaTypeId<Icon>(), &converted)) {
        context.pushValue(converted);
        return;
    }
    if (operand.convertTo(qMetaTypeId<Kiv::Zicon::ScalableIcon>(), &converted)) {
        auto const scalableIcon = converted.value<Kiv::Zicon::ScalableIcon>();
        // An invalid scalable icon is not an error yet; control falls through to the image and
        // pixmap attempts.
        if (scalableIcon.isValid()) {
            pushPicture<Icon>(context, operand, scalableIcon, "id=23042#draft");
            return;
        }
    }
    if (operand.convertTo(QMetaType::QImage, &converted)) {
        pushPicture<Image>(context, operand, converted.value<QImage>(), "id=23229#draft");
        return;
    }
    // The pixmap is turned into a QImage, so both raster forms end as an Image value, not as an
    // Icon.
    if (operand.convertTo(QMetaType::QPixmap, &converted)) {
        pushPicture<Image>(context, operand, converted.value<QPixmap>().toImage(), "id=23043#draft");
        return;
    }
    reportDomainError(context, "The value does not contain a color information for the icon.", "id=23044");
}

void OperationCompareRegExp::execute(ComputeContext& context) const
{
    // The text is the last argument and therefore on top. Both values are popped before either is
    // tested, so an early return leaves just the one result.
    Kiv::Value const text = context.popValue();
    Kiv::Value const pattern = context.popValue();
    if (!text.isValid()) {
        context.pushValue(text);
        return;
    }
    if (!pattern.isValid()) {
        context.pushValue(pattern);
        return;
    }
    QString const p = toText(pattern);
    QString const t = toText(text);
    // The match must cover the whole text: "a.c" matches "abc" but not "xabc". A malformed pattern
    // matches nothing and gives false.
    context.pushValue(Kiv::Value(QRegExp(p, Qt::CaseSensitive, QRegExp::RegExp).exactMatch(t)));
}

} // namespace Expression
} // namespace Kiv
