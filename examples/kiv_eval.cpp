// kiv_eval: starts the library as a host does and evaluates the texts it is given
// against a small demo object through the process-wide cache, printing each value with
// its type, or the error message.
//
//   kiv_eval [--stage N] [--index N] [--text plain|rich|expression] TEXT...
//
// Each TEXT is read in the mode last chosen: an expression (the default, or after
// "--text expression"), or a text with expressions between "$" signs printed with the
// values in place, as plain or as rich text. Diagram and placeholder values print in
// their text form, special symbols with their description and HTML.
//
// The demo object is a measured circle with three stages (1, 2, 3):
//   diameter  length (mm) per stage: 10.02, 10.05, 9.98
//   angle     angle (rad) per stage: 0.5, 0.52, 0.49
//   name      text "circle 7"
//   points    list of three lengths (mm): 1.5, 2.5, 3.5
//   center    vector (1, 2, 3) in mm
//   tolerance number 0.05
// Stage 2 is read unless --stage says otherwise; no index unless --index says so.
#include <KivExpression>
#include <KivVector.h>

#include <QGuiApplication>
#include <QStringList>
#include <cstdio>
#include <map>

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

// The cache stores values only of objects inside a project, so the circle has a parent.
class DemoObject : public Kiv::StageObject {
public:
    explicit DemoObject(Kiv::TObject const* parent) : Kiv::StageObject(parent)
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
    int const type = value.userType();
    QString shown = value.toString();
    if (type == qMetaTypeId<Diagram>())
        shown = value.value<Diagram>().createExpression();
    else if (type == qMetaTypeId<Placeholder>())
        shown = value.value<Placeholder>().createExpression();
    else if (type == qMetaTypeId<Symbol>())
        shown = value.value<Symbol>().getDescription() + ", HTML " + value.value<Symbol>().toHtml();
    QString text = shown + " (" + value.getScriptName();
    if (value.getUnit())
        text += ", " + value.getUnit()->getSymbol();
    return text + ")";
}

} // namespace

int main(int argc, char** argv)
{
    // Icons and images need a GUI application; the example needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    InitLibrary();

    enum class Mode { EXPRESSION, PLAIN, RICH };
    Kiv::StageIdentifier stage(2);
    Kiv::IndexIdentifier index = Kiv::IndexIdentifier::NO_INDEX;
    std::vector<std::pair<Mode, QString>> texts;
    Mode mode = Mode::EXPRESSION;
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
            QString const name = arguments[++i];
            if (name == "plain")
                mode = Mode::PLAIN;
            else if (name == "rich")
                mode = Mode::RICH;
            else if (name == "expression")
                mode = Mode::EXPRESSION;
            else {
                std::fprintf(stderr, "kiv_eval: --text needs plain, rich or expression\n");
                return 2;
            }
        } else {
            texts.emplace_back(mode, arguments[i]);
        }
    }
    if (texts.empty()) {
        std::fprintf(stderr, "usage: kiv_eval [--stage N] [--index N] [--text plain|rich|expression] TEXT...\n");
        return 2;
    }

    Kiv::TObject const project;
    DemoObject const object(&project);
    TokenSource const source(&object);
    ExpressionCache* const cache = ExpressionCache::getExpressionCache();
    for (auto const& [textMode, text] : texts) {
        if (textMode == Mode::EXPRESSION) {
            // Errors come back as error values, whose text is the message.
            Kiv::Value const value = cache->getValue(&source, text, stage, index);
            std::printf("%s = %s\n", qPrintable(text), qPrintable(describe(value)));
        } else {
            Tools::TextMode_t const rendering = textMode == Mode::RICH ? Tools::RICH_TEXT : Tools::PLAIN_TEXT;
            std::printf("%s -> %s\n", qPrintable(text),
                        qPrintable(Tools::resolveExpressions(cache, &source, stage, index, text, rendering)));
        }
    }
    return 0;
}
