/*
 * Makes scalable icons usable as host values and gives them a stored form. Static initialization
 * registers the type, and the registered stream and hash functions merely forward to the icon's
 * own save, load and getHash. Saving and hashing both encode the picture through pngBytes(), while
 * loading passes the size bounds and then readPng().
 */
#include "KivZicon.h"

#include "KivIO.h"
#include "KivValue.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QImageReader>
#include <QPixmap>

namespace Kiv {
namespace Zicon {

namespace {
void saveIcon(Trait::SaveContext& context, QVariant const& payload)
{
    payload.value<ScalableIcon>().save(context.stream);
}
void loadIcon(Trait::LoadContext& context, int, QVariant* payload)
{
    // Loading into a local icon leaves the payload untouched when load() throws.
    ScalableIcon icon;
    icon.load(context.stream);
    *payload = QVariant::fromValue(icon);
}
bool hashIcon(Value const& value, QString* out)
{
    *out = value.value<ScalableIcon>().getHash();
    return true;
}

// The metatype id comes first because the trait, stream and hash registrations are keyed by it.
int const registeredType = [] {
    int const id = qRegisterMetaType<ScalableIcon>("Kiv::Zicon::ScalableIcon");
    Trait::registerComparator<ScalableIcon>();
    Trait::registerTrait(id, nullptr, "Kiv::Zicon::ScalableIcon");
    Trait::registerIOStream(id, saveIcon, loadIcon);
    Value::registerHash(id, hashIcon);
    return id;
}();
} // namespace

QByteArray pngBytes(QImage const& picture)
{
    QByteArray bytes;
    if (picture.isNull())
        return bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

void checkPictureSize(QSize const& size)
{
    // Both limits matter: 16384 x 16384 passes the side tests but has 268435456 pixels and is
    // refused, while 8000 x 8000 is exactly 64000000 and passes.
    if (size.width() < 0 || size.height() < 0 || size.width() > MAXIMUM_PICTURE_SIDE ||
        size.height() > MAXIMUM_PICTURE_SIDE || qint64(size.width()) * size.height() > MAXIMUM_PICTURE_PIXELS)
        throw IO::StreamException(QStringLiteral("The stored picture of %1 x %2 pixels is too large.")
                                      .arg(size.width())
                                      .arg(size.height()));
}

QImage readPng(QByteArray const& bytes)
{
    if (bytes.isEmpty())
        return QImage();
    QByteArray data = bytes;  // QBuffer wants a non-const array; this shares, not copies
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "PNG");
    // Other formats would be detected from the content, and some tell one size and decode
    // to another.
    reader.setAutoDetectImageFormat(false);
    if (!reader.canRead())
        return QImage();
    QSize const size = reader.size();
    if (!size.isValid())
        return QImage();  // a header that tells no size is broken, or could ask for anything
    checkPictureSize(size);
    QImage picture = reader.read();
    // The decoded size is checked as well as the announced one. A failed read gives a null image
    // of size 0 x 0, which passes and is returned as null.
    checkPictureSize(picture.size());
    return picture;
}

// The fallback size must come from the member, as the parameter of the same name has already been
// moved from. This relies on picture being declared before defaultSize.
ScalableIcon::ScalableIcon(QImage picture, QSize defaultSize)
    : picture(std::move(picture)), defaultSize(defaultSize.isValid() ? defaultSize : this->picture.size())
{
    (void)registeredType;
}

QPixmap* ScalableIcon::createPixmap(QSize const& size) const
{
    if (picture.isNull() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()) || size.isEmpty())
        return nullptr;
    return new QPixmap(QPixmap::fromImage(picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
}

QString ScalableIcon::getHash() const
{
    // Only the picture counts, so icons differing just in default size share a hash although they
    // compare unequal.
    return QString::fromLatin1(QCryptographicHash::hash(pngBytes(picture), QCryptographicHash::Md5).toHex());
}

void ScalableIcon::save(IO::OutStream* stream) const
{
    QByteArray const png = pngBytes(picture);
    // The length covers three unsigned fields, 12 bytes, plus the picture: 100 PNG bytes give 112.
    stream->beginBlock(12u + static_cast<unsigned>(png.size()), 1);
    // A default-constructed icon has size -1 x -1, written as 0 x 0 because load() refuses
    // negative sides.
    stream->writeUInt(static_cast<unsigned>(defaultSize.width() < 0 ? 0 : defaultSize.width()));
    stream->writeUInt(static_cast<unsigned>(defaultSize.height() < 0 ? 0 : defaultSize.height()));
    stream->writeUInt(static_cast<unsigned>(png.size()));
    stream->writeData(png.constData(), static_cast<unsigned>(png.size()));
    stream->endBlock();
}

void ScalableIcon::load(IO::InStream* stream)
{
    stream->openBlock();
    unsigned const width = stream->readUInt();
    unsigned const height = stream->readUInt();
    QByteArray const png = stream->readBytes(stream->readUInt());
    stream->closeBlock();
    QSize const loadedSize{int(width), int(height)};  // above 2^31 turns negative, which is refused
    checkPictureSize(loadedSize);
    QImage const loaded = readPng(png);
    // Empty bytes stand for a null icon and are accepted.
    if (!png.isEmpty() && loaded.isNull())
        throw IO::StreamException(QStringLiteral("The stored icon is not a PNG picture."));
    // Members change only after every check, so a refused icon keeps its former state.
    picture = loaded;
    defaultSize = loadedSize;
}

} // namespace Zicon
} // namespace Kiv
