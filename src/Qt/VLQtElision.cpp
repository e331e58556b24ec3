#include "Qt/VLQtElision.h"

#include "Portable/Foundation/PortableFilePath.h"

#include <QtCore/QStringList>
#include <QtGui/QFont>
#include <QtGui/QFontMetrics>
#include <QtGui/QTextDocument>

namespace {

const QString ELLIPSIS = QStringLiteral("...");

int widthOf(const QFontMetrics& metrics, const QString& text)
{
    return metrics.horizontalAdvance(text);
}

// The room the ellipsis needs, with the margin of a trailing space.
int ellipsisWidth(const QFontMetrics& metrics)
{
    return widthOf(metrics, QStringLiteral("... "));
}

// "..." and the longest tail of name that fits with it (not escaped).
QString startElided(const QFontMetrics& metrics, const QString& name, int maximumWidth)
{
    const int e = ellipsisWidth(metrics);
    QString rest = name.mid(1);
    while (!rest.isEmpty() && widthOf(metrics, rest) + e > maximumWidth)
        rest.remove(0, 1);
    return ELLIPSIS + rest;
}

QString nativeFileNameText(const PortableFilePath& path)
{
    return QString::fromLocal8Bit(path.nativeFileName());
}

} // namespace

QString plainToolTip(const QString& text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style='white-space:pre'>%1</p>").arg(text.toHtmlEscaped());
}

QString escapeAmpersands(const QString& text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return escaped;
}

QString unescapeAmpersands(const QString& text)
{
    QString plain = text;
    plain.replace(QStringLiteral("&&"), QStringLiteral("&"));
    return plain;
}

QString elideText(int maximumWidth, const QString& text, const QFont& font)
{
    const QFontMetrics metrics(font);
    if (text.isEmpty() || widthOf(metrics, text) <= maximumWidth)
        return escapeAmpersands(text);
    const int room = maximumWidth - ellipsisWidth(metrics);
    // The longest prefix that fits, found by halving: taking one character
    // off at a time measured the whole prefix again for each, so a name of
    // a hundred thousand characters (a pasted text, a hand-edited document)
    // kept every repaint of its row busy for minutes.
    qsizetype fits = 0;
    qsizetype tooLong = text.size();
    while (tooLong - fits > 1) {
        const qsizetype middle = fits + (tooLong - fits) / 2;
        if (widthOf(metrics, text.left(middle)) <= room)
            fits = middle;
        else
            tooLong = middle;
    }
    return escapeAmpersands(text.left(fits) + ELLIPSIS);
}

QString elideFileName(const PortableFilePath& path, const QFont& font, int maximumWidth)
{
    if (path.isEmpty())
        return QString();
    const QFontMetrics metrics(font);
    const QString name = nativeFileNameText(path);
    if (widthOf(metrics, name) > maximumWidth)
        return escapeAmpersands(startElided(metrics, name, maximumWidth));
    return escapeAmpersands(name);
}

QString elidePath(const PortableFilePath& path, const QFont& font, int maximumWidth)
{
    if (path.isEmpty())
        return QString();
    const QFontMetrics metrics(font);
    const int w = maximumWidth;
    const int e = ellipsisWidth(metrics);
    const QString name = nativeFileNameText(path);
    const QString root = QString::fromLocal8Bit(path.nativeRootPrefix());
    const QString sep = QString::fromLocal8Bit(PortableFilePath::nativeSeparator());

    // Outermost folder first.
    QStringList folders;
    for (std::size_t i = path.folderCount(); i-- > 0;)
        folders.append(QString::fromLocal8Bit(path.nativeFolderNameFromEnd(i)));

    // The whole text as shown, composed from the same pieces the shortened
    // forms use; for a local path it is the native path itself.
    QString full = root;
    for (const QString& folder : folders)
        full += folder + sep;
    full += name;

    if (widthOf(metrics, full) <= w)
        return escapeAmpersands(full);
    if (widthOf(metrics, name) > w)
        return escapeAmpersands(startElided(metrics, name, w));
    if (widthOf(metrics, name) + e > w)
        return escapeAmpersands(name);
    if (widthOf(metrics, root + name) + e > w)
        return escapeAmpersands(ELLIPSIS + sep + name);

    QString left = root;
    QString right = name;
    while (folders.size() >= 2) {
        const QString candidateLeft = left + folders.first() + sep;
        const QString candidateRight = folders.last() + sep + right;
        if (widthOf(metrics, candidateLeft) + e + widthOf(metrics, candidateRight) <= w) {
            left = candidateLeft;
            right = candidateRight;
            folders.removeFirst();
            folders.removeLast();
        } else if (e + widthOf(metrics, candidateRight) + widthOf(metrics, left) <= w) {
            right = candidateRight;
            folders.removeLast();
        } else if (e + widthOf(metrics, candidateLeft) + widthOf(metrics, right) <= w) {
            left = candidateLeft;
            folders.removeFirst();
        } else {
            break;
        }
    }
    return escapeAmpersands(left + ELLIPSIS + sep + right);
}
