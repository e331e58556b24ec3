/*
 * Builds and runs the modal welcome dialog, which offers help and web links, example files, recent
 * files and a colour scheme. The constructor creates the widgets first, then fills and connects
 * them, because the later steps use pointers set by the form. Choosing a file, Open or New does no
 * work on the spot: the request is queued for the application and the dialog closes. A palette
 * change comes in through event() and redraws the banner and icons. The entry function at the end
 * checks the setting, fixes the dialog's size before running it, and stores the "Don't show again"
 * choice afterwards.
 */
#include "Qt/Dialogs/WelcomeScreen/WelcomeScreenDialog.h"
#include "Portable/Foundation/PortableFilePath.h"
#include "Portable/Foundation/ProductLinks.h"
#include "Portable/Settings/AppearanceSettings.h"
#include "Qt/Dialogs/WelcomeScreenSetting.h"
#include "Qt/MainWindow/FileOpenEvents.h"
#include "Qt/MainWindow/MainWindowActions.h"
#include "Qt/MainWindow/QtRecentFilesList.h"
#include "Qt/SharedUI/VLQtHelp.h"
#include "Qt/VLQtElision.h"
#include "Qt/VLQtThemedIcons.h"
#include "Qt/VelmoraStyleAppearanceSettingsSource.h"
#include "Win32/Win32FileSystem.h"

#include <QtCore/QDir>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QAction>
#include <QtGui/QDesktopServices>
#include <QtGui/QFileOpenEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QVBoxLayout>

#include <functional>

namespace {

// Least height of a row in the example tree, and the step to which fitSize rounds the tree's
// height. The two uses must agree, or the last row would be cut off.
constexpr int rowHeight = 18;
constexpr int recentButtonWidth = 200;
constexpr int recentTextMargin = 32;

// Returns the same pointer with its own type, so a widget can be created, named and stored in one
// expression.
template <class W>
W* named(W* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QLabel* headingLabel(QWidget* parent, const char* text, const char* name)
{
    // The text is read as UTF-8, while object names go through Latin-1 and so should stay plain
    // ASCII.
    auto* label = named(new QLabel(QString::fromUtf8(text), parent), name);
    QFont font = label->font();
    font.setPointSize(12);
    label->setFont(font);
    label->setMinimumWidth(200);
    return label;
}

QToolButton* linkButton(QWidget* parent, const QString& text, const char* name)
{
    auto* button = named(new QToolButton(parent), name);
    button->setText(text);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    return button;
}

QFrame* line(QWidget* parent, const char* name)
{
    auto* frame = named(new QFrame(parent), name);
    frame->setFrameShape(QFrame::HLine);
    frame->setFrameShadow(QFrame::Sunken);
    return frame;
}

// Takes a pointer to a member, not an action, so the window's actions are looked up when the timer
// fires. If the instance or the action is null by then, nothing happens. The zero timer fires only
// after control is back in an event loop, so the caller's accept() has already run.
void triggerLater(QAction* MainWindowActions::*action)
{
    QTimer::singleShot(0, qApp, [action] {
        if (MainWindowActions* actions = MainWindowActions::instance())
            if (QAction* target = actions->*action)
                target->trigger();
    });
}

void openWebPage(const char* path)
{
    // Override cursors form a stack, so this call needs its matching restore at the end.
    QApplication::setOverrideCursor(Qt::BusyCursor);
    // Trailing slashes are taken off the site because each path passed in starts with one: a site
    // ending in "//" plus "/patches" still joins with a single slash.
    QString site = QString::fromLatin1(velmora::productWebSite);
    while (site.endsWith(QLatin1Char('/')))
        site.chop(1);
    QDesktopServices::openUrl(QUrl(site + QString::fromLatin1(path)));
    QApplication::restoreOverrideCursor();
}

// The icon rebuilt from its large picture, so the model keeps a copy of its
// own drawn in the palette of the moment.
QIcon rebuilt(const QIcon& icon)
{
    // The picture is drawn at this moment and does not follow later palette changes. New colours
    // need a new call, which resetting the model's icon provider brings about.
    return QIcon(icon.pixmap(QSize(512, 512), QIcon::Normal, QIcon::Off));
}

} // namespace

// ---- Model and icons

Qt::ItemFlags VLWelcomeScreenQFileSystemModel::flags(const QModelIndex& index) const
{
    // Folders lose only the selectable flag. They stay enabled, so a click on one still reaches
    // the click slot, which ignores it.
    Qt::ItemFlags result = QFileSystemModel::flags(index);
    if (index.isValid() && isDir(index))
        result &= ~Qt::ItemIsSelectable;
    return result;
}

QVariant VLWelcomeScreenQFileSystemModel::data(const QModelIndex& index, int role) const
{
    QVariant value = QFileSystemModel::data(index, role);
    // The base model may have no size to give. The hint then starts as (-1, -1) and becomes (-1,
    // 18), leaving the width unset; a height of 24 would be kept as it is.
    if (role == Qt::SizeHintRole) {
        QSize size = value.isValid() ? value.toSize() : QSize(-1, -1);
        size.setHeight(std::max(size.height(), rowHeight));
        return size;
    }
    return value;
}

QIcon VLWelcomeScreenQFileIconProvider::icon(IconType type) const
{
    if (type == Folder)
        return rebuilt(folderIcon());
    if (type == File)
        return rebuilt(documentIcon());
    // Other types, such as drives or the network, get an empty icon.
    return QIcon();
}

QIcon VLWelcomeScreenQFileIconProvider::icon(const QFileInfo& info) const
{
    if (info.isDir())
        return rebuilt(folderIcon());
    if (info.isFile())
        return rebuilt(documentIcon());
    // Reached when the path is neither a folder nor a file, for example because it no longer
    // exists.
    return QIcon();
}

// ---- Dialog

WelcomeScreenDialog::WelcomeScreenDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint)
{
    buildForm();
    fillRecentFiles();
    connect(openFileButton, &QPushButton::clicked, this, &WelcomeScreenDialog::openFileButtonClicked);
    connect(newFileButton, &QPushButton::clicked, this, &WelcomeScreenDialog::newFileButtonClicked);
    connect(welcomeHelpButton, &QToolButton::clicked, this, &WelcomeScreenDialog::welcomeHelpButtonClicked);
    connect(gettingStartedHelpButton, &QToolButton::clicked, this,
            &WelcomeScreenDialog::gettingStartedHelpButtonClicked);
    connect(whatsNewHelpButton, &QToolButton::clicked, this, &WelcomeScreenDialog::whatsNewHelpButtonClicked);
    connect(guideToTheExampleFilesHelpButton, &QToolButton::clicked, this,
            &WelcomeScreenDialog::guideToTheExampleFilesHelpButtonClicked);
    connect(onlineTutorialsButton, &QToolButton::clicked, this, &WelcomeScreenDialog::onlineTutorialsButtonClicked);
    connect(onlinePatchSharingButton, &QToolButton::clicked, this,
            &WelcomeScreenDialog::onlinePatchSharingButtonClicked);
    connect(checkForUpdatesButton, &QToolButton::clicked, this, &WelcomeScreenDialog::checkForUpdatesButtonClicked);
    setUpExampleTree();

    // The settings object fetched here is held for the dialog's lifetime and given back in the
    // destructor. Without settings the Light button is checked.
    if (AppearanceSettingsSource* source = appearanceSettingsSource())
        appearance_ = source->currentSettings();
    const bool dark = appearance_ && appearance_->colourScheme_ == AppearanceSettings::DARK_COLOUR_SCHEME;
    (dark ? darkColorSchemeRadioButton : lightColorSchemeRadioButton)->setChecked(true);
    updateSchemeImages();
    // Connected only after the starting choice has been set, so that presetting a button does not
    // run the slot that applies and saves a scheme.
    connect(lightColorSchemeRadioButton, &QRadioButton::toggled, this,
            &WelcomeScreenDialog::appearanceColorSchemeRadioButtonToggled);
    connect(darkColorSchemeRadioButton, &QRadioButton::toggled, this,
            &WelcomeScreenDialog::appearanceColorSchemeRadioButtonToggled);
}

WelcomeScreenDialog::~WelcomeScreenDialog()
{
    // The settings go back to the source they came from; if there is no source any more, they are
    // deleted here.
    if (appearance_) {
        if (AppearanceSettingsSource* source = appearanceSettingsSource())
            source->releaseSettings(appearance_);
        else
            delete appearance_;
    }
    // The tree is a child widget and outlives this destructor body, so it must let go of the model
    // first. The model in turn uses the icon provider without owning it, so the provider is
    // deleted last.
    exampleFilesTreeView->setModel(nullptr);
    delete fileSystemModel_;
    delete iconProvider_;
}

void WelcomeScreenDialog::buildForm()
{
    setObjectName(QStringLiteral("WelcomeScreenDialog"));
    setWindowTitle(QStringLiteral("Welcome to Velmora"));
    resize(700, 441);
    setModal(true);
    setWindowModality(Qt::ApplicationModal);
    auto* grid = new QGridLayout(this);
    // Columns 0 and 4 are empty and take up spare width, which keeps the three content columns
    // centred. Row 0 holds the banner, rows 2 to 4 the three lists, row 5 the controls below them
    // and row 7 the check box, with lines in rows 1 and 6.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(4, 1);

    bannerLabel = named(new QLabel(this), "bannerLabel");
    bannerLabel->setMinimumHeight(100);
    QFont bannerFont = bannerLabel->font();
    bannerFont.setPointSize(18);
    bannerLabel->setFont(bannerFont);
    bannerLabel->setAutoFillBackground(false);
    bannerLabel->setScaledContents(false);
    bannerLabel->setAlignment(Qt::AlignRight | Qt::AlignTop);
    grid->addWidget(bannerLabel, 0, 0, 1, 5);
    grid->addWidget(line(this, "line_2"), 1, 1, 1, 3);

    auto* getStarted = new QVBoxLayout();
    getStarted->addWidget(headingLabel(this, "Get Started", "label_4"));
    // The » sign that ends each link's text, given by code point so that it does not depend on the
    // encoding of the source.
    const QString more = QString(QChar(0x00BB));
    welcomeHelpButton = linkButton(this, QStringLiteral("Welcome ") + more, "welcomeHelpButton");
    gettingStartedHelpButton =
        linkButton(this, QStringLiteral("Getting Started Tutorial ") + more, "gettingStartedHelpButton");
    whatsNewHelpButton = linkButton(this, QStringLiteral("What's New in This Version ") + more, "whatsNewHelpButton");
    onlineTutorialsButton =
        linkButton(this, QStringLiteral("Online Tutorials and Videos ") + more, "onlineTutorialsButton");
    onlinePatchSharingButton =
        linkButton(this, QStringLiteral("Online Patch Sharing ") + more, "onlinePatchSharingButton");
    checkForUpdatesButton = linkButton(this, QStringLiteral("Check for Updates ") + more, "checkForUpdatesButton");
    for (QToolButton* button : {welcomeHelpButton, gettingStartedHelpButton, whatsNewHelpButton, onlineTutorialsButton,
                                onlinePatchSharingButton, checkForUpdatesButton})
        getStarted->addWidget(button);
    getStarted->addStretch(1);
    grid->addLayout(getStarted, 2, 1, 3, 1);

    auto* examples = new QVBoxLayout();
    examples->addWidget(headingLabel(this, "Try an Example File", "label_2"));
    exampleFilesTreeView = named(new QTreeView(this), "exampleFilesTreeView");
    exampleFilesTreeView->setFrameShape(QFrame::Box);
    exampleFilesTreeView->setFrameShadow(QFrame::Sunken);
    exampleFilesTreeView->setProperty("showDropIndicator", false);
    exampleFilesTreeView->setSelectionMode(QAbstractItemView::SingleSelection);
    exampleFilesTreeView->setRootIsDecorated(false);
    exampleFilesTreeView->setUniformRowHeights(true);
    // The user can neither collapse nor expand a folder; expandAll() called from code still works,
    // and the tree relies on it to show its files.
    exampleFilesTreeView->setItemsExpandable(false);
    exampleFilesTreeView->setExpandsOnDoubleClick(false);
    exampleFilesTreeView->header()->setVisible(false);
    exampleFilesTreeView->header()->setDefaultSectionSize(50);
    // Only rows without children that are not selected change colour under the mouse, which
    // matches folders not being selectable.
    exampleFilesTreeView->setStyleSheet(
        QStringLiteral("*:item:!has-children:hover:!selected { background-color: palette(window) }"));
    examples->addWidget(exampleFilesTreeView, 1);
    grid->addLayout(examples, 2, 2, 3, 1);

    auto* recent = new QVBoxLayout();
    recent->addWidget(headingLabel(this, "Open a Recent File", "label"));
    // The index ties things together: button i shows recent action i, and its object name ends in
    // the same number.
    for (std::size_t i = 0; i < recentFileButtons.size(); ++i) {
        const QByteArray name = "recentFileButton" + QByteArray::number(static_cast<int>(i));
        QToolButton* button = linkButton(this, QString(), name.constData());
        recentFileButtons[i] = button;
        recent->addWidget(button);
    }
    // fillRecentFiles reads this width back from the first button to shorten the text of all of
    // them: 200 - 32 leaves 168 pixels for a name.
    recentFileButtons[0]->setMaximumWidth(recentButtonWidth);
    recent->addStretch(1);
    grid->addLayout(recent, 2, 3, 3, 1);

    auto* schemeRow = new QHBoxLayout();
    schemeRow->addWidget(named(new QLabel(QStringLiteral("Color Scheme:"), this), "label_3"));
    lightColorSchemeRadioButton = named(new QRadioButton(QStringLiteral("Light"), this), "lightColorSchemeRadioButton");
    darkColorSchemeRadioButton = named(new QRadioButton(QStringLiteral("Dark"), this), "darkColorSchemeRadioButton");
    schemeRow->addWidget(lightColorSchemeRadioButton);
    schemeRow->addWidget(darkColorSchemeRadioButton);
    schemeRow->addStretch(1);
    grid->addLayout(schemeRow, 5, 1);
    guideToTheExampleFilesHelpButton =
        linkButton(this, QStringLiteral("Guide to the Example Files ") + more, "guideToTheExampleFilesHelpButton");
    grid->addWidget(guideToTheExampleFilesHelpButton, 5, 2);
    auto* fileRow = new QHBoxLayout();
    openFileButton = named(new QPushButton(QStringLiteral("Open..."), this), "openFileButton");
    // Push buttons in a dialog are auto-default, so Enter could otherwise press one of these two.
    openFileButton->setAutoDefault(false);
    newFileButton = named(new QPushButton(QStringLiteral("New"), this), "newFileButton");
    newFileButton->setAutoDefault(false);
    fileRow->addWidget(openFileButton);
    fileRow->addWidget(newFileButton);
    grid->addLayout(fileRow, 5, 3);
    grid->addWidget(line(this, "line_3"), 6, 1, 1, 3);
    dontShowAgainCheckBox = named(new QCheckBox(QStringLiteral("Don't show again"), this), "dontShowAgainCheckBox");
    grid->addWidget(dontShowAgainCheckBox, 7, 1);
}

void WelcomeScreenDialog::fillRecentFiles()
{
    QList<QAction*> actions;
    // The loop variable is a reference to the pointer, so the member array and the list end up
    // with the same actions in the same order. The dialog is their parent and deletes them.
    for (QAction*& action : recentFileActions_) {
        action = new QAction(this);
        actions << action;
    }
    QtRecentFilesList().fillActions(actions);
    const int width = recentFileButtons[0]->maximumWidth() - recentTextMargin;
    for (std::size_t i = 0; i < recentFileButtons.size(); ++i) {
        QToolButton* button = recentFileButtons[i];
        QAction* action = recentFileActions_[i];
        // A hidden action marks an unused slot. Its button gets no default action, which is how
        // updateSchemeImages later knows to leave it without an icon.
        if (!action->isVisible()) {
            button->setEnabled(false);
            button->setText(QString());
            button->setIcon(QIcon());
            continue;
        }
        connect(button, &QToolButton::clicked, this, &WelcomeScreenDialog::recentFileButtonClicked);
        // From here on the button mirrors the action, so the tooltip, text and icon are set on the
        // action below and not on the button.
        button->setDefaultAction(action);
        // The action carries the full path as bytes in the local 8-bit encoding. The click slot
        // passes these same bytes on, so the shortened text never serves as a path.
        const QByteArray native = action->data().toByteArray();
        action->setToolTip(plainToolTip(QString::fromLocal8Bit(native)));
        const PortableFilePath portable(native.toStdString(), PortableFilePath::NATIVE_PATH);
        // Only the file name is shortened to fit; the whole path stays readable in the tooltip.
        const QString text = elideText(width, QString::fromLocal8Bit(portable.nativeFileName()), button->font());
        action->setText(text);
        // The button shows the icon text, which would drop a trailing "...".
        action->setIconText(text);
        action->setIcon(documentIcon());
    }
    // Testing the first slot is enough only while the list fills its slots from the front.
    if (!recentFileActions_[0]->isVisible())
        recentFileButtons[0]->setText(QStringLiteral("(No Recent Files)"));
}

QString WelcomeScreenDialog::examplesFolder()
{
    const QString executable = QString::fromLocal8Bit(executableFolder().toNativePath());
    // An empty path must stop here, because QDir would take it as the current directory.
    if (executable.isEmpty())
        return QString();
    // The first of these that exists as a folder wins, with "Examples" next to the executable
    // tried before the other. An empty result means there is none, and the tree is then left
    // without a model.
    for (const QString& relative : {QStringLiteral("Examples"), QStringLiteral("distributables/Examples")}) {
        const QString folder = QDir(executable).filePath(relative);
        if (QFileInfo(folder).isDir())
            return folder;
    }
    return QString();
}

void WelcomeScreenDialog::setUpExampleTree()
{
    const QString folder = examplesFolder();
    if (folder.isEmpty())
        return;
    // Neither object is given a parent, so the destructor has to delete both.
    iconProvider_ = new VLWelcomeScreenQFileIconProvider();
    fileSystemModel_ = new VLWelcomeScreenQFileSystemModel();
    fileSystemModel_->setIconProvider(iconProvider_);
    // Matched as a click opens them: "Song.VLH" would be listed and then do
    // nothing when clicked.
    fileSystemModel_->setFilter(fileSystemModel_->filter() | QDir::CaseSensitive);
    fileSystemModel_->setNameFilters({QStringLiteral("*.vlh")});
    // Files that do not match are hidden instead of being shown greyed out.
    fileSystemModel_->setNameFilterDisables(false);
    fileSystemModel_->setReadOnly(true);
    const QModelIndex root = fileSystemModel_->setRootPath(folder);
    exampleFilesTreeView->setModel(fileSystemModel_);
    exampleFilesTreeView->setRootIndex(root);
    // Column 0 holds the name; the size, type and date columns are hidden.
    for (int column = 1; column < fileSystemModel_->columnCount(); ++column)
        exampleFilesTreeView->hideColumn(column);
    exampleFilesTreeView->expandAll();
    // QFileSystemModel reads folders in the background, so the expandAll() above reaches only what
    // is already loaded. Each later insertion expands the tree again, and the queued connection
    // delays that until the model has finished inserting.
    connect(fileSystemModel_, &QAbstractItemModel::rowsInserted, this,
            &WelcomeScreenDialog::expandAndScrollExampleFilesTreeViewToBasicFolder, Qt::QueuedConnection);
    // A single click is what opens a file, whatever the slot's name says.
    connect(exampleFilesTreeView, &QTreeView::clicked, this, &WelcomeScreenDialog::exampleFilesTreeViewItemDoubleClicked);
}

void WelcomeScreenDialog::updateSchemeImages()
{
    const QPalette& p = palette();
    // The palette itself tells light from dark: black text on a white base gives 0 < 255 and the
    // light banner, while white text on a dark base gives the dark one.
    bannerPath_ = p.color(QPalette::Text).red() < p.color(QPalette::Base).red()
                      ? QStringLiteral(":/images/welcome_screen_banner_light.png")
                      : QStringLiteral(":/images/welcome_screen_banner_dark.png");
    bannerLabel->setPixmap(QPixmap(bannerPath_));
    openFileButton->setIcon(themedIcon(":images/open.png"));
    newFileButton->setIcon(themedIcon(":images/new.png"));
    for (QToolButton* button :
         {welcomeHelpButton, gettingStartedHelpButton, whatsNewHelpButton, guideToTheExampleFilesHelpButton})
        button->setIcon(themedIcon(":images/help.png"));
    for (QToolButton* button : {onlineTutorialsButton, onlinePatchSharingButton, checkForUpdatesButton})
        button->setIcon(themedIcon(":images/off_site_link.png"));
    for (QToolButton* button : recentFileButtons)
        if (QAction* action = button->defaultAction())
            action->setIcon(documentIcon());
    // The tree's icons are renewed from the event loop, after the current event or constructor is
    // done. With the dialog as context, the call is dropped if the dialog is destroyed first.
    QTimer::singleShot(0, this, &WelcomeScreenDialog::updateExampleFilesTreeIconProvider);
}

bool WelcomeScreenDialog::event(QEvent* event)
{
    if ((event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange) && bannerLabel)
        updateSchemeImages();
    // The base class gets the event in every case, so its own palette handling is not lost.
    return QDialog::event(event);
}

void WelcomeScreenDialog::fitSize()
{
    // Heights are real only once the dialog has been laid out, so it is shown without appearing on
    // the screen, measured and hidden again. Call this before exec().
    setAttribute(Qt::WA_DontShowOnScreen, true);
    show();
    QApplication::processEvents();
    const QMargins margins = exampleFilesTreeView->contentsMargins();
    const int top = margins.top();
    const int bottom = margins.bottom();
    const int height = exampleFilesTreeView->height();
    // Rounds the space inside the margins up to whole rows. With margins of 1 and 1, a height of
    // 200 leaves 198, exactly 11 rows, and stays 200; a height of 201 needs 12 rows and becomes 12
    // × 18 + 2 = 218.
    exampleFilesTreeView->setFixedHeight(top + bottom + ((height - 1 - top - bottom + rowHeight) / rowHeight) * rowHeight);
    hide();
    // Must be cleared again, or exec() would run a dialog that nobody can see.
    setAttribute(Qt::WA_DontShowOnScreen, false);
    // The height is taken after the tree's height is fixed, so it includes the rounded value.
    setFixedSize(width(), minimumSizeHint().height());
}

// ---- Slots

void WelcomeScreenDialog::recentFileButtonClicked()
{
    // One slot serves all the recent-file buttons, so the sender tells which was clicked. The
    // posted event belongs to Qt from then on and is handled after this slot has closed the
    // dialog.
    if (auto* button = qobject_cast<QToolButton*>(sender())) {
        if (QAction* action = button->defaultAction())
            QCoreApplication::postEvent(qApp, newFileOpenEvent(action->data().toByteArray()));
    }
    accept();
}

void WelcomeScreenDialog::openFileButtonClicked()
{
    triggerLater(&MainWindowActions::fileOpen);
    accept();
}

void WelcomeScreenDialog::newFileButtonClicked()
{
    triggerLater(&MainWindowActions::fileNew);
    accept();
}

void WelcomeScreenDialog::welcomeHelpButtonClicked()
{
    // Unlike the file commands, the help and web links do not call accept(), so the dialog stays
    // open behind them.
    displayHelpTopic("topics/welcome.htm");
}

void WelcomeScreenDialog::gettingStartedHelpButtonClicked()
{
    displayHelpTopic("topics/getting_started.htm");
}

void WelcomeScreenDialog::whatsNewHelpButtonClicked()
{
    displayHelpTopic("topics/whats_new.htm");
}

void WelcomeScreenDialog::guideToTheExampleFilesHelpButtonClicked()
{
    displayHelpTopic("topics/examples_guide.htm");
}

void WelcomeScreenDialog::onlineTutorialsButtonClicked()
{
    openWebPage("/tutorials");
}

void WelcomeScreenDialog::onlinePatchSharingButtonClicked()
{
    openWebPage("/patches");
}

void WelcomeScreenDialog::checkForUpdatesButtonClicked()
{
    openUpdateCheckPage();
}

void WelcomeScreenDialog::exampleFilesTreeViewItemDoubleClicked(const QModelIndex& index)
{
    Q_ASSERT_X(fileSystemModel_ != nullptr, "WelcomeScreenDialog", "fileSystemModel_ != 0");
    if (!fileSystemModel_)
        return;
    const QString path = fileSystemModel_->filePath(index);
    // The ending must match exactly, as in the model's name filter. A folder is refused even if
    // its own name ends in ".vlh".
    if (!path.endsWith(QStringLiteral(".vlh"), Qt::CaseSensitive) || fileSystemModel_->isDir(index))
        return;
    QCoreApplication::postEvent(qApp, new QFileOpenEvent(path));
    accept();
}

void WelcomeScreenDialog::appearanceColorSchemeRadioButtonToggled(bool checked)
{
    // Switching schemes toggles both radio buttons, one off and one on; only the one that went on
    // acts, so a change is applied once.
    if (!checked || !appearance_)
        return;
    const int32_t scheme = sender() == lightColorSchemeRadioButton ? AppearanceSettings::LIGHT_COLOUR_SCHEME
                                                                   : AppearanceSettings::DARK_COLOUR_SCHEME;
    // Choosing the scheme already in force neither applies nor saves anything.
    if (scheme == appearance_->colourScheme_)
        return;
    appearance_->colourScheme_ = scheme;
    if (AppearanceSettingsSource* source = appearanceSettingsSource()) {
        // Qt does not support exceptions leaving a slot, so a failure has to be caught here.
        try {
            source->applySettings(*appearance_);
        } catch (const std::exception& e) {
            // The look changed already; only saving it failed.
            qWarning("Velmora: the colour scheme could not be saved: %s", e.what());
        }
    }
}

void WelcomeScreenDialog::updateExampleFilesTreeIconProvider()
{
    if (!fileSystemModel_)
        return;
    // Setting the same provider again looks redundant, but it makes the model ask for its icons
    // anew, and they are then drawn in the current palette.
    fileSystemModel_->setIconProvider(iconProvider_);
    exampleFilesTreeView->viewport()->update();
}

void WelcomeScreenDialog::expandAndScrollExampleFilesTreeViewToBasicFolder()
{
    exampleFilesTreeView->expandAll();
    if (!fileSystemModel_)
        return;
    // Searches depth first: with "Advanced" listed before "Basic", everything under "Advanced" is
    // looked through first. It is a std::function because the lambda has to call itself. Only rows
    // loaded so far are seen, so an early call may find nothing and a later insertion tries again.
    const std::function<QModelIndex(const QModelIndex&)> search = [&](const QModelIndex& parent) -> QModelIndex {
        for (int row = 0; row < fileSystemModel_->rowCount(parent); ++row) {
            const QModelIndex child = fileSystemModel_->index(row, 0, parent);
            if (fileSystemModel_->data(child, Qt::DisplayRole).toString() == QStringLiteral("Basic"))
                return child;
            const QModelIndex found = search(child);
            if (found.isValid())
                return found;
        }
        return QModelIndex();
    };
    const QModelIndex basic = search(exampleFilesTreeView->rootIndex());
    // Without a match the scroll position is left alone.
    if (basic.isValid())
        exampleFilesTreeView->scrollTo(basic, QAbstractItemView::PositionAtTop);
}

// ---- Entry

void showWelcomeScreenIfEnabled(QWidget* parent)
{
    if (!isWelcomeScreenEnabled())
        return;
    // Puts a plain arrow over any override cursor already set, such as a busy one, while the
    // dialog runs. The inner block destroys the dialog before the earlier cursor comes back.
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    {
        WelcomeScreenDialog dialog(parent);
        dialog.fitSize();
        dialog.exec();
        // Read after exec() returns, so the choice counts however the dialog was closed. A failure
        // to save it is only logged, and the program carries on.
        if (dialog.dontShowAgainCheckBox->isChecked()) {
            try {
                setWelcomeScreenEnabled(false);
            } catch (const std::exception& e) {
                qWarning("Velmora: the welcome screen setting could not be saved: %s", e.what());
            }
        }
    }
    QApplication::restoreOverrideCursor();
}
