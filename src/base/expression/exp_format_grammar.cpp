// The format grammar: the text form format(expression[, 'spec'][, key=value]...) of a
// FormattedExpression. The only translation unit that compiles it.
//
// The expression inside is recognised by the expression grammar itself
// (Parse_parseExpression), so it needs no quoting; it ends before the first "," or ")"
// that cannot continue it. Quoted texts are the expression language's own, with its
// escapes, so that what toString() escapes reads back.
#include "exp_format.h"

#include "exp_parser.h"
#include "exp_string_rule.h"

#include <KivTokenFormat.h>

#include <boost/phoenix.hpp>
#include <boost/spirit/include/qi.hpp>

#include <algorithm>
#include <climits>

namespace Kiv {
namespace Expression {

namespace qi = boost::spirit::qi;

// Reads one expression of the expression language after the skipped blanks, and the
// blanks after it; the parsed program is dropped, only the position moves.
struct expression_p_parser : qi::primitive_parser<expression_p_parser> {
    template <typename Context, typename Iterator>
    struct attribute {
        // No attribute is exposed, so a semantic action on this parser would receive no text;
        // expressionTextRule wraps it in raw[] to get at the matched bytes.
        typedef qi::unused_type type;
    };

    // The iterator type is fixed instead of being a template parameter, so only a grammar over
    // std::string::iterator can use this parser.
    template <typename Context, typename Skipper, typename Attribute>
    bool parse(std::string::iterator& first, std::string::iterator const& last, Context&, Skipper const& skipper,
               Attribute&) const
    {
        // Spirit leaves skipping to each primitive parser; without this call the expression parser
        // would start on the blanks.
        qi::skip_over(first, last, skipper);
        boost::shared_ptr<ExpressionRef> handle;
        return Parse_parseExpression(first, last, &handle);
    }

    template <typename Context>
    boost::spirit::info what(Context&) const
    {
        return boost::spirit::info("expression");
    }
};

namespace grammar {

namespace ascii = boost::spirit::ascii;
namespace phx = boost::phoenix;

using Iterator = std::string::iterator;
using Skipper = ascii::space_type;
using Kiv::TokenFormat;

QString rangeText(boost::iterator_range<Iterator> const& range)
{
    return toQString(std::string(range.begin(), range.end()));
}

void setWidth(TokenFormat& format, unsigned width)
{
    // The parsed number is unsigned but the format takes an int: with a 32-bit int, 3000000000
    // becomes 2147483647 instead of turning negative.
    format.setWidth(static_cast<int>(std::min<unsigned>(width, INT_MAX)));
}

void setSpecPrecision(TokenFormat& format, int precision)
{
    // The ".n" of a spec counts decimals, so the mode is set together with the number; the
    // precision parameter calls setPrecision alone.
    format.setPrecision(precision);
    format.setPrecisionMode(TokenFormat::PRECISION_DECIMALS);
}

void setRelative(TokenFormat& format, bool relative)
{
    format.setPrecisionMode(relative ? TokenFormat::PRECISION_DECIMALS : TokenFormat::PRECISION_SIGNIFICANT);
}

// Each component is the low byte of its integer.
Kiv::Color colorOf(int red, int green, int blue, int alpha)
{
    // The casts wrap and do not clamp: 300 becomes 44 and -1 becomes 255. Hex digits give 0 to 255
    // anyway, so this matters for the decimal forms.
    return Kiv::Color(static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green),
                      static_cast<std::uint8_t>(blue), static_cast<std::uint8_t>(alpha));
}

// The target comes in as an inherited attribute, while the TokenFormat under construction is a
// local of the start rule. Rules hold references to one another, so they are members and live as
// long as the grammar.
struct FormatGrammar : qi::grammar<Iterator, void(FormattedExpression&), qi::locals<TokenFormat>, Skipper> {
    FormatGrammar();

    qi::rule<Iterator, bool(), Skipper> boolRule;
    QuotedStringRule<> stringRule;
    qi::rule<Iterator, QString(), Skipper> expressionTextRule;
    qi::rule<Iterator, bool(), Skipper> signRule;
    qi::rule<Iterator, int(), Skipper> precisionRule;
    qi::rule<Iterator, TokenFormat::FloatMode_t(), Skipper> floatModeRule;
    qi::rule<Iterator, QString(), Skipper> unitRule;
    // Takes the format built so far and yields a changed copy. The second attribute receives the
    // settings kept in the expression itself: the colour expression and the date format.
    qi::rule<Iterator, TokenFormat(TokenFormat, FormattedExpression&), Skipper> parameterRule;
    qi::rule<Iterator, TokenFormat(TokenFormat), Skipper> formatSpecRule;
    qi::rule<Iterator, Kiv::Color(), Skipper> hexColorRule;
    qi::rule<Iterator, Kiv::Color(), Skipper> colorRule;
    qi::rule<Iterator, Kiv::Color(), Skipper> colorValueRule;
    qi::rule<Iterator, void(FormattedExpression&), qi::locals<TokenFormat>, Skipper> startRule;
};

FormatGrammar::FormatGrammar() : FormatGrammar::base_type(startRule)
{
    using ascii::no_case;
    using qi::_1;
    using qi::_2;
    using qi::_3;
    using qi::_4;
    using qi::_a;
    using qi::_r1;
    using qi::_r2;
    using qi::_val;
    using qi::int_;
    using qi::lexeme;
    using qi::lit;
    using qi::raw;
    // Exactly two digits make one component, so #ff8000 splits into 255, 128 and 0.
    qi::uint_parser<unsigned, 16, 2, 2> const hexByte;
    QString (*const text)(std::vector<char> const&) = &textOfBytes;

    // Once a rule has semantic actions, Qi no longer passes attributes up by itself, so each rule
    // here that yields a value must assign _val.
    boolRule = no_case[lit("true")][_val = true] | no_case[lit("false")][_val = false];
    expressionTextRule = raw[expression_p_parser()][_val = phx::bind(&rangeText, _1)];
    signRule = lit('+')[_val = true] | lit('-')[_val = false];
    precisionRule = lit('.') >> int_[_val = _1];
    floatModeRule = lit('e')[_val = TokenFormat::FLOAT_EXPONENT_LOWER] | lit('E')[_val = TokenFormat::FLOAT_EXPONENT_UPPER];
    // lexeme keeps the blanks between the brackets, so "[m s]" gives "m s". The text may be empty
    // but cannot contain a bracket itself.
    unitRule = lexeme[lit('[') >> (*(qi::char_ - '[' - ']'))[_val = phx::bind(text, _1)] >> ']'];

    // The incoming format is copied first because the setters then work on that copy. Requiring
    // '=' after the key keeps a key that is the start of another from matching it. The colour key
    // appears twice and the order matters: 10,20,30 is taken as a literal colour, while a lone 5
    // fails there for want of a comma and is tried as an expression.
    parameterRule =
        qi::eps[_val = _r1]
        >> ((lit(TokenFormat::PARAM_SIGNED) >> '=' >> boolRule[phx::bind(&TokenFormat::setSign, _val, _1)])
            | (lit(TokenFormat::PARAM_WIDTH) >> '=' >> int_[phx::bind(&TokenFormat::setWidth, _val, _1)])
            | (lit(TokenFormat::PARAM_MAX_WIDTH) >> '=' >> int_[phx::bind(&TokenFormat::setMaxWidth, _val, _1)])
            | (lit(TokenFormat::PARAM_PRECISION) >> '=' >> int_[phx::bind(&TokenFormat::setPrecision, _val, _1)])
            | (lit(TokenFormat::PARAM_RELATIVE) >> '=' >> boolRule[phx::bind(&setRelative, _val, _1)])
            | (lit(TokenFormat::PARAM_SHOW_UNIT) >> '=' >> boolRule[phx::bind(&TokenFormat::setShowUnit, _val, _1)])
            | (lit(TokenFormat::PARAM_TRANSLATED) >> '='
               >> boolRule[phx::bind(&TokenFormat::setTranslated, _val, _1)])
            | (lit(TokenFormat::PARAM_UNIT) >> '=' >> stringRule.rule[phx::bind(&TokenFormat::setUnit, _val, _1)])
            | (lit(TokenFormat::PARAM_COLOR) >> '=' >> colorValueRule[phx::bind(&TokenFormat::setColor, _val, _1)])
            | (lit(TokenFormat::PARAM_COLOR) >> '='
               >> expressionTextRule[phx::bind(&FormattedExpression::setColorExpression, _r2, _1)])
            | (lit(FormattedExpression::PARAM_DATE_FORMAT) >> '='
               >> stringRule.rule[phx::bind(&FormattedExpression::setDateFormat, _r2, _1)])
            | (lit("use_ellipsis") >> '=' >> boolRule));

    // Every part is optional but the order is fixed. "+10.3e[mm]" sets the sign, width 10, three
    // decimals, the lower-case exponent and the unit "mm"; an empty spec returns the incoming
    // format unchanged. An action runs only when its part is present.
    formatSpecRule = qi::eps[_val = _r1]
                     >> -signRule[phx::bind(&TokenFormat::setSign, _val, _1)]
                     >> -qi::uint_[phx::bind(&setWidth, _val, _1)]
                     >> -precisionRule[phx::bind(&setSpecPrecision, _val, _1)]
                     >> -floatModeRule[phx::bind(&TokenFormat::setFloatMode, _val, _1)]
                     >> -unitRule[phx::bind(&TokenFormat::setUnit, _val, _1)];

    // The four-byte form must come first: on #ff000080 the three-byte form would match and leave
    // "80" unread. It adds alpha 255.
    hexColorRule = lexeme[(lit('#') >> hexByte >> hexByte >> hexByte >> hexByte)
                              [_val = phx::bind(&colorOf, _1, _2, _3, _4)]]
                   | lexeme[(lit('#') >> hexByte >> hexByte >> hexByte)[_val = phx::bind(&colorOf, _1, _2, _3, 255)]];
    // Here too four components are tried before three, otherwise 10,20,30,40 would stop after 30.
    // In 10,20,30 followed by a further parameter, the fourth number fails and the three-number
    // form takes over.
    colorRule = (lit('"') >> hexColorRule[_val = _1] >> '"')
                | (lit('\'') >> hexColorRule[_val = _1] >> '\'')
                | hexColorRule[_val = _1]
                | (int_ >> ',' >> int_ >> ',' >> int_ >> ',' >> int_)[_val = phx::bind(&colorOf, _1, _2, _3, _4)]
                | (int_ >> ',' >> int_ >> ',' >> int_)[_val = phx::bind(&colorOf, _1, _2, _3, 255)];
    colorValueRule = (no_case[lit("color")] >> '(' >> colorRule[_val = _1] >> ')') | colorRule[_val = _1];

    // The spec fills _a first and each parameter then builds on it, so a width parameter replaces
    // a width from the spec. The finished format reaches the target only at the end of the input,
    // which makes trailing text a failure.
    startRule = qi::eps[_a = phx::construct<TokenFormat>()]
                >> lit("format") >> '(' >> expressionTextRule[phx::bind(&FormattedExpression::setExpression, _r1, _1)]
                >> -((lit(',') >> '"' >> formatSpecRule(_a)[_a = _1] >> '"')
                     | (lit(',') >> '\'' >> formatSpecRule(_a)[_a = _1] >> '\''))
                >> -(lit(',') >> (parameterRule(_a, _r1)[_a = _1] % ','))
                >> ')' >> qi::eoi[phx::bind(&FormattedExpression::setFormat, _r1, _a)];
}

} // namespace grammar

bool parseFormatGrammar(std::string& input, FormattedExpression& target)
{
    grammar::FormatGrammar const formatGrammar;
    std::string::iterator first = input.begin();
    // Actions write to the target while parts match, so a failed parse can leave it with the
    // expression already set. Blanks are skipped between tokens and before the end.
    return qi::phrase_parse(first, input.end(), formatGrammar(boost::phoenix::ref(target)), grammar::ascii::space);
}

} // namespace Expression
} // namespace Kiv
