// The built-in functions that turn values into texts, colours and icons: "tr",
// "abbr", "description", "color", "icon", and the regular-expression comparison
// "compare_regexp". Operations hold no fields.
#pragma once

#include "exp_operation_support.h"

#include <QString>
#include <cstdint>

namespace Kiv {
namespace Expression {

// The value's translation.
class OperationTranslate : public CloneableOperation<OperationTranslate> {
public:
    void execute(ComputeContext& context) const override;
};

// The value's abbreviation; an invalid operand is asked like any other value.
class OperationAbbreviation : public CloneableOperation<OperationAbbreviation> {
public:
    void execute(ComputeContext& context) const override;
};

// The description of the token named by the text "keyword", or of an attribute of
// the token's value type for "keyword.attribute" and "(keyword).attribute", as the
// token source of the context's ExecutionCache knows it.
class OperationDescription : public CloneableOperation<OperationDescription> {
public:
    void execute(ComputeContext& context) const override;
};

// Exactly two ASCII hexadecimal digits at position and position + 1 (Qt's number
// parsing would also take signs and blanks: "+f", " f", "-1"); false for anything else.
bool readHexPair(QString const& text, int position, std::uint8_t* out);

// A colour value, or a text "#rrggbb" or "#rrggbbaa" of two hexadecimal digits per
// field (a missing or broken alpha field means opaque).
class OperationColor : public CloneableOperation<OperationColor> {
public:
    void execute(ComputeContext& context) const override;
};

// An icon value, or an icon or image made of a value holding a scalable icon, an image
// or a pixmap together with its hash.
class OperationIcon : public CloneableOperation<OperationIcon> {
public:
    void execute(ComputeContext& context) const override;
};

// compare_regexp(pattern, text): whether the whole text matches the pattern, case-
// sensitively. The text is tested for validity before the pattern.
class OperationCompareRegExp : public CloneableOperation<OperationCompareRegExp> {
public:
    void execute(ComputeContext& context) const override;
};

} // namespace Expression
} // namespace Kiv
