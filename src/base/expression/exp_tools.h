// Static services of the library around token names and texts.
#pragma once

#include <QString>

namespace Kiv {
namespace Expression {

class Tools {
public:
    // The pattern of a plain ASCII token name, offered to the host.
    static QString const VALID_TOKEN_REGEXP;

    // One name of letters (any script), digits and "_", not starting with a digit:
    // no dot, no blank. The text is not trimmed.
    static bool isSingleToken(QString const& text);
    // False for tokens whose values change without their object changing (the host's
    // time and random tokens); the name is trimmed first.
    static bool isTokenCacheable(QString const& token);

private:
    Tools() = delete;
};

} // namespace Expression
} // namespace Kiv
