/*
 * Maps an operation object to the rule and shape with which the number program compiles it, by
 * looking up its dynamic type in a constant table; a type without a row, such as OperationMod or
 * OperationFloor, gives null.
 */
#include "exp_number_rules.h"

#include "exp_operations_arithmetic.h"
#include "exp_operations_logic.h"
#include "exp_operations_math.h"

#include <algorithm>
#include <iterator>
#include <typeinfo>

namespace Kiv {
namespace Expression {

NumberOperation const* NumberOperation::find(Operation const& operation)
{
    // Built once, on the first call, and shared by later ones, so the returned pointer stays valid
    // and callers don't own it.
    static NumberOperation const TABLE[] = {
        {typeid(OperationAdd).name(), ADD, ARITHMETIC},
        {typeid(OperationSub).name(), SUB, ARITHMETIC},
        {typeid(OperationMul).name(), MUL, ARITHMETIC},
        {typeid(OperationDiv).name(), DIV, ARITHMETIC},
        {typeid(OperationNeg).name(), NEG, KEEPS_UNIT},
        {typeid(OperationAbs).name(), ABS, KEEPS_UNIT},
        {typeid(OperationSqr).name(), SQRT, KEEPS_UNIT},
        {typeid(OperationSin).name(), SIN, DROPS_UNIT},
        {typeid(OperationCos).name(), COS, DROPS_UNIT},
        {typeid(OperationCompareLess).name(), LESS, COMPARISON},
        {typeid(OperationCompareGreater).name(), GREATER, COMPARISON},
        {typeid(OperationCompareLessEqual).name(), LESS_EQUAL, COMPARISON},
        {typeid(OperationCompareGreaterEqual).name(), GREATER_EQUAL, COMPARISON},
        {typeid(OperationCompareEqual).name(), EQUAL, COMPARISON},
        {typeid(OperationCompareNotEqual).name(), NOT_EQUAL, COMPARISON},
        {typeid(OperationCondition).name(), CHOOSE, CONDITION},
    };
    // CHOOSE is the last enumerator, 15, so 16 rows are required. Only the number of rows is
    // checked, not that each rule has its own.
    static_assert(sizeof(TABLE) / sizeof(TABLE[0]) == CHOOSE + 1, "an entry for every rule");
    // The reference yields the name of the dynamic class; the search compares name pointers, not
    // characters.
    char const* const typeName = typeid(operation).name();
    auto const found = std::find_if(std::begin(TABLE), std::end(TABLE),
                                    [typeName](NumberOperation const& entry) { return entry.typeName == typeName; });
    return found == std::end(TABLE) ? nullptr : found;
}

} // namespace Expression
} // namespace Kiv
