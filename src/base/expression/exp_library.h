// Start-up of the library.
#pragma once

namespace Kiv {
namespace Expression {

// Starts the library: installs its translations (Kiv::installTranslator("KivExpression"):
// KivExpression_<locale>.qm from "translations" below KivInit's software directory, when
// there is one) and registers every value type and expression function with the host
// and the function registry, in this order: Icon, Image, Symbol, Placeholder (and the
// function "placeholder"), Diagram (and "diagram"), Table, the registered functions of
// Function::initialize, and FormattedExpression ("format").
//
// The host calls it exactly once, on its own thread, after loading the library and
// before any other use of it; it takes no lock. It catches nothing: a second call repeats
// the registrations up to the placeholder and then fails with the registry's
// Kiv::ProgError "Duplicate function name", leaving the earlier registrations in place.
void InitLibrary();

} // namespace Expression
} // namespace Kiv
