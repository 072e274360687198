// Icon values: a scalable icon of the host with a hash text that identifies the
// picture and a description that stands for it where text is needed.
//
// Icons compare by hash only. The stored form is the host's scalable icon followed by
// a block of the hash and the description; the scalable icon's picture and default size
// are bounded as the host's pictures are (KivZicon.h), so that converting an icon into
// an image never renders more than that.
#pragma once

#include "exp_value_type.h"

#include <KivZicon.h>

#include <QMetaType>
#include <QString>

namespace Kiv {
namespace Expression {

class Icon : public Kiv::Zicon::ScalableIcon, public ValueType<Icon> {
public:
    static constexpr unsigned BLOCK_VERSION = 2;

    Icon() = default;
    Icon(Kiv::Zicon::ScalableIcon const& icon, QString const& hash) : Kiv::Zicon::ScalableIcon(icon), hashText(hash) {}

    // The identifying hash given at construction, not the scalable icon's own.
    QString const& getHash() const { return hashText; }
    QString const& getDescription() const { return description; }
    void setDescription(QString const& text) { description = text; }

    void save(Kiv::IO::OutStream* stream) const;
    void load(Kiv::IO::InStream* stream);

    static bool convertTo(Kiv::Value const& value, int targetType, Kiv::Value* out);
    static bool hash(Kiv::Value const& value, QString* out);
    static void initialize();

    friend bool operator==(Icon const& a, Icon const& b) { return a.hashText == b.hashText; }
    friend bool operator!=(Icon const& a, Icon const& b) { return !(a == b); }

private:
    QString hashText; // "hash" is the name of the static hook
    QString description;
};

} // namespace Expression
} // namespace Kiv

Q_DECLARE_METATYPE(Kiv::Expression::Icon)
