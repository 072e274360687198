// Parses and computes one expression through the installed or exported library.
#include <exp_expression.h>

#include <memory>

int main()
{
    std::unique_ptr<Kiv::Expression::Expression> const expression(Kiv::Expression::Expression::parse("1 + 2 * 3"));
    return expression->compute(nullptr) == Kiv::Value(7.0) ? 0 : 1;
}
