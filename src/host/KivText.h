// Text helpers of the host framework.
//
// TString is a byte string (UTF-8 by convention). tokenize() turns any text into
// one word without blanks: bytes up to 0x20, 0x7F and '%' become "%XX" (upper-case
// hex); with `strict` every byte from 0x80 on is escaped too; the empty text becomes
// the word "%". untokenize() inverts both forms.
// tokenizeRT() escapes a text for rich text (&, <, >, "); with `lineBreaks` a line
// feed becomes "<br>"; needsTokenizeRT() tells whether it changes the text at all.
// quotePythonString() escapes backslash, both quotes, tab,
// carriage return and line feed with a backslash, without adding quotes: exactly the
// escapes the expression language reads back.
#pragma once

#include <QString>
#include <QStringView>
#include <string>

namespace Kiv {

class TString : public std::string {
public:
    TString() = default;
    TString(std::string text) : std::string(std::move(text)) {}
    TString(char const* text) : std::string(text) {}
    explicit TString(QByteArray const& bytes) : std::string(bytes.constData(), static_cast<size_t>(bytes.size())) {}

    QByteArray toByteArray() const { return QByteArray(data(), static_cast<int>(size())); }
    QString toQString() const { return QString::fromUtf8(data(), static_cast<int>(size())); }
};

TString tokenize(TString const& text, bool strict);
TString untokenize(TString const& word, bool strict);
QString tokenizeRT(QString const& text, bool lineBreaks);
bool needsTokenizeRT(QStringView text, bool lineBreaks);
QString quotePythonString(QString const& text);

} // namespace Kiv
