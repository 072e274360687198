/*
 * Converts between free text and the escaped forms used for single-word storage, rich text and
 * expression source. The functions share no state.
 */
#include "KivText.h"

#include <algorithm>

namespace Kiv {

namespace {
char const HEX[] = "0123456789ABCDEF";

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}
} // namespace

TString tokenize(TString const& text, bool strict)
{
    // A lone "%" cannot come from escaping, since a percent sign in the text becomes "%25"; so
    // untokenize can tell the empty text apart.
    if (text.empty())
        return TString("%");
    TString word;
    word.reserve(text.size());
    for (char c : text) {
        // Where char is signed, a byte from 0x80 on would be negative: it would pass the <= 0x20
        // test and index outside HEX.
        auto const byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F || c == '%' || (strict && byte >= 0x80)) {
            word += '%';
            word += HEX[byte >> 4];
            word += HEX[byte & 0xF];
        } else {
            word += c;
        }
    }
    return word;
}

TString untokenize(TString const& word, bool)
{
    if (word == "%")
        return TString();
    TString text;
    text.reserve(word.size());
    for (size_t i = 0; i < word.size(); ++i) {
        // A percent sign without two hex digits after it stays as it is: "%4" comes back as "%4",
        // but "%41" as "A".
        if (word[i] == '%' && i + 2 < word.size() && hexValue(word[i + 1]) >= 0 && hexValue(word[i + 2]) >= 0) {
            text += static_cast<char>(hexValue(word[i + 1]) * 16 + hexValue(word[i + 2]));
            i += 2;
        } else {
            text += word[i];
        }
    }
    return text;
}

bool needsTokenizeRT(QStringView text, bool lineBreaks)
{
    // Every escaped character is below '?': one comparison passes most characters.
    return std::any_of(text.begin(), text.end(), [lineBreaks](QChar c) {
        return c.unicode() < '?' && (c == '&' || c == '<' || c == '>' || c == '"' || (lineBreaks && c == '\n'));
    });
}

QString tokenizeRT(QString const& text, bool lineBreaks)
{
    // Most texts need no escape: hand them back shared instead of building a copy.
    if (!needsTokenizeRT(text, lineBreaks))
        return text;
    // Escaping comes first; otherwise the brackets of the inserted "<br>" would be escaped too.
    QString result = text.toHtmlEscaped();
    if (lineBreaks)
        result.replace('\n', QStringLiteral("<br>"));
    return result;
}

QString quotePythonString(QString const& text)
{
    QString result;
    result.reserve(text.size());
    for (QChar c : text) {
        // One pass over the source characters, so a backslash written as an escape is never
        // escaped again.
        switch (c.unicode()) {
        case '\\': result += QStringLiteral("\\\\"); break;
        case '\'': result += QStringLiteral("\\'"); break;
        case '"': result += QStringLiteral("\\\""); break;
        case '\t': result += QStringLiteral("\\t"); break;
        case '\r': result += QStringLiteral("\\r"); break;
        case '\n': result += QStringLiteral("\\n"); break;
        default: result += c;
        }
    }
    return result;
}

} // namespace Kiv
