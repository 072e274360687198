// Static services of the library around token names and texts.
//
// Texts of the host may carry expressions between "$" signs. A "$" opens a segment and
// the next "$" closes it; there is no escape, and quotes are not special (a "$" inside
// a quoted literal closes the segment). A blank segment (empty once trimmed, as in
// "$$") stands for one "$"; a segment still open at the end of the text is dropped
// with its "$". The text operations evaluate through the cache they are given (under
// its lock) and take no lock of their own; they are implemented apart from the token
// tests (exp_tools_text.cpp), so that the cache does not depend on them.
#pragma once

#include <QString>
#include <vector>

namespace Kiv {
class IndexIdentifier;
class StageIdentifier;
class Value;

namespace Expression {
class ExpressionCache;
class TokenSource;

class Tools {
public:
    // How resolveExpressions() renders values. Other values keep the ordinary text and
    // blank segments and render every other segment as nothing.
    enum TextMode_t : int { PLAIN_TEXT = 0, RICH_TEXT = 1 };

    // The pattern of a plain ASCII token name, offered to the host.
    static QString const VALID_TOKEN_REGEXP;

    // One name of letters (any script), digits and "_", not starting with a digit:
    // no dot, no blank. The text is not trimmed.
    static bool isSingleToken(QString const& text);
    // False for tokens whose values change without their object changing (the host's
    // time and random tokens); the name is trimmed first.
    static bool isTokenCacheable(QString const& token);

    // The text with each segment replaced by the value of its untrimmed text on the
    // source at the stage and index. Plain text: the value's text (a symbol's
    // description). Rich text: the value's text escaped for rich text, a symbol's HTML,
    // a formatted text's markup unchanged; the ordinary text is never escaped.
    // Expression errors render as the cache's error values; other exceptions of the
    // cache reach the caller. The cache must not be null (else ProgError).
    static QString resolveExpressions(ExpressionCache* cache, TokenSource const* source,
                                      Kiv::StageIdentifier const& stage, Kiv::IndexIdentifier const& index,
                                      QString const& text, TextMode_t mode);
    // Replaces `out` by the distinct non-blank segments, trimmed, in ascending order;
    // true when there is at least one. Nothing is evaluated. `out` must not be null
    // (else ProgError).
    static bool extractExpressions(QString const& text, std::vector<QString>* out);
    // Replaces `out` by the values of the non-blank segments in text order. A segment
    // that reads as a formatted expression, format(expression, ...), is evaluated by
    // its expression part alone, blanks included; any other by its untrimmed text.
    // False, doing nothing, for a null `out`; else true, also without segments.
    static bool getExpressionResults(ExpressionCache* cache, TokenSource const* source,
                                     Kiv::StageIdentifier const& stage, Kiv::IndexIdentifier const& index,
                                     QString const& text, std::vector<Kiv::Value>* out);

private:
    Tools() = delete;
};

} // namespace Expression
} // namespace Kiv
