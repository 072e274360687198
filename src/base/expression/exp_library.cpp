/*
 * Installs the library's translator first, then has each type and the function registry make their
 * own registrations in turn, Icon ahead of Image, which can be created from an icon.
 */
#include "exp_library.h"

#include "KivExpressionFormat"
#include "exp_diagram.h"
#include "exp_functions.h"
#include "exp_icon.h"
#include "exp_image.h"
#include "exp_placeholder.h"
#include "exp_symbol.h"
#include "exp_table.h"

#include <KivTranslate.h>

namespace Kiv {
namespace Expression {

void InitLibrary()
{
    Kiv::installTranslator("KivExpression");
    Icon::initialize();
    Image::initialize();
    Symbol::initialize();
    Placeholder::initialize();
    Diagram::initialize();
    Table::initialize();
    Function::initialize();
    FormattedExpression::initialize();
}

} // namespace Expression
} // namespace Kiv
