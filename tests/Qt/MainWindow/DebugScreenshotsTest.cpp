// The icon export and the widget pictures, written into folders of the
// test's own and read back as images.
#include "Qt/MainWindow/DebugScreenshots.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

QImage filled(int size, const QColor& colour)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(colour);
    // A faint pixel of another colour is not looked at by the grey test.
    image.setPixelColor(0, 0, QColor(255, 0, 0, 20));
    return image;
}

TEST(IconExport, SmallIconsBecomeIconAndButtonPicturesAndGreyOnesAreInverted)
{
    QTemporaryDir images;
    QTemporaryDir out;
    ASSERT_TRUE(images.isValid() && out.isValid());
    ASSERT_TRUE(filled(16, QColor(200, 200, 200)).save(images.filePath(QStringLiteral("grey.png"))));
    ASSERT_TRUE(filled(16, QColor(200, 30, 30)).save(images.filePath(QStringLiteral("red.png"))));
    ASSERT_TRUE(filled(64, QColor(200, 200, 200)).save(images.filePath(QStringLiteral("large.png"))));
    ASSERT_TRUE(filled(49, QColor(90, 90, 90)).save(images.filePath(QStringLiteral("edge.png"))));
    const QString prefix = out.path() + QStringLiteral("/");

    exportIconImages(prefix, images.path());

    struct Case
    {
        const char* name;
        int size;
        QColor inside;
    };
    for (const Case& c : {Case{"grey.png", 22, QColor(55, 55, 55)}, Case{"red.png", 22, QColor(200, 30, 30)},
                          Case{"edge.png", 55, QColor(165, 165, 165)}}) {
        SCOPED_TRACE(c.name);
        const QImage icon(prefix + QStringLiteral("icon_") + QString::fromLatin1(c.name));
        const QImage button(prefix + QStringLiteral("button_") + QString::fromLatin1(c.name));
        ASSERT_EQ(icon.size(), QSize(c.size, c.size));
        ASSERT_EQ(button.size(), QSize(c.size, c.size));
        const int middle = c.size / 2;
        EXPECT_EQ(icon.pixelColor(middle, middle), c.inside);
        EXPECT_EQ(button.pixelColor(middle, middle), c.inside);
        // A transparent margin of three pixels around the bare icon.
        for (int i : {0, 1, 2})
            EXPECT_EQ(icon.pixelColor(i, middle).alpha(), 0) << i;
        // The button: its outline in the pen's grey, its face in the brush's.
        EXPECT_EQ(button.pixelColor(middle, 0).rgb(), QColor(110, 110, 110).rgb());
        EXPECT_EQ(button.pixelColor(middle, 0).alpha(), 255);
        EXPECT_EQ(button.pixelColor(middle, 2), QColor(220, 220, 220));
        EXPECT_EQ(button.pixelColor(2, middle), QColor(220, 220, 220));
        // The rounded corner leaves the very corner open.
        EXPECT_LT(button.pixelColor(0, 0).alpha(), 128);
    }
    EXPECT_FALSE(QFile::exists(prefix + QStringLiteral("icon_large.png")));
    EXPECT_FALSE(QFile::exists(prefix + QStringLiteral("button_large.png")));
}

// Icons as other tools write them: a palette PNG (colour type 3, with and
// without a transparent entry) and an 8-bit grey one, by Python's own zlib.
// Each is grey, 16 x 16, a light field with a dark square in the middle;
// inverted, the field turns dark and the square light.
TEST(IconExport, GreyIconsOfEveryPixelFormatAreInvertedByColour)
{
    QTemporaryDir images;
    QTemporaryDir out;
    ASSERT_TRUE(images.isValid() && out.isValid());
    const std::string script = R"(
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
def png(path, colour_type, row_of, extra=b''):
    raw = b''.join(b'\x00' + row_of(y) for y in range(16))
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 16, 16, 8, colour_type, 0, 0, 0))
                + extra + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))
def square(y, light, dark):
    return bytes(dark if 4 <= x < 12 and 4 <= y < 12 else light for x in range(16))
folder = sys.argv[1]
palette = chunk(b'PLTE', bytes([200, 200, 200, 60, 60, 60]))
png(folder + '/palette.png', 3, lambda y: square(y, 0, 1), palette)
png(folder + '/palette-transparent.png', 3, lambda y: square(y, 0, 1), palette + chunk(b'tRNS', b'\xff\xff'))
png(folder + '/grey8.png', 0, lambda y: square(y, 200, 60))
)";
    const std::string command = "python3 -c \"$VELMORA_ICON_SCRIPT\" '" + images.path().toStdString() + "'";
    ASSERT_EQ(setenv("VELMORA_ICON_SCRIPT", script.c_str(), 1), 0);
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const QString prefix = out.path() + QStringLiteral("/");

    exportIconImages(prefix, images.path());

    for (const char* name : {"palette.png", "palette-transparent.png", "grey8.png"}) {
        SCOPED_TRACE(name);
        const QImage icon(prefix + QStringLiteral("icon_") + QString::fromLatin1(name));
        ASSERT_EQ(icon.size(), QSize(22, 22));
        // The field near the icon's corner, and the square in its middle.
        EXPECT_EQ(icon.pixelColor(4, 4), QColor(55, 55, 55));
        EXPECT_EQ(icon.pixelColor(11, 11), QColor(195, 195, 195));
        EXPECT_EQ(icon.pixelColor(1, 1).alpha(), 0);
    }
}

TEST(WidgetScreenshot, IsTheWidgetOnOpaqueWhite)
{
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    QWidget widget;
    widget.resize(40, 30);
    auto* child = new QWidget(&widget);
    child->setGeometry(10, 10, 5, 5);
    child->setAutoFillBackground(true);
    QPalette palette = child->palette();
    palette.setColor(QPalette::Window, QColor(0, 0, 200));
    child->setPalette(palette);
    const QString name = out.filePath(QStringLiteral("picture"));
    saveWidgetScreenshot(&widget, name);
    const QImage picture(name + QStringLiteral(".png"));
    ASSERT_EQ(picture.size(), QSize(40, 30));
    EXPECT_EQ(picture.pixelColor(12, 12), QColor(0, 0, 200));
    EXPECT_EQ(picture.pixelColor(30, 25), QColor(255, 255, 255));
}

} // namespace
