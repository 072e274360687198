// What the text readers of the diagram and placeholder values share. Private to their
// grammar translation units (it includes Spirit Qi); never installed.
//
// Their texts are read with the language's quoted-string rule (exp_string_rule.h) and
// Booleans of their own: "true" and "false" in lower case only, where the expression
// language takes any case.
#pragma once

#include "exp_string_rule.h"

#include <QString>
#include <boost/spirit/include/qi.hpp>

#include <string>

namespace Kiv {
namespace Expression {
namespace grammar {

using TextIterator = std::string::iterator;
using TextSkipper = boost::spirit::ascii::space_type;

// A member of the grammar (neither copyable nor movable), like QuotedStringRule.
struct CaseSensitiveBoolRule {
    CaseSensitiveBoolRule()
    {
        namespace qi = boost::spirit::qi;
        rule = qi::lit("true")[qi::_val = true] | qi::lit("false")[qi::_val = false];
    }
    CaseSensitiveBoolRule(CaseSensitiveBoolRule const&) = delete;
    CaseSensitiveBoolRule& operator=(CaseSensitiveBoolRule const&) = delete;

    boost::spirit::qi::rule<TextIterator, bool(), TextSkipper> rule;
};

// Whether `grammar` matches the whole text up to its first NUL, ASCII blanks skipped.
template <typename Grammar> bool parseWholeText(QString const& text, Grammar const& grammar)
{
    std::string input(text.toUtf8().constData());
    TextIterator first = input.begin();
    return boost::spirit::qi::phrase_parse(first, input.end(), grammar, boost::spirit::ascii::space);
}

} // namespace grammar
} // namespace Expression
} // namespace Kiv
