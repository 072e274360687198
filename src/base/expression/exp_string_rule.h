// The quoted text of the language, shared by every grammar that reads it. Private to
// the grammar translation units (it includes Spirit Qi); never installed.
//
// A text stands between double quotes or between single quotes; inside, the six
// escapes \t \r \n \\ \" \' stand for their characters and every other byte stands for
// itself (a backslash before any other byte stays a backslash). These are exactly the
// escapes Kiv::quotePythonString writes, so every text it escapes reads back. The
// attribute is the bytes between the quotes decoded as UTF-8 up to the first zero byte
// (toQString). The rule is a lexeme: nothing is skipped inside it.
//
// Use from another grammar: hold a QuotedStringRule as a member (it must outlive the
// rules that refer to it, so a member of the grammar struct is right; it is neither
// copyable nor movable) and refer to its `rule`:
//
//     struct MyGrammar : qi::grammar<std::string::iterator, Attr(), ascii::space_type> {
//         QuotedStringRule<> quoted;
//         qi::rule<std::string::iterator, QString(), ascii::space_type> titleRule;
//         MyGrammar() : MyGrammar::base_type(...) { titleRule = lit("title") >> quoted.rule; }
//     };
//
// A grammar without a skipper takes QuotedStringRule<qi::unused_type>, whose rule has
// no skipper.
#pragma once

#include "exp_parser.h"

#include <QString>
#include <boost/phoenix.hpp>
#include <boost/spirit/include/qi.hpp>

#include <string>
#include <type_traits>
#include <vector>

namespace Kiv {
namespace Expression {
namespace grammar {

// The six escapes of quoted texts, each to its character.
struct EscapeSymbols : boost::spirit::qi::symbols<char, char> {
    EscapeSymbols()
    {
        add("\\t", '\t')("\\r", '\r')("\\n", '\n')("\\\\", '\\')("\\\"", '"')("\\'", '\'');
    }
};

// Built once per process and then only read. A copy of qi::symbols shares its lookup
// table, so every grammar's copy of this one costs no allocation.
// (Returned as the base: qi::symbols takes a derived type for a range of names.)
inline boost::spirit::qi::symbols<char, char> const& escapeSymbolsPrototype()
{
    static EscapeSymbols const prototype;
    return prototype;
}

// The text of the bytes between the quotes.
inline QString textOfBytes(std::vector<char> const& bytes)
{
    return toQString(std::string(bytes.begin(), bytes.end()));
}

template <typename Skipper = boost::spirit::ascii::space_type>
struct QuotedStringRule {
    using Iterator = std::string::iterator;
    using Rule = typename std::conditional<std::is_same<Skipper, boost::spirit::qi::unused_type>::value,
                                           boost::spirit::qi::rule<Iterator, QString()>,
                                           boost::spirit::qi::rule<Iterator, QString(), Skipper>>::type;

    QuotedStringRule()
    {
        namespace qi = boost::spirit::qi;
        namespace phx = boost::phoenix;
        using qi::_1;
        using qi::_val;
        using qi::lit;
        rule = qi::lexeme[(lit('"') >> *(escapeSymbols | (qi::char_ - '"')) >> '"')[_val = phx::bind(&textOfBytes, _1)]
                          | (lit('\'') >> *(escapeSymbols | (qi::char_ - '\'')) >> '\'')
                                [_val = phx::bind(&textOfBytes, _1)]];
    }
    QuotedStringRule(QuotedStringRule const&) = delete;
    QuotedStringRule& operator=(QuotedStringRule const&) = delete;

    // Shares the prototype's table: nothing may add to or remove from it.
    boost::spirit::qi::symbols<char, char> escapeSymbols{escapeSymbolsPrototype()};
    Rule rule;
};

} // namespace grammar
} // namespace Expression
} // namespace Kiv
