// The format grammar's entry; the grammar itself follows with the shared quoted-text rule.
#include "exp_format.h"

namespace Kiv {
namespace Expression {

bool parseFormatGrammar(std::string&, FormattedExpression&)
{
    return false;
}

} // namespace Expression
} // namespace Kiv
