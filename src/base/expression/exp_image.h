// Image values: a bitmap with a hash text that identifies it and a description that
// stands for it where text is needed.
//
// Images compare by hash only. getCroppedImage() cuts the picture to its visible
// pixels once and keeps the result in a cache that const functions fill without a
// lock: an Image is used from one thread at a time. The cache is neither stored nor
// compared. load() reads the stored picture in PNG form only (what save() writes), reads
// its size before decoding it and refuses one above the host's picture bounds
// (KivZicon.h) with Kiv::IO::StreamException.
#pragma once

#include "exp_value_type.h"

#include <QImage>
#include <QMetaType>
#include <QString>

namespace Kiv {
namespace Expression {

class Image : public ValueType<Image> {
public:
    static constexpr unsigned BLOCK_VERSION = 2;

    Image() = default;
    Image(QImage const& image, QString const& hash) : image(image), hashText(hash) {}

    bool isValid() const { return !image.isNull(); }
    QImage const& getImage() const { return image; }
    QString const& getHash() const { return hashText; }
    QString const& getDescription() const { return description; }
    void setDescription(QString const& text) { description = text; }
    // The smallest rectangle holding every pixel with alpha above 0 (the 1 x 1 corner
    // when there is none); the whole image when it has no alpha channel.
    QImage const& getCroppedImage() const;

    void save(Kiv::IO::OutStream* stream) const;
    void load(Kiv::IO::InStream* stream);

    // Copies an Image, or renders an Icon at its default size; false when the icon
    // renders no pixmap (a null icon, or no QGuiApplication).
    static bool createFrom(Kiv::StageIdentifier const& stage, Kiv::Trait const& source, Kiv::Trait* out);
    static bool convertTo(Kiv::Value const& value, int targetType, Kiv::Value* out);
    static bool hash(Kiv::Value const& value, QString* out);
    static void initialize();

    friend bool operator==(Image const& a, Image const& b) { return a.hashText == b.hashText; }
    friend bool operator!=(Image const& a, Image const& b) { return !(a == b); }

private:
    QImage image;
    QString hashText; // "hash" is the name of the static hook
    QString description;
    mutable QImage croppedImage;
};

} // namespace Expression
} // namespace Kiv

Q_DECLARE_METATYPE(Kiv::Expression::Image)
