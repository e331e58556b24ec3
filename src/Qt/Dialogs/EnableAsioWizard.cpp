/*
 * Builds and runs a modal dialog over a stack of three pages, where the page index is the whole
 * state of the run. A click on Next moves the stack from page 0 to page 1; the stack's change
 * signal then sets the buttons and queues the probe. When the probe has ended, the outcome is read
 * from a separate check, the last page is worded to match, and the stack moves to page 2, where
 * the same button closes the dialog. The free functions at the end wrap this for callers: one
 * takes the probe and check as arguments, the other supplies those of the running audio engine.
 */
#include "Qt/Dialogs/EnableAsioWizard.h"
#include "Portable/Application/PortAudioAudioStreamController.h"
#include "Portable/Application/RealTimeEngine.h"
#include "Portable/Settings/AsioEnabled.h"
#include "Qt/VLMessageBox.h"

#include <QtCore/QTimer>
#include <QtGui/QFont>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

#include <exception>

// The pictures live in this static library's resources, which the linker
// keeps only when something refers to them. Outside any namespace, as
// Q_INIT_RESOURCE requires.
static void initialiseDialogImages()
{
    // The static local runs the registration on the first call only; later calls find it
    // initialised and do nothing.
    static const bool initialised = [] {
        Q_INIT_RESOURCE(DialogImages);
        return true;
    }();
    (void)initialised;
}

namespace {

QLabel* imageLabel(const char* objectName, const char* resource, QWidget* parent)
{
    // Has to come before the pixmap is loaded: a ":/" path is looked up among the registered
    // resources, and an unregistered one gives an empty picture.
    initialiseDialogImages();
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setPixmap(QPixmap(QString::fromLatin1(resource)));
    return label;
}

QFrame* sunkenLine(const char* objectName, QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setObjectName(QString::fromLatin1(objectName));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// The header row shared by the in-progress and finished pages.
QWidget* headerRow(QWidget* page, const char* titleName, const QString& title, const char* subtitleName,
                   const QString& subtitle, const char* logoName, QLabel** titleOut)
{
    auto* header = new QWidget(page);
    auto* row = new QHBoxLayout(header);
    auto* texts = new QVBoxLayout();
    auto* titleLabel = new QLabel(title, header);
    titleLabel->setObjectName(QString::fromLatin1(titleName));
    QFont bold = titleLabel->font();
    bold.setBold(true);
    titleLabel->setFont(bold);
    titleLabel->setIndent(23);
    auto* subtitleLabel = new QLabel(subtitle, header);
    subtitleLabel->setObjectName(QString::fromLatin1(subtitleName));
    subtitleLabel->setIndent(38);
    texts->addWidget(titleLabel);
    texts->addWidget(subtitleLabel);
    // The stretch of 1 hands spare width to the texts, which keeps the logo at the right edge.
    row->addLayout(texts, 1);
    row->addWidget(imageLabel(logoName, ":/images/AsioWizardLogoCropped.png", header));
    // Only a caller that rewords the title later asks for the label; the in-progress page passes
    // null.
    if (titleOut)
        *titleOut = titleLabel;
    return header;
}

// The label showing this text has no word wrap, so the line breaks written here set the width of
// the page. It is read as Latin-1, so characters beyond that set would come out wrong.
const char* const introductionText =
    "Velmora will now attempt to enable support for the JACK \naudio server.\n\n"
    "If Velmora crashes or stops responding during this process \n"
    "JACK support will remain disabled and you will need to start \n"
    "Velmora again. If this occurs it may be due to a faulty JACK \n"
    "installation or an incorrect server configuration. To avoid \n"
    "further problems, please ensure that JACK is up to date and \n"
    "correctly installed before attempting to enable Velmora's \n"
    "JACK support again.\n\n"
    "Click Next to continue, or Cancel to leave the wizard without \n"
    "enabling JACK support.\n \n ";

// The finished page is built with this text; enableAsio replaces it with the failure text when the
// check says no.
const char* const successText = "\nSupport for JACK has been successfully enabled.\n\n\n"
                                "Click Finish to leave the Velmora enable JACK support \nwizard.\n\n";
const char* const failureText = "\nJACK support could not be enabled.\n\n"
                                "JACK support remains disabled. Please check that the JACK \n"
                                "server is installed and running, then try again.\n\n"
                                "Click Finish to leave the Velmora enable JACK support \nwizard.\n\n";

} // namespace

// With CustomizeWindowHint the window gets only the decorations listed, and a close button is not
// among them. The probe and the check are merely stored here; both run later, in enableAsio.
// dialogParent is kept apart from parent because it serves the error box, not the wizard.
EnableAsioWizard::EnableAsioWizard(QWidget* parent, QWidget* dialogParent, Probe probe, EnabledCheck enabledCheck)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint),
      dialogParent_(dialogParent), probe_(std::move(probe)), enabledCheck_(std::move(enabledCheck))
{
    setObjectName(QStringLiteral("EnableAsioWizard"));
    setModal(true);
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle(QStringLiteral("Enable JACK Support"));

    auto* vboxLayout = new QVBoxLayout(this);
    vboxLayout->setObjectName(QStringLiteral("vboxLayout"));
    vboxLayout->setSpacing(0);
    vboxLayout->setContentsMargins(0, 0, 0, 0);
    pageStack_ = new QStackedWidget(this);
    pageStack_->setObjectName(QStringLiteral("pageStack"));
    // The order of these three calls fixes the indices 0, 1 and 2 that nextButtonClicked,
    // pageStackCurrentChanged and enableAsio rely on. The pages are built without a parent; the
    // stack takes ownership as each is added.
    pageStack_->addWidget(buildIntroductionPage());
    pageStack_->addWidget(buildInProgressPage());
    pageStack_->addWidget(buildFinishedPage());
    vboxLayout->addWidget(pageStack_);
    vboxLayout->addWidget(sunkenLine("frame", this));

    auto* buttons = new QHBoxLayout();
    buttons->setObjectName(QStringLiteral("hboxLayout3"));
    buttons->setSpacing(6);
    buttons->setContentsMargins(6, 6, 6, 6);
    // The expanding spacer takes up the free width and pushes both buttons to the right.
    buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    nextButton_ = new QPushButton(QStringLiteral("&Next >"), this);
    nextButton_->setObjectName(QStringLiteral("nextButton"));
    nextButton_->setDefault(true);
    buttons->addWidget(nextButton_);
    buttons->addItem(new QSpacerItem(5, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    cancelButton_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));
    buttons->addWidget(cancelButton_);
    vboxLayout->addLayout(buttons);
    pageStack_->setCurrentIndex(0);

    // Connected after the pages are added and the index is set, so construction does not trigger
    // the slot; page 0 starts with the buttons as they were created.
    connect(pageStack_, &QStackedWidget::currentChanged, this, &EnableAsioWizard::pageStackCurrentChanged);
    connect(nextButton_, &QPushButton::clicked, this, &EnableAsioWizard::nextButtonClicked);
    connect(cancelButton_, &QPushButton::clicked, this, &EnableAsioWizard::cancelButtonClicked);
}

EnableAsioWizard::~EnableAsioWizard() = default;

QWidget* EnableAsioWizard::buildIntroductionPage()
{
    auto* page = new QWidget();
    page->setObjectName(QStringLiteral("introductionPage"));
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(0, 0, 0, 0);
    auto* picture = new QWidget(page);
    picture->setObjectName(QStringLiteral("widget"));
    QLabel* background = imageLabel("greenTolkyVBoxGraphicLabel", ":/images/WizardSidePanel.png", picture);
    QLabel* overlay = imageLabel("asioLogoVBoxOverlay", ":/images/AsioWizardLogo.png", picture);
    // The two labels are in no layout, so they must be sized to their pictures before their widths
    // can be used below.
    background->adjustSize();
    overlay->adjustSize();
    // Centres the logo horizontally, 20 pixels from the top: a background 160 wide and a logo 100
    // wide would give x = 30.
    overlay->move((background->width() - overlay->width()) / 2, 20);
    overlay->raise();
    // Without a layout inside it, this widget has no size of its own to offer the row, so it is
    // fixed to that of the background.
    picture->setFixedSize(background->size());
    row->addWidget(picture);

    auto* texts = new QVBoxLayout();
    texts->setObjectName(QStringLiteral("vboxLayout1"));
    texts->setSpacing(6);
    texts->setContentsMargins(10, 10, 10, 10);
    auto* welcome = new QLabel(QStringLiteral("Welcome to the Velmora\nEnable JACK Support Wizard"), page);
    welcome->setObjectName(QStringLiteral("label_3"));
    QFont font(QStringLiteral("DejaVu Sans"), 12);
    font.setBold(true);
    welcome->setFont(font);
    welcome->setWordWrap(true);
    texts->addWidget(welcome);
    texts->addItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Fixed));
    auto* body = new QLabel(QString::fromLatin1(introductionText), page);
    body->setObjectName(QStringLiteral("label_4"));
    texts->addWidget(body);
    texts->addStretch(1);
    row->addLayout(texts, 1);
    return page;
}

QWidget* EnableAsioWizard::buildInProgressPage()
{
    auto* page = new QWidget();
    page->setObjectName(QStringLiteral("enablingInProgressPage"));
    auto* column = new QVBoxLayout(page);
    column->addWidget(headerRow(page, "label_6", QStringLiteral("Enabling JACK Support"), "label_7",
                                QStringLiteral("Please wait while Velmora's JACK support is enabled."),
                                "asioLogoLabel1", nullptr));
    column->addWidget(sunkenLine("frame_2", page));
    auto* text =
        new QLabel(QStringLiteral("\nVelmora is now enabling JACK support.\n\nThis may take a minute.\n"), page);
    text->setObjectName(QStringLiteral("label_8"));
    text->setIndent(41);
    column->addWidget(text);
    column->addStretch(1);
    return page;
}

QWidget* EnableAsioWizard::buildFinishedPage()
{
    auto* page = new QWidget();
    page->setObjectName(QStringLiteral("finishedPage"));
    auto* column = new QVBoxLayout(page);
    // Keeps the title label in finishedTitle_, since enableAsio changes it on failure.
    column->addWidget(
        headerRow(page, "label_10", QStringLiteral("Finished"), "label_11", QString(), "asioLogoLabel2", &finishedTitle_));
    column->addWidget(sunkenLine("frame_3", page));
    finishedText_ = new QLabel(QString::fromLatin1(successText), page);
    finishedText_->setObjectName(QStringLiteral("label_9"));
    finishedText_->setIndent(41);
    column->addWidget(finishedText_);
    column->addStretch(1);
    return page;
}

void EnableAsioWizard::nextButtonClicked()
{
    // Page 1 falls to the default: while the probe is pending or running, this slot does nothing,
    // and only enableAsio moves on. Accepting on page 2 means that the user finished, not that the
    // probe worked.
    switch (pageStack_->currentIndex()) {
    case 0:
        pageStack_->setCurrentIndex(1);
        break;
    case 2:
        accept();
        break;
    default:
        break;
    }
}

void EnableAsioWizard::cancelButtonClicked()
{
    reject();
}

void EnableAsioWizard::pageStackCurrentChanged(int index)
{
    switch (index) {
    case 0:
        nextButton_->setEnabled(true);
        nextButton_->setVisible(true);
        cancelButton_->setEnabled(true);
        cancelButton_->setVisible(true);
        break;
    case 1:
        // With both buttons disabled, a second click can neither queue another probe nor cancel
        // the one under way.
        nextButton_->setEnabled(false);
        cancelButton_->setEnabled(false);
        // Queued, so that the page is painted before the probe, during which
        // the event loop does not run.
        QTimer::singleShot(0, this, &EnableAsioWizard::enableAsio);
        break;
    case 2:
        // The Next button doubles as Finish; it has to be enabled again because page 1 disabled
        // it.
        nextButton_->setText(QStringLiteral("&Finish"));
        nextButton_->setEnabled(true);
        nextButton_->setVisible(true);
        cancelButton_->setVisible(false);
        break;
    default:
        break;
    }
}

void EnableAsioWizard::enableAsio()
{
    // The toolkit posts its repaints at low priority, behind this queued
    // call; the probe blocks the event loop, so paint the page now.
    repaint();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Only RealTimeEngineException is handled here, so a probe must turn its other failures into
    // that type; anything else would leave before the cursor is restored and the last page is
    // shown.
    try {
        probe_();
    } catch (const RealTimeEngineException& e) {
        // Override cursors stack up. The wait cursor is taken off while the user answers the error
        // box, then set again so that the single restore further down stays balanced on both
        // paths.
        QApplication::restoreOverrideCursor();
        showAsioErrorMessage(e, dialogParent_);
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    // The probe can fail after the library came back with the slot admitted
    // (restarting the device that played before, say): the slot is in use
    // then, and stays so at the next start, so the page must not deny it.
    succeeded_ = enabledCheck_();
    // The check decides, not the exception: after a probe that threw but left the slot enabled,
    // the user sees the error box and then the success page.
    if (!succeeded_) {
        finishedTitle_->setText(QStringLiteral("Not Enabled"));
        finishedText_->setText(QString::fromLatin1(failureText));
    }
    QApplication::restoreOverrideCursor();
    // Emits the stack's change signal, through which pageStackCurrentChanged turns Next into
    // Finish.
    pageStack_->setCurrentIndex(2);
}

void showAsioErrorMessage(const RealTimeEngineException& exception, QWidget* parent)
{
    VLMessageBox::critical(parent, QStringLiteral("A problem was encountered while ") + QStringLiteral("enabling JACK") +
                                       QStringLiteral(":\r\n") + QString::fromLocal8Bit(exception.what()));
}

bool runEnableAsioWizard(QWidget* parent, EnableAsioWizard::Probe probe, EnableAsioWizard::EnabledCheck enabledCheck)
{
    EnableAsioWizard wizard(parent, parent, std::move(probe), std::move(enabledCheck));
    const bool accepted = wizard.exec() == QDialog::Accepted;
    // Both conditions are needed. Cancel on the first page gives false without the probe having
    // run; Finish after a failed enabling is accepted, yet succeeded() is false, so the result is
    // false too.
    return accepted && wizard.succeeded();
}

bool execEnableAsioWizard(QWidget* parent)
{
    auto probe = [] {
        // Looked up when the probe runs, not when the wizard opens. A null engine becomes an
        // exception, so the user hears of it through the same error box as other failures.
        RealTimeEngine* engine = RealTimeEngine::instance();
        if (!engine)
            throw ConcreteRealTimeEngineException("The audio engine is not running.");
        // The controller speaks in its own exceptions, and the crash guard's
        // flags in the settings store's; the wizard hears the engine's.
        try {
            engine->streamController().reinitialiseForAsio();
        } catch (const RealTimeEngineException&) {
            // Passes the engine's own exception on unchanged, ahead of the general handler, which
            // would replace it with a new one carrying only its text.
            throw;
        } catch (const std::exception& e) {
            throw ConcreteRealTimeEngineException(e.what());
        }
    };
    // asioEnabled is wrapped, not called here, so that it is read after the probe has had its
    // effect.
    return runEnableAsioWizard(parent, probe, [] { return asioEnabled(); });
}
