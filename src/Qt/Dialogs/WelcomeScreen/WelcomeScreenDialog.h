#pragma once

#include <QtWidgets/QDialog>
#include <QtWidgets/QFileIconProvider>
#include <QtGui/QFileSystemModel>

#include <array>
#include <memory>

class AppearanceSettings;
class QAction;
class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QToolButton;
class QTreeView;

// Example documents in the welcome screen's tree: folders cannot be
// selected, and every row is at least 18 pixels high.
class VLWelcomeScreenQFileSystemModel : public QFileSystemModel
{
    Q_OBJECT

public:
    using QFileSystemModel::QFileSystemModel;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};

// The program's own folder and document pictures in the example tree, in
// the current palette's colours.
class VLWelcomeScreenQFileIconProvider : public QFileIconProvider
{
public:
    QIcon icon(IconType type) const override;
    QIcon icon(const QFileInfo& info) const override;
};

// The start-up page: help and web links, the example documents that ship
// beside the program, the eight most recent documents, New and Open, the
// colour scheme and "Don't show again". It opens nothing itself: documents
// go to the application as posted file-open events, New and Open through
// the main window's actions once it has closed. GUI thread.
class WelcomeScreenDialog : public QDialog
{
    Q_OBJECT

public:
    explicit WelcomeScreenDialog(QWidget* parent = nullptr);
    ~WelcomeScreenDialog() override;

    // The example folder: "Examples" beside the executable, else
    // "distributables/Examples" there; empty when neither is a folder.
    static QString examplesFolder();
    // Shows the dialog off-screen once to fit the tree to whole rows, then
    // fixes the dialog's size.
    void fitSize();

    QLabel* bannerLabel = nullptr;
    QToolButton* welcomeHelpButton = nullptr;
    QToolButton* gettingStartedHelpButton = nullptr;
    QToolButton* whatsNewHelpButton = nullptr;
    QToolButton* onlineTutorialsButton = nullptr;
    QToolButton* onlinePatchSharingButton = nullptr;
    QToolButton* checkForUpdatesButton = nullptr;
    QTreeView* exampleFilesTreeView = nullptr;
    std::array<QToolButton*, 8> recentFileButtons{};
    QPushButton* openFileButton = nullptr;
    QPushButton* newFileButton = nullptr;
    QToolButton* guideToTheExampleFilesHelpButton = nullptr;
    QRadioButton* lightColorSchemeRadioButton = nullptr;
    QRadioButton* darkColorSchemeRadioButton = nullptr;
    QCheckBox* dontShowAgainCheckBox = nullptr;

    VLWelcomeScreenQFileSystemModel* fileSystemModel() const { return fileSystemModel_; }
    // The banner picture in use, for tests.
    QString bannerPath() const { return bannerPath_; }

public slots:
    void recentFileButtonClicked();
    void openFileButtonClicked();
    void newFileButtonClicked();
    void welcomeHelpButtonClicked();
    void gettingStartedHelpButtonClicked();
    void whatsNewHelpButtonClicked();
    void guideToTheExampleFilesHelpButtonClicked();
    void onlineTutorialsButtonClicked();
    void onlinePatchSharingButtonClicked();
    void checkForUpdatesButtonClicked();
    void exampleFilesTreeViewItemDoubleClicked(const QModelIndex& index);
    void appearanceColorSchemeRadioButtonToggled(bool checked);
    void updateExampleFilesTreeIconProvider();
    void expandAndScrollExampleFilesTreeViewToBasicFolder();

protected:
    bool event(QEvent* event) override;

private:
    void buildForm();
    void fillRecentFiles();
    void setUpExampleTree();
    void updateSchemeImages();

    VLWelcomeScreenQFileSystemModel* fileSystemModel_ = nullptr;
    VLWelcomeScreenQFileIconProvider* iconProvider_ = nullptr;
    std::array<QAction*, 8> recentFileActions_{};
    AppearanceSettings* appearance_ = nullptr;
    QString bannerPath_;
};

// Runs the welcome screen modally unless it is switched off; "Don't show
// again" switches it off whichever way the dialog closed.
void showWelcomeScreenIfEnabled(QWidget* parent);
