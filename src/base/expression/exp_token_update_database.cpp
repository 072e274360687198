#include "exp_token_update_database.h"

#include <KivException.h>
#include <KivInit.h>
#include <KivTranslate.h>

#include <QDomDocument>
#include <QDomElement>
#include <QDomNodeList>
#include <QFile>
#include <QSet>
#include <QtGlobal>

namespace Kiv {
namespace Expression {

namespace {

char const* const UPDATE_FILE_NAME = "token_updates.qlv.xml";

// Whether the instance has read the file already, so that reload() reads it only once more.
bool instanceBuilt = false;

QString translated(char const* text, char const* id)
{
    return Kiv::translate("KivExpression_Token_err", text, id);
}

// A reason the update file yields no renamings.
class XMLParseException : public Kiv::Exception {
public:
    explicit XMLParseException(QString const& message) : Kiv::Exception(message) {}
    XMLParseException(QDomNode const& node, QString const& message)
        : Kiv::Exception(translated("%2 in line %1", "id=31737").arg(QString::number(node.lineNumber()), message))
    {
    }
};

QString typedKey(QString const& type, QString const& name)
{
    return QString("%1:%2").arg(type, name);
}

// The end of the renaming chain from start, each step looked up under keyOf(name); start
// itself when the chain returns to a name it passed.
template <class KeyOf>
QString followRenamings(QMap<QString, QString> const& updates, QString const& start, KeyOf keyOf)
{
    QString current = start;
    QSet<QString> seen;
    for (auto found = updates.constFind(keyOf(current)); found != updates.constEnd();
         found = updates.constFind(keyOf(current))) {
        current = found.value();
        if (seen.contains(current))
            return start;
        seen.insert(current);
    }
    return current;
}

// "-" stands for no name at all.
QString nameAttribute(QDomElement const& token, QString const& attribute)
{
    QString const value = token.attribute(attribute);
    return value == "-" ? QString() : value;
}

// Every element of the tag below the parent, at any depth, in document order.
template <typename Visit> void forEachDescendant(QDomElement const& parent, QString const& tag, Visit visit)
{
    QDomNodeList const nodes = parent.elementsByTagName(tag);
    for (int i = 0; i < nodes.count(); ++i)
        visit(nodes.at(i).toElement());
}

} // namespace

TokenUpdateDatabase* TokenUpdateDatabase::getInstance()
{
    static TokenUpdateDatabase instance;
    return &instance;
}

void TokenUpdateDatabase::reload()
{
    bool const alreadyRead = instanceBuilt;
    TokenUpdateDatabase* const instance = getInstance();
    if (!alreadyRead)
        return;
    instance->updates.clear();
    instance->readFile();
}

TokenUpdateDatabase::TokenUpdateDatabase()
{
    readFile();
    instanceBuilt = true;
}

QString TokenUpdateDatabase::getUpdateFileName(int level)
{
    switch (level) {
    case 0:
        return KivInit::getSoftwareDirectory(0) + "/config/" + UPDATE_FILE_NAME;
    case 1:
    case 2:
        return KivInit::getConfigDirectory(0) + "/" + UPDATE_FILE_NAME;
    }
    throw Kiv::ProgError("Kiv::Expression::TokenUpdateDatabase::getUpdateFileName", "exp_token_update_database", 244,
                         "Unknown config level");
}

QString TokenUpdateDatabase::getAttributeKey(Kiv::Trait const& value, QString const& attribute)
{
    return typedKey(value.getScriptName(), attribute);
}

void TokenUpdateDatabase::readFile()
{
    bool opened = false;
    try {
        // Levels 1 and 2 are the same file, so level 1 is not tried on its own.
        QFile file(getUpdateFileName(2));
        if (!file.open(QIODevice::ReadOnly)) {
            file.setFileName(getUpdateFileName(0));
            if (!file.open(QIODevice::ReadOnly))
                throw XMLParseException(translated("Cannot open file \"%1\".", "id=31739").arg(getUpdateFileName(0)));
        }
        opened = true;

        QDomDocument document;
        QString error;
        int line = -1;
        if (!document.setContent(&file, false, &error, &line))
            throw XMLParseException(translated("Error in line %1: %2", "id=31740").arg(QString::number(line), error));
        QDomElement const root = document.documentElement();
        if (root.tagName() != "migrations")
            throw XMLParseException(root, translated("Invalid XML tag. '%1' is expected but '%2' is given.", "id=31738")
                                              .arg("migrations", root.tagName()));

        forEachDescendant(root, "migration", [this](QDomElement const& migration) {
            forEachDescendant(migration, "element", [this](QDomElement const& element) {
                forEachDescendant(element, "token", [this](QDomElement const& token) {
                    QString const name = nameAttribute(token, "name");
                    QString const newName = nameAttribute(token, "new_name");
                    if (name.isEmpty() || newName.isEmpty())
                        return;
                    updates[token.hasAttribute("type") ? typedKey(token.attribute("type"), name) : name] = newName;
                });
            });
        });
    } catch (XMLParseException const& failure) {
        // The database stays empty. A missing file is normal; a broken one is worth a word.
        if (opened)
            qWarning("%s", qUtf8Printable(failure.getText()));
    }
}

QString TokenUpdateDatabase::getUpdatedToken(QString const& token) const
{
    return followRenamings(updates, token, [](QString const& name) { return name; });
}

QString TokenUpdateDatabase::getUpdatedAttribute(Kiv::Trait const& value, QString const& attribute) const
{
    // Only entries of the value's type rename an attribute: a plain token of the same
    // name as a step of the chain is another thing.
    QString const type = value.getScriptName();
    QString const updated =
        followRenamings(updates, attribute, [&type](QString const& name) { return typedKey(type, name); });
    return updated == attribute ? typedKey(type, attribute) : updated;
}

} // namespace Expression
} // namespace Kiv
