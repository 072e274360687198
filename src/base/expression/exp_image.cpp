#include "exp_image.h"

#include "exp_functions.h"
#include "exp_icon.h"

#include <KivIO.h>
#include <KivTranslate.h>
#include <KivZicon.h>

#include <QBuffer>
#include <QDataStream>
#include <QPixmap>
#include <QtEndian>
#include <algorithm>
#include <memory>

namespace Kiv {
namespace Expression {

namespace {

char const* const ERROR_CONTEXT = "Expression_Image_err";

// Qt's image serialisation with the default stream version: a big-endian marker
// (0 for a null image, else 1 and the PNG form).
QByteArray serialise(QImage const& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QDataStream stream(&buffer);
    stream << image;
    return bytes;
}

// Reads Qt's image serialisation back: bytes that hold no picture give a null image, as
// Qt's reader does. Qt writes the PNG form, and only that is read, with the picture's
// size checked before it is decoded (a picture above the host's bounds raises
// Kiv::IO::StreamException).
QImage deserialise(QByteArray const& bytes)
{
    if (bytes.size() < 4 || qFromBigEndian<qint32>(bytes.constData()) == 0)
        return QImage();
    return Kiv::Zicon::readPng(bytes.mid(4));
}

} // namespace

QImage const& Image::getCroppedImage() const
{
    if (!croppedImage.isNull())
        return croppedImage;
    if (!image.hasAlphaChannel()) {
        croppedImage = image;
        return croppedImage;
    }
    int minX = -1, minY = -1, maxX = -1, maxY = -1;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (qAlpha(image.pixel(x, y)) > 0) {
                // x only grows, so the first visible column is the left bound.
                if (minX == -1)
                    minX = x;
                maxX = x;
                if (minY == -1 || y < minY)
                    minY = y;
                if (maxY == -1 || y > maxY)
                    maxY = y;
            }
    minX = std::max(minX, 0);
    minY = std::max(minY, 0);
    maxX = std::max(maxX, 0);
    maxY = std::max(maxY, 0);
    croppedImage = image.copy(minX, minY, maxX - minX + 1, maxY - minY + 1);
    return croppedImage;
}

void Image::save(Kiv::IO::OutStream* stream) const
{
    QByteArray const bytes = serialise(image);
    writeBlock(stream, BLOCK_VERSION, int(bytes.size()), bytes, hashText, description);
}

void Image::load(Kiv::IO::InStream* stream)
{
    unsigned const version = openVersionedBlock(stream, BLOCK_VERSION, ERROR_CONTEXT, "id=23230");
    int const count = stream->readInt();
    // Checked before anything is allocated: the count comes from outside.
    if (count < 0 || static_cast<unsigned>(count) > stream->bytesLeft())
        throw Kiv::IO::StreamException(
            Kiv::translate(ERROR_CONTEXT, "The stored image size is invalid.", "id=90201#draft"));
    QByteArray const bytes = stream->readBytes(static_cast<unsigned>(count));
    QString loadedHash = stream->readString();
    QString loadedDescription = version >= 2 ? stream->readString() : QString();
    stream->closeBlock();
    image = deserialise(bytes);  // may raise: nothing is assigned before it
    hashText = std::move(loadedHash);
    description = std::move(loadedDescription);
    croppedImage = QImage();
}

bool Image::createFrom(Kiv::StageIdentifier const& stage, Kiv::Trait const& source, Kiv::Trait* out)
{
    if (source.userType() != qMetaTypeId<Icon>())
        return ValueType<Image>::createFrom(stage, source, out);
    Icon const icon = source.value<Icon>();
    std::unique_ptr<QPixmap> const pixmap(icon.createPixmap(icon.getDefaultSize()));
    if (!pixmap || pixmap->isNull())
        return false;
    Image converted(pixmap->toImage(), icon.getHash());
    converted.setDescription(icon.getDescription());
    *out = QVariant::fromValue(converted);
    return true;
}

bool Image::convertTo(Kiv::Value const& value, int targetType, Kiv::Value* out)
{
    return convertToDescription<Image>(value, targetType, out);
}

bool Image::hash(Kiv::Value const& value, QString* out)
{
    return hashOfPayload<Image>(value, out);
}

void Image::initialize()
{
    // The trait name is Icon's Qt name, which must stay Icon's.
    int const id = registerValueType<Image>("Kiv::Expression::Icon", QtName_t::KEEP);
    Kiv::Value::registerConvertTo(id, &Image::convertTo);
    Kiv::Value::registerHash(id, &Image::hash);
    registerFormatLessType(id);
}

} // namespace Expression
} // namespace Kiv
