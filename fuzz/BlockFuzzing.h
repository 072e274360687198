// Shared by the libFuzzer targets of the block loaders, each of which includes it once:
// LLVMFuzzerInitialize starts a QGuiApplication on the offscreen platform (pictures and
// pixmaps need one) and starts the library; loadSaveAndReload() is the
// round every input takes: load it, and when that succeeds, save the object and load
// what was saved, which must succeed.
#pragma once

#include "StartLibrary.h"
#include "StoredBytes.h"

#include <exp_diagram.h>
#include <exp_icon.h>
#include <exp_image.h>
#include <exp_placeholder.h>
#include <exp_symbol.h>
#include <exp_table.h>

#include <KivIO.h>

#include <QByteArray>
#include <QGuiApplication>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace KivFuzz {

inline void initializeOnce()
{
    // The picture decoders complain about every damaged input; that is expected here.
    qInstallMessageHandler([](QtMsgType, QMessageLogContext const&, QString const&) {});
    startLibrary();
}

inline QByteArray inputBytes(uint8_t const* data, size_t size)
{
    return QByteArray(reinterpret_cast<char const*>(data), static_cast<int>(size));
}

// Loads `bytes` into `*object`; false when they are refused with a StreamException.
template <typename T>
bool loaded(QByteArray const& bytes, T* object)
{
    Kiv::IO::InStream in(bytes);
    try {
        object->load(&in);
    } catch (Kiv::IO::StreamException const&) {
        return false;
    }
    return true;
}

// The round of one input; answers the bytes the loaded object saved to (empty when the
// input was refused). What save() wrote and load() refuses is a fault: it aborts.
template <typename T>
QByteArray loadSaveAndReload(uint8_t const* data, size_t size, T* reloaded)
{
    T object;
    if (!loaded(inputBytes(data, size), &object))
        return QByteArray();
    QByteArray const bytes = KivTest::stored(object);
    if (!loaded(bytes, reloaded))
        std::abort();
    return bytes;
}

} // namespace KivFuzz

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    KivFuzz::initializeOnce();
    return 0;
}
