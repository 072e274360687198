// Registered functions of the language and the format-less type set.
//
// Function describes a named function; Function::Parameter is one evaluated argument
// handed to its implementation. The registry maps names to descriptors and
// implementations; the call operations reach an implementation only through
// Function::executeRegisteredFunction.
//
// The registry, Function::INVALID and the format-less type set exist before the first
// static initialiser of any unit that includes this header runs, so such initialisers
// may register and read. They are filled at start-up only and are not locked.
#pragma once

#include <KivException.h>
#include <KivValue.h>

#include <QString>
#include <map>
#include <utility>
#include <vector>

namespace Kiv {
namespace Expression {

// The failure of an argument check of a registered function; the dispatcher raises it
// again as an ExpressionException of type 1 with the same text.
class FunctionException : public Kiv::Exception {
public:
    explicit FunctionException(QString const& message) : Kiv::Exception(message) {}
};

class Function {
public:
    // Groups of the host's function browser.
    struct Category {
        enum Type_t : int {
            GENERAL_MATHEMATICS = 0,
            ROUNDING = 1,
            CONVERSION = 2,
            TRIGONOMETRY = 3,
            STATISTICS = 4,
            STRING = 5,
            OTHER = 6,
            COMPARISON = 7
        };
    };
    struct LoopMode {
        enum Type_t : int {
            PLAIN = 0, // called once with the argument values
            LOOP = 1   // arguments evaluated at every stage of the object
        };
    };
    // Stored for the host's function browser only.
    struct EditMode {
        enum Type_t : int { STANDARD = 0, FORMAT = 1 };
    };

    // One evaluated argument. A loop argument also carries its value at every stage of
    // the object, in stage order.
    class Parameter {
    public:
        // Inline: a call builds one per argument, and a loop call moves its stage values in.
        Parameter(QString const& name, Kiv::Value value) : loopParameter(false), name(name), value(std::move(value)) {}
        Parameter(QString const& name, Kiv::Value value, std::vector<Kiv::Value> stageValues)
            : loopParameter(true), name(name), value(std::move(value)), stageValues(std::move(stageValues))
        {
        }
        // An unnamed loop parameter that takes the stage values over with their storage;
        // its value is a copy of *current (which may be one of them), or the empty value
        // for null. Nothing is moved in and released afterwards, as with the above.
        Parameter(std::vector<Kiv::Value>&& stageValues, Kiv::Value const* current)
            : loopParameter(true), value(current ? Kiv::Value(*current) : Kiv::Value()),
              stageValues(std::move(stageValues))
        {
        }

        bool isLoopParameter() const { return loopParameter; }
        // Empty for a positional argument.
        QString const& getName() const { return name; }
        Kiv::Value const& getValue() const { return value; }
        // ProgError for a parameter that is not a loop parameter.
        std::vector<Kiv::Value> const& getStageValues() const
        {
            if (!loopParameter)
                throwNotLoopParameter();
            return stageValues;
        }
        // Hands the stage values over with their storage (for a caller that reuses
        // it), leaving none here.
        std::vector<Kiv::Value> takeStageValues() { return std::move(stageValues); }

        // FunctionException unless the argument was passed without a name.
        void checkUnnamed() const;
        // FunctionException unless every stage value, then the value, has that type.
        void checkType(int typeId) const;
        // FunctionException unless min <= number of parameters <= max.
        static void checkNumberOfParameters(std::vector<Parameter> const& parameters, unsigned int min,
                                            unsigned int max);

    private:
        [[noreturn]] static void throwNotLoopParameter();

        bool loopParameter;
        QString name;
        Kiv::Value value;
        std::vector<Kiv::Value> stageValues;
    };

    using Implementation = Kiv::Value (*)(std::vector<Parameter> const& parameters);

    // An empty name and the description "<invalid>".
    static Function const& INVALID;

    // A copy of INVALID.
    Function();
    Function(QString const& name, QString const& description, Category::Type_t category, LoopMode::Type_t loopMode,
             EditMode::Type_t editMode, std::vector<QString> const& parameters);

    QString const& getName() const { return name; }
    QString const& getDescription() const { return description; }
    Category::Type_t getCategory() const { return category; }
    LoopMode::Type_t getLoopMode() const { return loopMode; }
    EditMode::Type_t getEditMode() const { return editMode; }
    // The parameter names shown to the user.
    std::vector<QString> const& getParameters() const { return parameters; }

    // Functions are identified by their names alone.
    bool operator==(Function const& other) const { return name == other.name; }
    bool operator!=(Function const& other) const { return name != other.name; }
    bool operator<(Function const& other) const { return name < other.name; }

    // The translated name; empty for a value outside the enumeration.
    static QString getCategoryName(Category::Type_t category);
    static std::vector<Category::Type_t> getAllCategories();

    // ProgError "Duplicate function name" when the name is taken; the registry is then unchanged.
    static void registerFunction(Function const& function, Implementation implementation);
    // Exact, case-sensitive.
    static bool isFunctionRegistered(QString const& name);
    // ProgError "Function map corrupted" for a name not registered: ask first.
    static Function getFunction(QString const& name);
    // The built-in functions and every registered one, sorted by name.
    static void getFunctions(std::vector<Function>* out);
    // Calls the implementation. A plain call with an error value among its arguments
    // returns that error (or INVALID) without looking the name up; a FunctionException
    // of the implementation is raised as ExpressionException of type 1.
    static Kiv::Value executeRegisteredFunction(QString const& name, std::vector<Parameter> const& parameters);
    // The same with the implementation found beforehand (findImplementation); nullptr
    // looks the name up as above.
    static Kiv::Value executeRegisteredFunction(QString const& name, Implementation implementation,
                                                std::vector<Parameter> const& parameters);
    // The implementation registered under the name; nullptr for a name not registered.
    // Registrations are never taken back, so a pointer found once stays valid.
    static Implementation findImplementation(QString const& name);
    // Registers the library's own functions: "as_length_draft", the statistic functions
    // "min", "max", "avg", "sigma", "variant" and "count", and "contains".
    static void initialize();

private:
    using Registration = std::pair<Function, Implementation>;
    static std::map<QString, Registration>& _user_functions();

    QString name;
    QString description;
    Category::Type_t category;
    LoopMode::Type_t loopMode;
    EditMode::Type_t editMode;
    std::vector<QString> parameters;
};

// Calls visit(value) for the values of all arguments in order, copying none: every
// stage value of a loop argument, the value of any other.
template <typename Visit> void forEachParameterValue(std::vector<Function::Parameter> const& parameters, Visit&& visit)
{
    for (Function::Parameter const& parameter : parameters) {
        if (parameter.isLoopParameter()) {
            for (Kiv::Value const& stageValue : parameter.getStageValues())
                visit(stageValue);
        } else {
            visit(parameter.getValue());
        }
    }
}

// The values of all arguments in the order of forEachParameterValue.
void collectParameterValues(std::vector<Function::Parameter> const& parameters, std::vector<Kiv::Value>* out);

// Whether an error value is among the argument values. An error at position 0 becomes
// *result; a later error that differs from *result turns it into INVALID. Callers
// start *result as INVALID, so it ends as the first value's error when every error
// equals it, and as INVALID otherwise.
bool findErrorArgument(Kiv::Value* result, std::vector<Function::Parameter> const& parameters);

// Value types whose values the "format" function passes through unformatted.
// Filled at start-up only; not locked.
void registerFormatLessType(int typeId);
bool isFormatLessType(int typeId);

namespace detail {
// Builds Function::INVALID before the static initialisers of every unit that includes
// this header (one counter object per unit; the first builds, the last destroys).
class FunctionStaticsInitializer {
public:
    FunctionStaticsInitializer();
    ~FunctionStaticsInitializer();
    FunctionStaticsInitializer(FunctionStaticsInitializer const&) = delete;
    FunctionStaticsInitializer& operator=(FunctionStaticsInitializer const&) = delete;
};
static FunctionStaticsInitializer const functionStaticsInitializer;
} // namespace detail

} // namespace Expression
} // namespace Kiv
