// The reader of the diagram text form: the one translation unit of DiagramGrammar.
#include "exp_diagram.h"
#include "exp_value_text_grammar.h"

#include <boost/phoenix.hpp>
#include <boost/spirit/include/qi.hpp>

namespace Kiv {
namespace Expression {

namespace {

namespace qi = boost::spirit::qi;
namespace phx = boost::phoenix;
using namespace grammar;

// «diagram ('expression', name=value, ...)» and nothing after it. The actions fill
// `diagram` while the parse runs, so it holds the text's reading only after the whole
// parse succeeded. Build one per parse and never copy it: the rules refer to each
// other.
struct DiagramGrammar : qi::grammar<TextIterator, TextSkipper> {
    CaseSensitiveBoolRule boolRule;
    QuotedStringRule<TextSkipper> stringRule;
    qi::rule<TextIterator, TextSkipper> parameterRule;
    qi::rule<TextIterator, TextSkipper> startRule;
    Diagram diagram;

    DiagramGrammar() : DiagramGrammar::base_type(startRule)
    {
        using qi::lit;
        auto set = [this](auto setter) { return phx::bind(setter, phx::ref(diagram), qi::_1); };
        qi::int_parser<int, 10> const integer; // no blanks inside; a value beyond 32 bits fails

        parameterRule =
            (lit(Diagram::PARAM_WIDTH) >> '=' >> integer[set(&Diagram::setWidth)])
            | (lit(Diagram::PARAM_HEIGHT) >> '=' >> integer[set(&Diagram::setHeight)])
            | (lit(Diagram::PARAM_SHOW_AVERAGE) >> '=' >> boolRule.rule[set(&Diagram::setShowAverage)])
            | (lit(Diagram::PARAM_SHOW_TOLERANCE) >> '=' >> boolRule.rule[set(&Diagram::setShowTolerance)])
            | (lit(Diagram::PARAM_SHOW_CURRENT_STAGE) >> '=' >> boolRule.rule[set(&Diagram::setShowCurrentStage)]);
        startRule = lit(Diagram::FUNCTION_NAME) >> '(' >> stringRule.rule[set(&Diagram::setExpression)]
                    >> *(',' >> parameterRule) >> ')' >> qi::eoi;
    }
};

} // namespace

bool Diagram::parseExpression(QString const& text)
{
    DiagramGrammar grammar; // not const: the actions write its diagram
    if (!parseWholeText(text, grammar))
        return false;
    *this = grammar.diagram;
    return true;
}

} // namespace Expression
} // namespace Kiv
