// Scalable icons: a picture with the size it is shown at by default.
//
// createPixmap() renders the picture scaled to a size and hands over a new QPixmap
// (the caller owns it); a null icon, or a process without a QGuiApplication, renders
// none. Stored form: a block of version 1 holding the default width and height
// (unsigned) and the picture as PNG bytes (unsigned count, then the bytes).
// The hash of an icon value is the hex MD5 of its PNG bytes.
//
// Stored pictures are bounded: readPng() reads a picture's size from its header before
// it decodes anything and refuses, as load() does for the default size, more than
// MAXIMUM_PICTURE_SIDE pixels a side or MAXIMUM_PICTURE_PIXELS pixels in all
// (IO::StreamException), so that a few stored bytes never ask for gigabytes.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QMetaType>
#include <QSize>

class QPixmap;

namespace Kiv {
namespace IO {
class OutStream;
class InStream;
} // namespace IO

namespace Zicon {

constexpr int MAXIMUM_PICTURE_SIDE = 16384;
constexpr qint64 MAXIMUM_PICTURE_PIXELS = 64000000;

// The picture in PNG form; none for a null picture.
QByteArray pngBytes(QImage const& picture);

// Raises IO::StreamException for a size above the bounds (or a negative one).
void checkPictureSize(QSize const& size);

// Decodes stored PNG bytes, and no other format. Empty or undecodable bytes, and a
// picture whose header tells no size, give a null image; a picture above the bounds
// raises IO::StreamException.
QImage readPng(QByteArray const& bytes);

class ScalableIcon {
public:
    ScalableIcon() = default;
    explicit ScalableIcon(QImage picture, QSize defaultSize = QSize());

    bool isValid() const { return !picture.isNull(); }
    QSize getDefaultSize() const { return defaultSize; }
    QImage const& getPicture() const { return picture; }
    QPixmap* createPixmap(QSize const& size) const;
    QString getHash() const;

    void save(IO::OutStream* stream) const;
    void load(IO::InStream* stream);

    friend bool operator==(ScalableIcon const& a, ScalableIcon const& b)
    {
        return a.defaultSize == b.defaultSize && a.picture == b.picture;
    }
    friend bool operator!=(ScalableIcon const& a, ScalableIcon const& b) { return !(a == b); }

private:
    QImage picture;
    QSize defaultSize;
};

} // namespace Zicon
} // namespace Kiv

Q_DECLARE_METATYPE(Kiv::Zicon::ScalableIcon)
