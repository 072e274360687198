// kiv_eval: evaluates the expression texts it is given against a small demo object and
// prints each value with its type, or the error message.
//
//   kiv_eval [--stage N] [--index N] EXPRESSION...
//   kiv_eval [--stage N] [--index N] --text plain|rich TEXT...
//
// With --text each argument is a text with expressions between "$" signs, printed with
// the values in place, as plain or as rich text.
//
// The demo object is a measured circle with three stages (1, 2, 3):
//   diameter  length (mm) per stage: 10.02, 10.05, 9.98
//   angle     angle (rad) per stage: 0.5, 0.52, 0.49
//   name      text "circle 7"
//   points    list of three lengths (mm): 1.5, 2.5, 3.5
//   center    vector (1, 2, 3) in mm
//   tolerance number 0.05
// Stage 2 is read unless --stage says otherwise; no index unless --index says so.
#include <KivExpressionFormat>
#include <KivObject.h>
#include <KivVector.h>
#include <exp_cache.h>
#include <exp_execution_cache.h>
#include <exp_expression.h>
#include <exp_functions.h>
#include <exp_token_source.h>
#include <exp_tools.h>

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <map>
#include <memory>

using namespace Kiv::Expression;

namespace {

class DemoTokens : public Kiv::TokenInterface {
public:
    DemoTokens()
    {
        double const diameters[] = {10.02, 10.05, 9.98};
        double const angles[] = {0.5, 0.52, 0.49};
        for (unsigned s = 0; s < 3; ++s) {
            perStage["diameter"][s + 1] = Kiv::Value(diameters[s], Kiv::uLength);
            perStage["angle"][s + 1] = Kiv::Value(angles[s], Kiv::uAngle);
        }
        fixed["name"] = Kiv::Value("circle 7");
        fixed["points"] = Kiv::Value(QVariant(QVariantList{1.5, 2.5, 3.5}), Kiv::uLength);
        fixed["center"] = Kiv::Value::fromPayload(Kiv::Vec3d(1, 2, 3), Kiv::uLength);
        fixed["tolerance"] = Kiv::Value(0.05);
    }

    using Kiv::TokenInterface::getValue;
    Kiv::Value getValue(QString const& name, Kiv::IndexIdentifier const&,
                        Kiv::StageIdentifier const& stage) const override
    {
        auto const staged = perStage.find(name);
        if (staged != perStage.end()) {
            auto const value = staged->second.find(stage.getIdentifier());
            return value == staged->second.end() ? Kiv::Value::INVALID : value->second;
        }
        auto const found = fixed.find(name);
        return found == fixed.end() ? Kiv::Value::UNKNOWN : found->second;
    }

private:
    std::map<QString, std::map<unsigned, Kiv::Value>> perStage;
    std::map<QString, Kiv::Value> fixed;
};

class DemoObject : public Kiv::StageObject {
public:
    DemoObject()
    {
        for (unsigned s = 1; s <= 3; ++s)
            setStage(Kiv::StageIdentifier(s));
    }
    Kiv::TokenInterface const* getTokenInterface() const override { return &tokens; }

private:
    DemoTokens tokens;
};

QString describe(Kiv::Value const& value)
{
    QString text = value.toString() + " (" + value.getScriptName();
    if (value.getUnit())
        text += ", " + value.getUnit()->getSymbol();
    return text + ")";
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    Function::initialize();
    FormattedExpression::initialize();

    Kiv::StageIdentifier stage(2);
    Kiv::IndexIdentifier index = Kiv::IndexIdentifier::NO_INDEX;
    QString textMode;
    QStringList texts;
    QStringList const arguments = application.arguments().mid(1);
    for (int i = 0; i < arguments.size(); ++i) {
        if ((arguments[i] == "--stage" || arguments[i] == "--index") && i + 1 < arguments.size()) {
            bool ok = false;
            unsigned const number = arguments[i + 1].toUInt(&ok);
            if (!ok) {
                std::fprintf(stderr, "kiv_eval: %s needs a number\n", qPrintable(arguments[i]));
                return 2;
            }
            if (arguments[i] == "--stage")
                stage = Kiv::StageIdentifier(number);
            else
                index = Kiv::IndexIdentifier(number);
            ++i;
        } else if (arguments[i] == "--text" && i + 1 < arguments.size()) {
            textMode = arguments[++i];
            if (textMode != "plain" && textMode != "rich") {
                std::fprintf(stderr, "kiv_eval: --text needs plain or rich\n");
                return 2;
            }
        } else {
            texts << arguments[i];
        }
    }
    if (texts.isEmpty()) {
        std::fprintf(stderr, "usage: kiv_eval [--stage N] [--index N] EXPRESSION...\n"
                             "       kiv_eval [--stage N] [--index N] --text plain|rich TEXT...\n");
        return 2;
    }

    DemoObject const object;
    TokenSource const source(&object);
    if (!textMode.isEmpty()) {
        Tools::TextMode_t const mode = textMode == "rich" ? Tools::RICH_TEXT : Tools::PLAIN_TEXT;
        for (QString const& text : texts)
            std::printf("%s\n", qPrintable(Tools::resolveExpressions(ExpressionCache::getExpressionCache(), &source,
                                                                     stage, index, text, mode)));
        return 0;
    }
    for (QString const& text : texts) {
        try {
            std::unique_ptr<Expression> const expression(Expression::parse(text));
            ExecutionCache cache(&source, stage, index);
            std::printf("%s = %s\n", qPrintable(text), qPrintable(describe(expression->compute(&cache))));
        } catch (ExpressionException const& error) {
            std::printf("%s : error: %s\n", qPrintable(text), qPrintable(error.getText()));
        }
    }
    return 0;
}
