/*
 * Shows the start-up splash and the about box: fixed text is painted into the picture, while
 * changing text and links sit on child labels. The constructor composes the picture, adds the
 * widgets and makes the new window the current one, which the free functions look up. Progress is
 * counted in weights: each message completes the step before it and opens its own, and
 * sub-progress moves the bar within the open step. Each update handles pending events at once, so
 * it shows even while start-up work keeps the event loop from running.
 */
#include "Qt/Startup/VLQtSplashScreen.h"

#include "Portable/Foundation/ProductLinks.h"
#include "Qt/Startup/ProgramBuildDate.h"
#include "Qt/VLQtThemedIcons.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QFocusEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>

namespace {

// Set by the constructor and cleared by the destructor; it does not own the window. An about box
// becomes current too, but ignores messages because it has no message label.
VLQtSplashScreen* currentSplash = nullptr;

// DejaVu Sans stands in for the design's Verdana, whose metrics it shares.
const char* const FONT_FAMILY = "DejaVu Sans";
constexpr int FONT_POINT_SIZE = 7;
// Repeats the family and size above, so that the labels match the painted text; change them
// together.
const char* const LABEL_STYLE = "color: #CCCCCC; font-family: 'DejaVu Sans'; font-size: 7pt;";

QString identificationText()
{
    return QStringLiteral("Velmora %1\n"
                          "A real-time modular audio environment\n"
                          "Copyright \u00A9 2012\u2013%2 the Velmora project. All rights reserved.")
        .arg(QString::fromLatin1(velmora::productVersion))
        .arg(programBuildDate().year());
}

// What the program is built with: one role and its names per line.
QString creditsText()
{
    return QStringLiteral("User interface: Qt\n"
                          "Audio input and output: PortAudio, JACK, ALSA\n"
                          "MIDI: RtMidi\n"
                          "Open Sound Control: oscpack");
}

QString informationText()
{
    const QString web = QString::fromLatin1(velmora::productWebSite);
    // Only the shown text loses the scheme and the final slash; the link itself keeps the full
    // address.
    QString shownWeb = web;
    shownWeb.remove(QStringLiteral("https://"));
    if (shownWeb.endsWith(QLatin1Char('/')))
        shownWeb.chop(1);
    const QString email = QString::fromLatin1(velmora::developerEmailAddress);
    return QStringLiteral("<style>a {color: #DDDDDD}</style>For further information:<br>"
                          "web: <a href=\"%1\">%2</a><br>"
                          "email: <a href=\"mailto:%3\">%3</a>")
        .arg(web, shownWeb, email);
}

void makePlain(QLabel* label)
{
    // With no margins of its own, a label's distance from the window edge is set by the column
    // layout alone.
    label->setStyleSheet(QString::fromLatin1(LABEL_STYLE));
    label->setContentsMargins(0, 0, 0, 0);
    label->setMargin(0);
    label->setLineWidth(0);
}

} // namespace

QString programVersionText()
{
    return QString::fromLatin1(velmora::productVersion);
}

QDate programBuildDate()
{
    // Expects the macro in ISO form, year-month-day; other text gives an invalid date.
    return QDate::fromString(QStringLiteral(VELMORA_BUILD_DATE), Qt::ISODate);
}

VLQtSplashScreen::VLQtSplashScreen(Mode mode, QWidget* parent) : QSplashScreen(QPixmap()), mode_(mode)
{
    // Passing the flags along keeps this a window of its own; setParent with the parent alone
    // would embed it in the parent.
    if (parent)
        setParent(parent, windowFlags());
    // Closing deletes the object, so it must be created with new, and pointers to it must not be
    // used after it closes.
    setAttribute(Qt::WA_DeleteOnClose);
    // Must come before the progress bar is made: composePicture sets progressBarRect_, from which
    // moveProgressBar places the bar.
    setPixmap(composePicture());
    setFocusPolicy(Qt::ClickFocus);

    informationLabel_ = new QLabel(this);
    informationLabel_->setObjectName(QStringLiteral("informationLabel"));
    informationLabel_->setAlignment(Qt::AlignRight | Qt::AlignBottom);
    informationLabel_->setOpenExternalLinks(true);
    informationLabel_->setTextFormat(Qt::RichText);
    makePlain(informationLabel_);
    informationLabel_->setText(informationText());

    auto* row = new QHBoxLayout();
    if (mode_ == AboutMode) {
        row->addStretch();
    } else {
        messageLabel_ = new QLabel(this);
        messageLabel_->setObjectName(QStringLiteral("messageLabel"));
        messageLabel_->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
        messageLabel_->setTextFormat(Qt::PlainText);
        makePlain(messageLabel_);
        // Three line ends, as in updateMessageLabel, so the bottom-aligned message stays at the
        // same height when details appear.
        messageLabel_->setText(QStringLiteral("Starting...\n\n\n"));
        messageLabel_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::MinimumExpanding);
        // The detail lines name plug-in files, which may be longer than the
        // picture is wide or hold line breaks; their text must not make the
        // window grow past the picture, so it is cut at the label's edge.
        messageLabel_->setMinimumSize(1, 1);

        // Kept out of the layouts: moveProgressBar places it in picture coordinates, over the
        // track painted by composePicture.
        progressBar_ = new QWidget(this);
        progressBar_->setObjectName(QStringLiteral("progressBar"));
        progressBar_->setAutoFillBackground(true);
        QPalette barPalette = progressBar_->palette();
        barPalette.setColor(QPalette::Text, QColor(0xCC, 0xCC, 0xCC));
        progressBar_->setPalette(barPalette);
        progressBar_->setBackgroundRole(QPalette::Text);
        moveProgressBar(0.0f);

        row->addWidget(messageLabel_);
        // The start-up splash leaves the links to the about box.
        informationLabel_->setVisible(false);
    }
    row->addWidget(informationLabel_);
    row->setContentsMargins(0, 0, 0, 0);

    auto* column = new QVBoxLayout(this);
    column->addStretch();
    column->addLayout(row);
    column->setContentsMargins(15, 15, 15, 13);

    if (mode_ == AboutMode)
        informationLabel_->setVisible(true);
    currentSplash = this;
}

VLQtSplashScreen::~VLQtSplashScreen()
{
    // Another splash made since stays the current one.
    if (currentSplash == this)
        currentSplash = nullptr;
}

VLQtSplashScreen* VLQtSplashScreen::current()
{
    return currentSplash;
}

QPixmap VLQtSplashScreen::composePicture()
{
    initialiseImageResources();
    const QPixmap background(QStringLiteral(":/images/splash_background.png"));
    // Two pixels more each way leave room for a one-pixel frame around the background. drawRect's
    // outline reaches one pixel past the given size, hence the - 1 below.
    QPixmap picture(background.width() + 2, background.height() + 2);
    picture.fill(Qt::black);
    QPainter painter(&picture);
    painter.setPen(QColor(0xFF, 0xFF, 0xFF));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(0, 0, picture.width() - 1, picture.height() - 1);
    painter.drawPixmap(1, 1, background);

    painter.setPen(QColor(0xCC, 0xCC, 0xCC));
    painter.setFont(QFont(QString::fromLatin1(FONT_FAMILY), FONT_POINT_SIZE));
    if (mode_ == StartupMode) {
        const QRect textRect(QPoint(15, 223), QPoint(485, 372));
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignTop, identificationText());
        painter.drawText(textRect, Qt::AlignRight | Qt::AlignTop,
                         QStringLiteral("Build date: ") + programBuildDate().toString(Qt::TextDate));
        // Both corner points belong to the rectangle, so the track is 471 pixels wide and 2 high.
        progressBarRect_ = QRect(QPoint(15, 284), QPoint(485, 285));
        painter.fillRect(progressBarRect_, QColor(0x44, 0x44, 0x44));
    } else {
        // Its last line sits on the information label's, above the frame.
        const QRect textRect(QPoint(15, 15), QPoint(485, picture.height() - 13));
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignBottom,
                         identificationText() + QStringLiteral("\n\n") + creditsText());
    }
    return picture;
}

void VLQtSplashScreen::updateMessageLabel()
{
    messageLabel_->setText(message_ + QLatin1Char('\n') + firstDetail_ + QLatin1Char('\n') + secondDetail_ +
                           QLatin1Char('\n'));
}

float VLQtSplashScreen::divisor() const
{
    // Keeps the bar on its track when the weights add up to more than 1: with 0.9 completed and a
    // step of 0.3, the bar stands at 0.9 / 1.2 = 0.75. The floor of 1 also prevents a division by
    // zero.
    const float total = completedWeight_ + currentStepWeight_;
    return total > 1.0f ? total : 1.0f;
}

void VLQtSplashScreen::moveProgressBar(float fraction)
{
    QRect bar = progressBarRect_;
    // The right edge is inclusive, hence the - 1. On the 471-pixel track 0.5 gives 235 pixels,
    // from 15 to 249; 0 gives an empty rectangle and 1 ends at 485.
    bar.setRight(bar.left() + static_cast<int>(fraction * float(progressBarRect_.width())) - 1);
    progressBar_->setGeometry(bar);
}

void VLQtSplashScreen::repaintNow()
{
    // Other handlers can run in here, so the callers do this last, once their own fields are set.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

void VLQtSplashScreen::showStartupMessage(const QString& text, float weight)
{
    if (!messageLabel_)
        return;
    // Only a null text gets the default; an empty one shows an empty line.
    message_ = text.isNull() ? QStringLiteral("Starting up...") : text;
    firstDetail_.clear();
    secondDetail_.clear();
    updateMessageLabel();
    // The previous step counts as done only now, and the new weight enters just the divisor. After
    // steps of 0.2 and 0.3 have been announced, the bar stands at 0.2.
    completedWeight_ += currentStepWeight_;
    currentStepWeight_ = weight;
    moveProgressBar(completedWeight_ / divisor());
    repaintNow();
}

void VLQtSplashScreen::showStartupDetail(const QString& first, const QString& second)
{
    if (!messageLabel_)
        return;
    firstDetail_ = first.isNull() ? QString(QLatin1String("")) : first;
    secondDetail_ = second.isNull() ? QString(QLatin1String("")) : second;
    updateMessageLabel();
    repaintNow();
}

void VLQtSplashScreen::setStartupSubProgress(float fraction)
{
    if (!progressBar_)
        return;
    // With 0.2 completed and a step of 0.3, a fraction of 0.5 gives 0.35, and 1 gives 0.5, where
    // the next message starts. The fraction is not clamped, so callers must keep it from 0 to 1.
    moveProgressBar((completedWeight_ + currentStepWeight_ * fraction) / divisor());
    repaintNow();
}

void VLQtSplashScreen::focusOutEvent(QFocusEvent* event)
{
    QSplashScreen::focusOutEvent(event);
    // An about box goes away as soon as the user turns elsewhere, and closing also deletes it; the
    // start-up splash stays.
    if (mode_ == AboutMode)
        close();
}

void showAboutBox(QWidget* parent)
{
    auto* box = new VLQtSplashScreen(VLQtSplashScreen::AboutMode, parent);
    box->show();
    // Without the focus the box could not lose it, and losing it is what closes the box.
    box->setFocus(Qt::OtherFocusReason);
}

void showStartupMessage(const QString& text, float weight)
{
    // Without a splash the message is dropped, so callers need not check for one; the two
    // functions below do the same.
    if (VLQtSplashScreen* splash = VLQtSplashScreen::current())
        splash->showStartupMessage(text, weight);
}

void showStartupDetail(const QString& first, const QString& second)
{
    if (VLQtSplashScreen* splash = VLQtSplashScreen::current())
        splash->showStartupDetail(first, second);
}

void setStartupSubProgress(float fraction)
{
    if (VLQtSplashScreen* splash = VLQtSplashScreen::current())
        splash->setStartupSubProgress(fraction);
}
