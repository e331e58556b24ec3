/*
 * Puts the toolkit's clipboard behind the portable one: install hands VLClipboard a pointer to one
 * static transport, which converts between UTF-8 strings and QString for each read and write.
 */
#include "Qt/VLQtClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QString>

namespace {

VLQtClipboard& transport()
{
    // Static, so the pointer given to VLClipboard outlives the call.
    static VLQtClipboard clipboard;
    return clipboard;
}

} // namespace

void VLQtClipboard::install()
{
    VLClipboard::instance().setTransport(&transport());
}

void VLQtClipboard::uninstall()
{
    VLClipboard::instance().setTransport(nullptr);
}

std::string VLQtClipboard::text()
{
    const QByteArray bytes = QGuiApplication::clipboard()->text(QClipboard::Clipboard).toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

void VLQtClipboard::setText(const std::string& text)
{
    QGuiApplication::clipboard()->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
                                          QClipboard::Clipboard);
}
