/*
 * Composes the what() text of both exception types beside the parts their getters return.
 */
#include "KivException.h"

namespace Kiv {

Exception::Exception(QString const& text) : std::logic_error(text.toStdString()), text(text) {}

// The pointers are kept uncopied, so the strings must outlive the exception, as literals do.
ProgError::ProgError(char const* function, char const* file, unsigned line, char const* text)
    : std::logic_error(std::string(function) + " (" + file + ":" + std::to_string(line) + "): " + text),
      function(function), file(file), line(line), text(text) {}

} // namespace Kiv
