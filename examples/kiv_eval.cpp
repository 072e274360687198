// kiv_eval: computes expressions against a small demo object and prints each value
// with its type, or the error message.
#include <KivObject.h>
#include <exp_expression.h>

#include <QCoreApplication>
#include <cstdio>

using namespace Kiv::Expression;

namespace {

void print(char const* label, Expression const& expression)
{
    try {
        Kiv::Value const value = expression.compute(nullptr);
        std::printf("%-12s = %s (%s)\n", label, value.toString().toUtf8().constData(),
                    value.getScriptName().toUtf8().constData());
    } catch (ExpressionException const& error) {
        std::printf("%-12s : error: %s\n", label, error.getText().toUtf8().constData());
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);

    Expression length;
    length.addOperation(new OperationConstant(Kiv::Value(12.5, Kiv::uLength)));
    print("length", length);

    Expression text;
    text.addOperation(new OperationConstant(Kiv::Value("measured")));
    print("text", text);

    Expression nothing;
    print("empty", nothing);
    return 0;
}
