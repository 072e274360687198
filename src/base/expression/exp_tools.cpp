/*
 * Tests token names by their characters and by their registry id, without evaluating anything.
 */
#include "exp_tools.h"

#include <KivObject.h>

namespace Kiv {
namespace Expression {

// Narrower than isSingleToken(): "é1" passes there but does not match this pattern.
QString const Tools::VALID_TOKEN_REGEXP = QStringLiteral("[a-zA-Z_][a-zA-Z_0-9]*");

bool Tools::isSingleToken(QString const& text)
{
    // The empty test comes first because front() needs a character.
    if (text.isEmpty() || !(text.front().isLetter() || text.front() == '_'))
        return false;
    for (QChar const c : text)
        if (!c.isLetterOrNumber() && c != '_')
            return false;
    return true;
}

bool Tools::isTokenCacheable(QString const& token)
{
    Kiv::TokenRegistry::TokenId_t const id = Kiv::TokenRegistry::getTokenId(token.trimmed());
    return id != Kiv::TokenRegistry::TOKEN_TIME && id != Kiv::TokenRegistry::TOKEN_RANDOM;
}

} // namespace Expression
} // namespace Kiv
