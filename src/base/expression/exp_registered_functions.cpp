// The functions the library registers itself: "as_length_draft", the statistic
// functions over the stages of an object, and "contains".
#include "exp_errors.h"
#include "exp_expression.h"
#include "exp_functions.h"

#include <KivTranslate.h>
#include <KivUnit.h>

#include <cmath>
#include <functional>

namespace Kiv {
namespace Expression {

namespace {

// Calls take(number) for every numeric value of the arguments, in order: every stage
// value of a single argument, or the two values of two arguments at the saved stage.
// False when there is no number, or when one of two arguments is invalid. Nothing is
// copied or collected.
template <typename Take> bool forEachNumber(std::vector<Function::Parameter> const& parameters, Take take)
{
    bool found = false;
    auto const visit = [&](Kiv::Value const& value) {
        if (value.hasNumericValue()) {
            found = true;
            take(value);
        }
    };
    bool invalidArgument = false;
    if (parameters.size() == 1) {
        forEachParameterValue(parameters, visit);
    } else if (parameters.size() == 2) {
        visit(parameters[0].getValue());
        visit(parameters[1].getValue());
        invalidArgument = !parameters[0].getValue().isValid() || !parameters[1].getValue().isValid();
    } else {
        raiseFunctionError("The number of function arguments is wrong.", "id=30558");
    }
    return found && !invalidArgument;
}

// The sum and count of the numbers and the first one's unit.
struct Sum {
    double total = 0.0;
    size_t count = 0;
    Unit const* unit = nullptr;

    void operator()(Kiv::Value const& number)
    {
        if (count++ == 0)
            unit = number.getUnit();
        total += number.getNumericValue();
    }
    double mean() const { return total / static_cast<double>(count); }
};

// What a statistic gives without numbers: the common error of the arguments, else INVALID.
Kiv::Value noNumbers(std::vector<Function::Parameter> const& parameters)
{
    Kiv::Value result = Kiv::Value::INVALID;
    findErrorArgument(&result, parameters);
    return result;
}

// The first of the numbers that precedes every other in `order` (the whole value,
// payload and unit). It starts from the first number, not from a sentinel, so that
// infinities and the largest double are found; NaNs are never taken.
template <typename Order> Kiv::Value extremum(std::vector<Function::Parameter> const& parameters, Order order)
{
    Kiv::Value const* result = nullptr;
    double best = 0.0;
    bool const any = forEachNumber(parameters, [&](Kiv::Value const& number) {
        double const x = number.getNumericValue();
        if (std::isnan(x) || (result && !order(x, best)))
            return;
        result = &number;
        best = x;
    });
    if (!any)
        return noNumbers(parameters);
    return result ? *result : Kiv::Value::INVALID;
}

Kiv::Value minimum(std::vector<Function::Parameter> const& parameters)
{
    return extremum(parameters, [](double x, double best) { return x < best; });
}

Kiv::Value maximum(std::vector<Function::Parameter> const& parameters)
{
    return extremum(parameters, [](double x, double best) { return x > best; });
}

Kiv::Value average(std::vector<Function::Parameter> const& parameters)
{
    Sum sum;
    if (!forEachNumber(parameters, std::ref(sum)))
        return noNumbers(parameters);
    return Kiv::Value(sum.mean(), sum.unit);
}

// The sample variance; it keeps the first number's unit, not squared.
Kiv::Value variance(std::vector<Function::Parameter> const& parameters)
{
    Sum sum;
    if (!forEachNumber(parameters, std::ref(sum)) || sum.count < 2)
        return noNumbers(parameters);
    double const m = sum.mean();
    double squares = 0.0;
    forEachNumber(parameters, [&](Kiv::Value const& number) {
        double const deviation = number.getNumericValue() - m;
        squares += deviation * deviation;
    });
    return Kiv::Value(squares / static_cast<double>(sum.count - 1), sum.unit);
}

Kiv::Value sigma(std::vector<Function::Parameter> const& parameters)
{
    Kiv::Value const v = variance(parameters);
    if (!v.hasNumericValue())
        return v;
    return Kiv::Value(std::sqrt(v.getNumericValue()), v.getUnit());
}

// How many argument values convert to true, among those that convert to Booleans.
Kiv::Value count(std::vector<Function::Parameter> const& parameters)
{
    if (parameters.size() != 1)
        raiseFunctionError("The number of function arguments is wrong.", "id=31281");
    std::vector<Kiv::Value> values;
    collectParameterValues(parameters, &values);
    if (values.empty())
        return Kiv::Value::INVALID;
    bool convertible = false;
    int fulfilled = 0;
    for (Kiv::Value const& value : values) {
        Kiv::Value flag;
        if (!value.convertTo(QMetaType::Bool, &flag))
            continue;
        convertible = true;
        if (flag.QVariant::toBool())
            ++fulfilled;
    }
    return convertible ? Kiv::Value(fulfilled) : noNumbers(parameters);
}

// Unlike the "contains" operator: a list only, items with the container's unit,
// compared exactly.
Kiv::Value contains(std::vector<Function::Parameter> const& parameters)
{
    if (parameters.size() != 2)
        raiseFunctionError("The number of function arguments is wrong.", "id=39360");
    Kiv::Value const& container = parameters[0].getValue();
    Kiv::Value const& element = parameters[1].getValue();
    if (container.userType() != QMetaType::QVariantList)
        raiseFunctionError("A list is expected.", "id=39361");
    for (QVariant const& item : container.QVariant::toList())
        if (Kiv::Value(item, container.getUnit()) == element)
            return Kiv::Value(true);
    return Kiv::Value(false);
}

// The same payload with the length unit in place of any other.
Kiv::Value asLength(std::vector<Function::Parameter> const& parameters)
{
    if (parameters.size() != 1)
        raiseEvaluationError("as_length_draft functions has to have one parameter", "id=33326#draft");
    return Kiv::Value(static_cast<QVariant const&>(parameters[0].getValue()), Kiv::uLength);
}

void registerStatistic(char const* name, char const* description, char const* id, Function::Implementation f)
{
    Function::registerFunction(Function(name, Kiv::translate("Expression_Function_other", description, id),
                                        Function::Category::STATISTICS, Function::LoopMode::LOOP,
                                        Function::EditMode::STANDARD, {"EXPRESSION"}),
                               f);
}

} // namespace

void Function::initialize()
{
    registerFunction(Function("as_length_draft",
                              Kiv::translate("Expression_function_other", "Interpret value as length", "id=33327"),
                              Category::CONVERSION, LoopMode::PLAIN, EditMode::STANDARD, {"VALUE"}),
                     &asLength);
    registerStatistic("min", "Minimum", "id=30563", &minimum);
    registerStatistic("max", "Maximum", "id=30564", &maximum);
    registerStatistic("avg", "Average", "id=30565", &average);
    registerStatistic("sigma", "Sigma", "id=30566", &sigma);
    registerStatistic("variant", "Variant", "id=30567", &variance);
    registerStatistic("count", "Count of fulfilled expressions", "id=30568", &count);
    registerFunction(Function("contains",
                              Kiv::translate("Expression_Function_other", "Container contains element", "id=39362"),
                              Category::COMPARISON, LoopMode::PLAIN, EditMode::STANDARD, {"CONTAINER", "EXPRESSION"}),
                     &contains);
}

} // namespace Expression
} // namespace Kiv
