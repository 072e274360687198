// Diagram values: an expression for the host to draw as a diagram, with a width and a
// height (AUTOMATIC for either lets the host choose) and three display switches.
//
// A diagram is made by the expression function "diagram", read from its text form
// «diagram ('a+b', width=200, show_average=false)» by parseExpression(), or loaded from
// its stored block. It has no conversion to text: the host's display text of a Diagram
// value is the type's name in angle brackets. The host owns the units of width and
// height and how the diagram is drawn.
#pragma once

#include "exp_functions.h"
#include "exp_value_type.h"

#include <QMetaType>
#include <QString>
#include <vector>

namespace Kiv {
namespace Expression {

class Diagram : public ValueType<Diagram> {
public:
    // The keyword of the text form and the name of the expression function.
    static constexpr char const* FUNCTION_NAME = "diagram";
    // The names of the text form's items and of the function's named arguments.
    static constexpr char const* PARAM_WIDTH = "width";
    static constexpr char const* PARAM_HEIGHT = "height";
    static constexpr char const* PARAM_SHOW_AVERAGE = "show_average";
    static constexpr char const* PARAM_SHOW_TOLERANCE = "show_tolerance";
    static constexpr char const* PARAM_SHOW_CURRENT_STAGE = "show_current_stage";
    static constexpr int AUTOMATIC = -1;
    static constexpr unsigned BLOCK_VERSION = 2;

    Diagram() = default;
    explicit Diagram(QString const& expression) : expression(expression) {}

    QString const& getExpression() const { return expression; }
    void setExpression(QString const& text) { expression = text; }
    int getWidth() const { return width; }
    void setWidth(int value) { width = value; }
    int getHeight() const { return height; }
    void setHeight(int value) { height = value; }
    bool getShowAverage() const { return showAverage; }
    void setShowAverage(bool show) { showAverage = show; }
    bool getShowTolerance() const { return showTolerance; }
    void setShowTolerance(bool show) { showTolerance = show; }
    bool getShowCurrentStage() const { return showCurrentStage; }
    void setShowCurrentStage(bool show) { showCurrentStage = show; }

    // «diagram ('<expression>'[, width=<w>][, height=<h>], show_average=<b>,
    // show_tolerance=<b>, show_current_stage=<b>)»; width and height only when not
    // AUTOMATIC, the expression escaped by Kiv::quotePythonString.
    QString createExpression() const;
    // Reads the whole text form (items after the expression in any order, each
    // optional, the last of a repeated name winning; Booleans in lower case only).
    // On success every field is replaced, those the text leaves out by their defaults;
    // on failure the object is unchanged and the result is false.
    bool parseExpression(QString const& text);

    void save(Kiv::IO::OutStream* stream) const;
    // A block newer than BLOCK_VERSION raises StreamException; the object changes only
    // when the whole block was read.
    void load(Kiv::IO::InStream* stream);

    // The expression function "diagram": the first argument (unnamed) is the expression
    // text, the others are named width, height and switches.
    static Kiv::Value function(std::vector<Function::Parameter> const& parameters);
    static void initialize();

    friend bool operator==(Diagram const& a, Diagram const& b)
    {
        return a.expression == b.expression && a.width == b.width && a.height == b.height
               && a.showAverage == b.showAverage && a.showTolerance == b.showTolerance
               && a.showCurrentStage == b.showCurrentStage;
    }
    friend bool operator!=(Diagram const& a, Diagram const& b) { return !(a == b); }

private:
    QString expression;
    int width = AUTOMATIC;
    int height = AUTOMATIC;
    bool showAverage = true;
    bool showTolerance = true;
    bool showCurrentStage = true;
};

} // namespace Expression
} // namespace Kiv

Q_DECLARE_METATYPE(Kiv::Expression::Diagram)
