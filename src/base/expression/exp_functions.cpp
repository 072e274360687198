/*
 * Keeps the map from function names to descriptors and implementations, and runs calls through it.
 * Start-up code fills the map with registerFunction; a call then goes through
 * executeRegisteredFunction, which answers error arguments first, finds the implementation if the
 * caller has none, and turns its FunctionException into an evaluation error. The names known to
 * the grammar sit in a separate table that meets the map only in the list made by getFunctions.
 * The containers are function-local statics, whereas Function::INVALID lives in raw storage whose
 * lifetime is counted by the initializer objects.
 */
#include "exp_functions.h"

#include "exp_errors.h"
#include "exp_expression.h"

#include <KivTranslate.h>

#include <algorithm>
#include <new>
#include <set>

namespace Kiv {
namespace Expression {

namespace {

// Storage of Function::INVALID. It is constant-initialised, so the reference below is
// bound before any dynamic initialisation; the object itself is built in place by the
// first FunctionStaticsInitializer.
union InvalidFunctionStorage {
    // Making the char the active member builds no Function, which is what allows constant
    // initialisation.
    constexpr InvalidFunctionStorage() : unbuilt() {}
    // Must stay empty: the last FunctionStaticsInitializer has ended the Function's life, and
    // destroying it here would do so twice.
    ~InvalidFunctionStorage() {}
    char unbuilt;
    Function function;
};
InvalidFunctionStorage invalidFunctionStorage;
// Zero before any constructor runs, so the first initializer can rely on it in whatever order the
// units start.
unsigned int staticsInitializerCount = 0;

// Built on first use, so that static initialisers of other units may register.
std::set<int>& formatLessTypes()
{
    static std::set<int> types;
    return types;
}

bool isErrorValue(Kiv::Value const& value)
{
    return value.userType() == qMetaTypeId<Kiv::Value::Error>();
}

// Descriptors of the functions the grammar knows by name; they only describe.
struct BuiltInFunction {
    // Names and texts stay untranslated here; getFunctions translates the description each time it
    // builds its list.
    char const* name;
    std::vector<QString> parameters;
    Function::Category::Type_t category;
    char const* description;
    char const* id;
};

// These names are not in the registry: isFunctionRegistered does not report them, getFunction
// throws for them, and registerFunction does not compare new names with this table.
std::vector<BuiltInFunction> const& builtInFunctions()
{
    using C = Function::Category;
    static std::vector<BuiltInFunction> const functions = {
        {"pow", {"BASE", "EXPONENT"}, C::GENERAL_MATHEMATICS, "Power", "id=1163"},
        {"sqr", {"ARG"}, C::GENERAL_MATHEMATICS, "Square root", "id=1164"},
        {"ln", {"ARG"}, C::GENERAL_MATHEMATICS, "Natural logarithm", "id=1165"},
        {"exp", {"ARG"}, C::GENERAL_MATHEMATICS, "Exponential function", "id=1166"},
        {"norm", {"ARG"}, C::GENERAL_MATHEMATICS, "Normalize (vector)", "id=1167"},
        {"abs", {"ARG"}, C::ROUNDING, "Absolute value", "id=1168"},
        {"floor", {"ARG"}, C::ROUNDING, "Round down (rounding towards negative values)", "id=1169"},
        {"ceil", {"ARG"}, C::ROUNDING, "Round up (rounding towards positive values)", "id=1170"},
        {"round", {"ARG"}, C::ROUNDING, "Round (rounding towards zero)", "id=1171"},
        {"grad", {"ANGLE"}, C::CONVERSION, "Convert radiant to grad (angle)", "id=1172"},
        {"rad", {"ANGLE"}, C::CONVERSION, "Convert grad to radiant (angle)", "id=1173"},
        {"sin", {"ARG"}, C::TRIGONOMETRY, "Sine", "id=1174"},
        {"cos", {"ARG"}, C::TRIGONOMETRY, "Cosine", "id=1175"},
        {"tan", {"ARG"}, C::TRIGONOMETRY, "Tangent", "id=1176"},
        {"asin", {"ARG"}, C::TRIGONOMETRY, "Arc sine", "id=1177"},
        {"acos", {"ARG"}, C::TRIGONOMETRY, "Arc cosine", "id=1178"},
        {"atan", {"ARG"}, C::TRIGONOMETRY, "Arc tangent", "id=1179"},
        {"len", {"STRING"}, C::GENERAL_MATHEMATICS, "Length (vector)", "id=1180"},
        {"tr", {"STRING"}, C::STRING, "Translate", "id=1186"},
        {"abbr", {"STRING"}, C::STRING, "Abbreviation", "id=35839"},
        {"description", {"KEYWORD"}, C::STRING, "Keyword description", "id=1187"},
        {"color", {"COLOR"}, C::OTHER, "Color", "id=1189"},
        {"icon", {"ICON"}, C::OTHER, "Icon", "id=23045"},
        {"compare_regexp", {"REGEXP", "EXPRESSION"}, C::COMPARISON, "Compare with regular expression", "id=1190"},
    };
    return functions;
}

} // namespace

// ---- Function::INVALID ----------------------------------------------------------

Function const& Function::INVALID = invalidFunctionStorage.function;

namespace detail {

FunctionStaticsInitializer::FunctionStaticsInitializer()
{
    // The old count is tested, so only the step from 0 to 1 builds the object; later units just
    // count.
    if (staticsInitializerCount++ == 0)
        new (&invalidFunctionStorage.function)
            Function(QString(), QStringLiteral("<invalid>"), Function::Category::GENERAL_MATHEMATICS,
                     Function::LoopMode::PLAIN, Function::EditMode::STANDARD, {});
}

FunctionStaticsInitializer::~FunctionStaticsInitializer()
{
    // The new count is tested: with three units it goes 2, 1, 0, and only the last step destroys
    // the object, after the other units' initializers are gone.
    if (--staticsInitializerCount == 0)
        invalidFunctionStorage.function.~Function();
}

} // namespace detail

// ---- Function::Parameter --------------------------------------------------------

void Function::Parameter::throwNotLoopParameter()
{
    throw Kiv::ProgError("Kiv::Expression::Function::Parameter::getStageValues", "exp_functions", 420,
                         "Parameter is not a loop parameter");
}

void Function::Parameter::checkUnnamed() const
{
    if (!name.isEmpty())
        raiseFunctionError("An unnamed parameter is expected.", "id=30562");
}

// Type ids are compared exactly and nothing is converted, so an int does not pass as a double. A
// plain argument has no stage values, so the loop does nothing and only its value is tested.
void Function::Parameter::checkType(int typeId) const
{
    for (Kiv::Value const& stageValue : stageValues)
        if (stageValue.userType() != typeId)
            raiseFunctionError("Wrong argument type.", "id=30560");
    if (value.userType() != typeId)
        raiseFunctionError("Wrong argument type.", "id=30561");
}

void Function::Parameter::checkNumberOfParameters(std::vector<Parameter> const& parameters, unsigned int min,
                                                  unsigned int max)
{
    // Both limits are inclusive: with 1 and 2, one or two arguments pass while none or three are
    // refused. Equal limits demand a fixed number.
    if (parameters.size() < min || parameters.size() > max)
        raiseFunctionError("Wrong number of parameters.", "id=30559");
}

// ---- Function -------------------------------------------------------------------

Function::Function() : Function(INVALID) {}

Function::Function(QString const& name, QString const& description, Category::Type_t category,
                   LoopMode::Type_t loopMode, EditMode::Type_t editMode, std::vector<QString> const& parameters)
    : name(name), description(description), category(category), loopMode(loopMode), editMode(editMode),
      parameters(parameters)
{
}

QString Function::getCategoryName(Category::Type_t category)
{
    // Rows are indexed by the enumeration value and must keep its order: STATISTICS is 4 and picks
    // the fifth row.
    static char const* const names[][2] = {
        {"General mathematical functions", "id=1191"},
        {"Rounding functions", "id=1192"},
        {"Conversion functions", "id=1193"},
        {"Trigonometric functions", "id=1194"},
        {"Statistic functions", "id=1195"},
        {"String functions", "id=1196"},
        {"Other functions", "id=1197"},
        {"Comparison functions", "id=1198"},
    };
    // The unsigned conversion lets one comparison catch both ends, since a negative value becomes
    // a very large index.
    unsigned int const index = static_cast<unsigned int>(category);
    if (index >= sizeof(names) / sizeof(names[0]))
        return QString();
    return Kiv::translate("Expression_function_other", names[index][0], names[index][1]);
}

std::vector<Function::Category::Type_t> Function::getAllCategories()
{
    std::vector<Category::Type_t> categories;
    // Relies on the enumeration having no gaps and ending with COMPARISON; a category added after
    // it needs a new end here and a new row in getCategoryName.
    for (int c = Category::GENERAL_MATHEMATICS; c <= Category::COMPARISON; ++c)
        categories.push_back(static_cast<Category::Type_t>(c));
    return categories;
}

// Built on first use, so a registration made by another unit's static initialiser finds a
// constructed map.
std::map<QString, Function::Registration>& Function::_user_functions()
{
    static std::map<QString, Registration> functions;
    return functions;
}

void Function::registerFunction(Function const& function, Implementation implementation)
{
    // emplace tests and inserts in one step and does not overwrite, so the first registration of a
    // name stays in force when the second throws.
    if (!_user_functions().emplace(function.getName(), Registration(function, implementation)).second)
        throw Kiv::ProgError("Kiv::Expression::Function::registerFunction", "exp_functions", 718,
                             "Duplicate function name");
}

bool Function::isFunctionRegistered(QString const& name)
{
    return _user_functions().count(name) != 0;
}

Function Function::getFunction(QString const& name)
{
    auto const found = _user_functions().find(name);
    if (found == _user_functions().end())
        throw Kiv::ProgError("Kiv::Expression::Function::getFunction", "exp_functions", 738, "Function map corrupted");
    return found->second.first;
}

void Function::getFunctions(std::vector<Function>* out)
{
    out->clear();
    for (BuiltInFunction const& f : builtInFunctions())
        out->emplace_back(QString::fromLatin1(f.name), Kiv::translate("Expression_function_other", f.description, f.id),
                          f.category, LoopMode::PLAIN, EditMode::STANDARD, f.parameters);
    for (auto const& entry : _user_functions())
        out->push_back(entry.second.first);
    // Comparison is by name only, and the sort is stable: if a registered function shares a
    // built-in name, both are listed, the built-in one first.
    std::stable_sort(out->begin(), out->end());
}

Function::Implementation Function::findImplementation(QString const& name)
{
    auto const found = _user_functions().find(name);
    return found == _user_functions().end() ? nullptr : found->second.second;
}

Kiv::Value Function::executeRegisteredFunction(QString const& name, std::vector<Parameter> const& parameters)
{
    return executeRegisteredFunction(name, nullptr, parameters);
}

Kiv::Value Function::executeRegisteredFunction(QString const& name, Implementation implementation,
                                               std::vector<Parameter> const& parameters)
{
    // One loop argument is enough to make the call a loop call, which skips the error check and
    // leaves error values to the implementation. A call without arguments counts as plain.
    bool const plainCall =
        std::none_of(parameters.begin(), parameters.end(), [](Parameter const& p) { return p.isLoopParameter(); });
    if (plainCall) {
        // findErrorArgument needs this starting value: it leaves *result alone when the first
        // error is not at the front and equals INVALID or differs from it.
        Kiv::Value error = Kiv::Value::INVALID;
        if (findErrorArgument(&error, parameters))
            return error;
    }
    // The lookup follows the error check, so a plain call with an error argument returns that
    // error even under an unknown name.
    if (!implementation)
        implementation = findImplementation(name);
    if (!implementation)
        throw Kiv::ProgError("Kiv::Expression::Function::executeRegisteredFunction", "exp_functions", 759,
                             "User defined function not registered");
    // Only FunctionException is translated, keeping its text; other exceptions of the
    // implementation pass through unchanged.
    try {
        return implementation(parameters);
    } catch (FunctionException const& error) {
        raiseEvaluationError(error.getText());
    }
}

// ---- Argument values --------------------------------------------------------------

void collectParameterValues(std::vector<Function::Parameter> const& parameters, std::vector<Kiv::Value>* out)
{
    out->clear();
    // Counting first allows a single allocation: a loop argument with four stages and two plain
    // ones reserve six places. A loop argument's own value is not counted, as
    // forEachParameterValue does not visit it.
    size_t count = 0;
    for (Function::Parameter const& parameter : parameters)
        count += parameter.isLoopParameter() ? parameter.getStageValues().size() : 1;
    out->reserve(count);
    forEachParameterValue(parameters, [out](Kiv::Value const& value) { out->push_back(value); });
}

bool findErrorArgument(Kiv::Value* result, std::vector<Function::Parameter> const& parameters)
{
    bool seen = false;
    bool atFirst = true;
    // With errors A and B, the values A, 5, A give A, while A, B give INVALID. For 5, A the error
    // is not at the front, so a *result that started as INVALID stays so. The return value, not
    // *result, tells whether there was an error.
    forEachParameterValue(parameters, [&](Kiv::Value const& value) {
        if (isErrorValue(value)) {
            seen = true;
            if (atFirst)
                *result = value;
            else if (*result != value)
                *result = Kiv::Value::INVALID;
        }
        // Cleared after every value, not just after an error, so only the very first value can set
        // *result directly.
        atFirst = false;
    });
    return seen;
}

// ---- Format-less type set -----------------------------------------------------------

void registerFormatLessType(int typeId)
{
    // A set, so registering the same type again changes nothing.
    formatLessTypes().insert(typeId);
}

bool isFormatLessType(int typeId)
{
    return formatLessTypes().count(typeId) != 0;
}

} // namespace Expression
} // namespace Kiv
