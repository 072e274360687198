// The reader of the diagram text form: the one translation unit of DiagramGrammar.
#include "exp_diagram.h"
#include "exp_string_rule.h"

#include <boost/phoenix.hpp>
#include <boost/spirit/include/qi.hpp>

#include <string>

namespace Kiv {
namespace Expression {

namespace {

namespace qi = boost::spirit::qi;
namespace ascii = boost::spirit::ascii;
namespace phx = boost::phoenix;

using Iterator = std::string::iterator;
using Skipper = ascii::space_type;
using QuotedString = grammar::QuotedStringRule<Skipper>; // "grammar" names Qi's base inside the struct

// «diagram ('expression', name=value, ...)» and nothing after it. The actions fill
// `diagram` while the parse runs, so it holds the text's reading only after the whole
// parse succeeded. Booleans are "true" and "false" in lower case only. Build one per
// parse and never copy it: the rules refer to each other.
struct DiagramGrammar : qi::grammar<Iterator, Skipper> {
    qi::rule<Iterator, bool(), Skipper> boolRule;
    QuotedString stringRule;
    qi::rule<Iterator, Skipper> parameterRule;
    qi::rule<Iterator, Skipper> startRule;
    Diagram diagram;

    DiagramGrammar() : DiagramGrammar::base_type(startRule)
    {
        using qi::_1;
        using qi::_val;
        using qi::lit;
        auto set = [this](auto setter) { return phx::bind(setter, phx::ref(diagram), _1); };
        qi::int_parser<int, 10> const integer; // no blanks inside; a value beyond 32 bits fails

        boolRule = lit("true")[_val = true] | lit("false")[_val = false];
        parameterRule = (lit(Diagram::PARAM_WIDTH) >> '=' >> integer[set(&Diagram::setWidth)])
                        | (lit(Diagram::PARAM_HEIGHT) >> '=' >> integer[set(&Diagram::setHeight)])
                        | (lit(Diagram::PARAM_SHOW_AVERAGE) >> '=' >> boolRule[set(&Diagram::setShowAverage)])
                        | (lit(Diagram::PARAM_SHOW_TOLERANCE) >> '=' >> boolRule[set(&Diagram::setShowTolerance)])
                        | (lit(Diagram::PARAM_SHOW_CURRENT_STAGE) >> '='
                           >> boolRule[set(&Diagram::setShowCurrentStage)]);
        startRule = lit(Diagram::FUNCTION_NAME) >> '(' >> stringRule.rule[set(&Diagram::setExpression)]
                    >> *(',' >> parameterRule) >> ')' >> qi::eoi;
    }
};

} // namespace

bool Diagram::parseExpression(QString const& text)
{
    DiagramGrammar grammar;
    std::string input(text.toUtf8().constData()); // ends at the first NUL
    Iterator first = input.begin();
    if (!qi::phrase_parse(first, input.end(), grammar, ascii::space))
        return false;
    *this = grammar.diagram;
    return true;
}

} // namespace Expression
} // namespace Kiv
