// The reader of the placeholder text form: the one translation unit of
// PlaceholderGrammar.
#include "exp_placeholder.h"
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

// «placeholder ('token', 'description', automaticToken[, showDescription])» and
// nothing after it. The actions fill `placeholder` while the parse runs, so it holds
// the text's reading only after the whole parse succeeded. Booleans are "true" and
// "false" in lower case only. Build one per parse and never copy it: the rules refer
// to each other.
struct PlaceholderGrammar : qi::grammar<Iterator, Skipper> {
    qi::rule<Iterator, bool(), Skipper> boolRule;
    QuotedString stringRule;
    qi::rule<Iterator, Skipper> startRule;
    Placeholder placeholder;

    PlaceholderGrammar() : PlaceholderGrammar::base_type(startRule)
    {
        using qi::_1;
        using qi::_val;
        using qi::lit;
        auto set = [this](auto setter) { return phx::bind(setter, phx::ref(placeholder), _1); };

        boolRule = lit("true")[_val = true] | lit("false")[_val = false];
        startRule = lit(Placeholder::FUNCTION_NAME) >> '(' >> stringRule.rule[set(&Placeholder::setToken)] >> ','
                    >> stringRule.rule[set(&Placeholder::setDescription)] >> ','
                    >> boolRule[set(&Placeholder::setAutomaticToken)]
                    >> -(',' >> boolRule[set(&Placeholder::setShowDescription)]) >> ')' >> qi::eoi;
    }
};

} // namespace

bool Placeholder::parseExpression(QString const& text)
{
    PlaceholderGrammar grammar;
    std::string input(text.toUtf8().constData()); // ends at the first NUL
    Iterator first = input.begin();
    if (!qi::phrase_parse(first, input.end(), grammar, ascii::space))
        return false;
    *this = grammar.placeholder;
    return true;
}

} // namespace Expression
} // namespace Kiv
