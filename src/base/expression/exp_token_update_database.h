// The renamings of tokens and value-type attributes, read from "token_updates.qlv.xml".
//
// The file is read once per process, at the first lookup: from the configuration
// directory, else from "config/" in the software directory. A missing file gives an
// empty database silently; a file that does not parse or has the wrong root gives an
// empty database and one warning on Qt's warning channel. Lookups never fail.
//
// Threads: no lock. The first getInstance() is not synchronised; lookups only read.
#pragma once

#include <KivValue.h>

#include <QMap>
#include <QString>

namespace Kiv {
namespace Expression {

class TokenUpdateDatabase {
public:
    static TokenUpdateDatabase* getInstance();
    // Reads the file again into the instance. For tests, which need files of their own;
    // the library never calls it.
    static void reload();

    // The file of a configuration level: 0 the software directory, 1 and 2 the
    // configuration directory. Kiv::ProgError for any other level.
    static QString getUpdateFileName(int level);
    // The key of an attribute of a value's type: "<script name>:<attribute>".
    static QString getAttributeKey(Kiv::Trait const& value, QString const& attribute);

    // The end of the token's renaming chain; the token itself without an entry or
    // when the chain returns to a name it passed.
    QString getUpdatedToken(QString const& token) const;
    // The end of the attribute's renaming chain through entries of the value's type
    // ("<script name>:<attribute>" keys) only; the key itself when nothing renames it
    // or the chain returns to a name it passed.
    QString getUpdatedAttribute(Kiv::Trait const& value, QString const& attribute) const;

private:
    TokenUpdateDatabase();

    void readFile();

    QMap<QString, QString> updates;
};

} // namespace Expression
} // namespace Kiv
