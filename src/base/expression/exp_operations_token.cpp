#include "exp_operations_token.h"

#include "exp_errors.h"
#include "exp_evaluation_interface.h"
#include "exp_execution_cache.h"
#include "exp_token_source.h"
#include "exp_token_update_database.h"
#include "exp_tools.h"
#include "exp_value_rules.h"

#include <KivObject.h>

#include <QVariantMap>
#include <QtGlobal>


namespace Kiv {
namespace Expression {

namespace {

TokenSource const* sourceOf(ComputeContext const& context)
{
    // The context must have an execution cache here: the pointer is used without a null test.
    return context.getCache()->getSource();
}

// The clamp admits the position just past the end, where there is no character: it
// reads as the empty text.
Kiv::Value characterAt(QString const& text, int position)
{
    // For "abc", -1 becomes 2 and gives "c"; -5 becomes -2, is clamped to 0 and gives "a"; 10 is
    // clamped to 3 and gives the empty text.
    if (position < 0)
        position += text.size();
    position = qBound(0, position, text.size());
    return Kiv::Value(position < text.size() ? QString(text.at(position)) : QString(""));
}

} // namespace

// ---- Variables --------------------------------------------------------------------

void OperationVariable::execute(ComputeContext& context) const
{
    context.emplaceValue([&] { return read(context, sourceOf(context)); });
}

bool OperationVariable::isCacheable() const
{
    return Tools::isTokenCacheable(name);
}

void OperationUnresolvedVariable::execute(ComputeContext& context) const
{
    context.pushValue(Kiv::Value(name));
}

// ---- Indexed variables ------------------------------------------------------------

void OperationIndexedVariable::execute(ComputeContext& context) const
{
    if (access == Access::INDEX)
        executeIndex(context);
    else
        executeSlice(context);
}

bool OperationIndexedVariable::isCacheable() const
{
    return Tools::isTokenCacheable(name);
}

void OperationIndexedVariable::executeIndex(ComputeContext& context) const
{
    Kiv::Value const i = context.popValue();
    // An invalid index becomes the result before the token is read at all.
    if (!i.isValid()) {
        context.pushValue(i);
        return;
    }
    // A text index always selects by key, whatever the token holds.
    if (isType<QString>(i)) {
        QVariantMap const map = context.getTokenValue(sourceOf(context), name).toMap();
        auto const found = map.constFind(i.toString());
        // A missing key gives UNKNOWN without a domain error, unlike a list index out of range.
        context.pushValue(found == map.constEnd() ? Kiv::Value::UNKNOWN : Kiv::Value(found.value(), nullptr));
        return;
    }
    Kiv::Value const token = context.getTokenValue(sourceOf(context), name);
    if (isType<QString>(token)) {
        QString const text = toText(token);
        context.pushValue(characterAt(text, toInteger(i)));
    } else if (isType<QVariantList>(token)) {
        QVariantList const list = toList(token);
        int position = toInteger(i);
        // In a list of three, -1 becomes 2, the last element; -4 becomes -1 and is an error.
        // Unlike for characters, nothing is clamped.
        if (position < 0)
            position += list.size();
        if (position < 0 || position >= list.size())
            context.reportDomainError(evaluationMessage("The list index is out of range.", "id=39359"));
        else
            context.pushValue(Kiv::Value(list.at(position), token.getUnit()));
    } else {
        // For any other token the number is a relative index, so the token is read again at that
        // offset. The value read above served only to find out the type.
        context.pushValue(context.getRelativeTokenValue(sourceOf(context), name, toInteger(i)));
    }
}

void OperationIndexedVariable::executeSlice(ComputeContext& context) const
{
    bool const hasEnd = access == Access::SLICE || access == Access::SLICE_TO;
    bool const hasStart = access == Access::SLICE || access == Access::SLICE_FROM;
    // The end was pushed last and comes off first. An omitted bound has no value on the stack, so
    // popping for it would take an operand that belongs to another operation.
    Kiv::Value const end = hasEnd ? context.popValue() : Kiv::Value();
    Kiv::Value const start = hasStart ? context.popValue() : Kiv::Value();
    if (hasEnd && !end.isValid()) {
        context.pushValue(end);
        return;
    }
    if (hasStart && !start.isValid()) {
        context.pushValue(start);
        return;
    }
    int const endBound = hasEnd ? toInteger(end) : OMITTED_BOUND;
    int const startBound = hasStart ? toInteger(start) : OMITTED_BOUND;
    context.pushValue(sliceText(context, startBound, endBound));
}

Kiv::Value OperationIndexedVariable::sliceText(ComputeContext& context, int start, int end) const
{
    Kiv::Value const token = context.getTokenValue(sourceOf(context), name);
    // A token that is not a text gives a plain INVALID; no domain error is reported here.
    if (!isType<QString>(token))
        return Kiv::Value::INVALID;
    QString const text = toText(token);
    int const length = text.size();
    // Must come before the clamping: with length 0 the upper limit for start would be -1, below
    // its lower limit.
    if (length == 0)
        return Kiv::Value(QString(""));
    // Omitted bounds are replaced before the negative ones are shifted, because OMITTED_BOUND is
    // itself negative and would be taken for a distance from the end.
    if (start == OMITTED_BOUND)
        start = 0;
    if (end == OMITTED_BOUND)
        end = length;
    if (start < 0)
        start += length;
    if (end < 0)
        end += length;
    // A start at or past the end still selects the last character.
    start = qBound(0, start, length - 1);
    // On "abcdef", [-3:-1] becomes 3 and 5 and gives "de". On "abc", [10:] becomes 2 and 3 and
    // gives "c".
    end = qBound(0, end, length);
    // The comparison is needed because QString::mid() takes a negative length as "up to the end":
    // [2:1] would otherwise return the rest of the text.
    return Kiv::Value(start < end ? text.mid(start, end - start) : QString(""));
}

// ---- References and attributes ----------------------------------------------------

void OperationReference::execute(ComputeContext& context) const
{
    Kiv::Trait result;
    // The same variable carries the value on success and the error text on failure.
    if (EvaluationInterface::getInterface()->evaluateReference(text, &result))
        context.pushValue(Kiv::Value(result, nullptr));
    else
        context.reportDomainError(result.toString());
}

void OperationGetAttribute::execute(ComputeContext& context) const
{
    Kiv::Value const v = context.popValue();
    if (!v.isValid()) {
        context.pushValue(v);
        return;
    }
    if (isType<Kiv::Reference>(v)) {
        // The source keeps the reference's address: it must live for the whole read.
        Kiv::Reference const reference = v.value<Kiv::Reference>();
        ReferenceTokenSource const source(reference);
        // This path ends here: the attribute renaming and the inheritance of the unit below do not
        // apply to references.
        context.pushValue(context.getTokenValue(&source, name));
        return;
    }
    Kiv::Value result = Kiv::Value::UNKNOWN;
    bool ok = v.getAttributeValue(name, &result);
    // The retry depends on the UNKNOWN marker and not on ok, so it also happens when the first
    // lookup reported success but gave UNKNOWN. A retry replaces both ok and the result.
    if (result.isUnknownMarker()) {
        // Without a renaming the database gives the lookup key back; there is nothing to retry then.
        QString const newName = TokenUpdateDatabase::getInstance()->getUpdatedAttribute(v, name);
        if (newName != TokenUpdateDatabase::getAttributeKey(v, name))
            ok = v.getAttributeValue(newName, &result);
    }
    if (!ok) {
        // The message shows the name as written in the expression, even if a renamed attribute was
        // tried. UNKNOWN is passed along as the value for this error.
        context.reportDomainError(evaluationMessage("The attribute \"%1\" is unknown.", "id=1143").arg(name),
                                  Kiv::Value::UNKNOWN);
        return;
    }
    // A plain number takes over the unit of the value it came from: an attribute 5 of a value in
    // mm becomes 5 mm. A unit of its own is kept, and results that are not numeric are left alone.
    if (result.hasNumericValue() && !result.getUnit() && v.getUnit())
        result.setUnit(v.getUnit());
    context.pushValue(result);
}

} // namespace Expression
} // namespace Kiv
