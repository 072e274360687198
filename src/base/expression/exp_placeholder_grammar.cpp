// The reader of the placeholder text form: the one translation unit of
// PlaceholderGrammar.
#include "exp_placeholder.h"
#include "exp_value_text_grammar.h"

#include <boost/phoenix.hpp>
#include <boost/spirit/include/qi.hpp>

namespace Kiv {
namespace Expression {

namespace {

namespace qi = boost::spirit::qi;
namespace phx = boost::phoenix;
using namespace grammar;

// «placeholder ('token', 'description', automaticToken[, showDescription])» and
// nothing after it. The actions fill `placeholder` while the parse runs, so it holds
// the text's reading only after the whole parse succeeded. Build one per parse and
// never copy it: the rules refer to each other.
struct PlaceholderGrammar : qi::grammar<TextIterator, TextSkipper> {
    CaseSensitiveBoolRule boolRule;
    QuotedStringRule<TextSkipper> stringRule;
    qi::rule<TextIterator, TextSkipper> startRule;
    Placeholder placeholder;

    PlaceholderGrammar() : PlaceholderGrammar::base_type(startRule)
    {
        using qi::lit;
        auto set = [this](auto setter) { return phx::bind(setter, phx::ref(placeholder), qi::_1); };

        startRule = lit(Placeholder::FUNCTION_NAME) >> '(' >> stringRule.rule[set(&Placeholder::setToken)] >> ','
                    >> stringRule.rule[set(&Placeholder::setDescription)] >> ','
                    >> boolRule.rule[set(&Placeholder::setAutomaticToken)]
                    >> -(',' >> boolRule.rule[set(&Placeholder::setShowDescription)]) >> ')' >> qi::eoi;
    }
};

} // namespace

bool Placeholder::parseExpression(QString const& text)
{
    PlaceholderGrammar grammar; // not const: the actions write its placeholder
    if (!parseWholeText(text, grammar))
        return false;
    *this = grammar.placeholder;
    return true;
}

} // namespace Expression
} // namespace Kiv
