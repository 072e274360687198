// Exceptions of the host framework.
//
// Kiv::Exception is the base of every user-facing error: a std::logic_error that
// keeps its message as a QString. Kiv::ProgError marks a broken internal invariant
// (a bug); it carries where it was raised and is never caught by the libraries.
#pragma once

#include <QString>
#include <stdexcept>

namespace Kiv {

class Exception : public std::logic_error {
public:
    explicit Exception(QString const& text);
    QString const& getText() const { return text; }

private:
    QString text;
};

class ProgError : public std::logic_error {
public:
    ProgError(char const* function, char const* file, unsigned line, char const* text);

    char const* getFunction() const { return function; }
    char const* getFile() const { return file; }
    unsigned getLine() const { return line; }
    char const* getText() const { return text; }

private:
    char const* function;
    char const* file;
    unsigned line;
    char const* text;
};

} // namespace Kiv
