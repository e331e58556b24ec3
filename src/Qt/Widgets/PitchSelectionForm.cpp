/*
 * Builds the keyboard popup and runs it as a blocking call. showPitchSelectionPopup hands over to
 * the function that was set, or else to runPitchSelectionPopup, which prepares, places and shows
 * the form and then processes events until it is hidden. While shown, the form filters the events
 * of the whole application to notice what should close it. The answer does not travel through the
 * dialog's accept or reject code: it is the key the keyboard has selected once the form is hidden.
 */
#include "Qt/Widgets/PitchSelectionForm.h"

#include "Portable/Utility/FormatValues.h"
#include "Qt/Widgets/VLPianoKeyboard.h"
#include "Qt/Widgets/VLScreenPlacement.h"

#include <QtCore/QPointer>
#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace {

// The static is built on the first call, so it does not depend on the order in which globals are
// initialised. It is returned by reference because setPitchSelectionPopupFunction assigns through
// it.
PitchSelectionPopupFunction& popupFunction()
{
    static PitchSelectionPopupFunction function;
    return function;
}

} // namespace

PitchSelectionForm::PitchSelectionForm(QWidget* parent) : QDialog(parent, Qt::Popup)
{
    setObjectName("PitchSelectionForm");
    resize(547, 105);
    setWindowTitle("Form");

    auto* vboxLayout = new QVBoxLayout(this);
    vboxLayout->setObjectName("vboxLayout");
    vboxLayout->setSpacing(0);
    vboxLayout->setContentsMargins(0, 0, 0, 0);

    frame_ = new QFrame(this);
    frame_->setObjectName("frame");
    frame_->setFrameShape(QFrame::StyledPanel);
    frame_->setFrameShadow(QFrame::Raised);
    vboxLayout->addWidget(frame_);

    auto* vboxLayout1 = new QVBoxLayout(frame_);
    vboxLayout1->setObjectName("vboxLayout1");
    vboxLayout1->setSpacing(2);
    vboxLayout1->setContentsMargins(0, 0, 0, 0);

    pianoKeyboard_ = new VLPianoKeyboard(frame_);
    pianoKeyboard_->setObjectName("pianoKeyboard");
    pianoKeyboard_->setMinimumSize(383, 65);
    pianoKeyboard_->setLeftmostKey(12);
    pianoKeyboard_->setKeyRange(83);
    pianoKeyboard_->setSelectedKey(15);
    vboxLayout1->addWidget(pianoKeyboard_);

    auto* hboxLayout = new QHBoxLayout();
    hboxLayout->setObjectName("hboxLayout");
    hboxLayout->setSpacing(2);
    hboxLayout->setContentsMargins(0, 0, 0, 0);
    noteNameLabel_ = new QLabel(frame_);
    noteNameLabel_->setObjectName("noteNameLabel");
    noteNameLabel_->setFixedWidth(40);
    noteNameLabel_->setFrameShape(QFrame::Panel);
    noteNameLabel_->setFrameShadow(QFrame::Sunken);
    noteNameLabel_->setAlignment(Qt::AlignCenter);
    noteNameLabel_->setText("C#8");
    hboxLayout->addWidget(noteNameLabel_);
    cancelButton_ = new QPushButton("Cancel", frame_);
    cancelButton_->setObjectName("cancelButton");
    hboxLayout->addWidget(cancelButton_);
    vboxLayout1->addLayout(hboxLayout);

    // The initial key is set before the connections below, so it cannot reach
    // pianoKeyboardSelectionChanged; the label keeps its text until prepare or a later selection
    // refreshes it.
    pianoKeyboard_->setSelectedKey(0);
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
    connect(pianoKeyboard_, &VLPianoKeyboard::widgetReleased, this, &QDialog::accept);
    connect(pianoKeyboard_, &VLPianoKeyboard::selectionChanged, this,
            &PitchSelectionForm::pianoKeyboardSelectionChanged);
}

PitchSelectionForm::~PitchSelectionForm()
{
    // A form destroyed while shown has not been through hideEvent, and the base destructors no
    // longer reach that override, so the filter comes off here.
    if (eventFilterInstalled_)
        qApp->removeEventFilter(this);
}

void PitchSelectionForm::prepare(int leftmostKey, int selectedKey, int keyRange)
{
    if (leftmostKey >= 0)
        pianoKeyboard_->setLeftmostKey(leftmostKey);
    pianoKeyboard_->setKeyRange(keyRange);
    if (selectedKey >= 0)
        pianoKeyboard_->setSelectedKey(selectedKey);
    // Called directly so that the label matches the keyboard even when selectedKey is negative and
    // no key was set.
    pianoKeyboardSelectionChanged();
}

void PitchSelectionForm::placeAt(const QPoint& point)
{
    // The size has to be final before the frame is centred, or the popup would be centred for its
    // old size.
    resize(sizeHint());
    QRect frame = frameGeometry();
    frame.moveCenter(point);
    // move takes the top left corner of the window frame, which is why the rectangle comes from
    // frameGeometry and not from geometry.
    move(keptOnCursorScreen(frame).topLeft());
}

int PitchSelectionForm::result() const
{
    return pianoKeyboard_->selectedKey();
}

void PitchSelectionForm::pianoKeyboardSelectionChanged()
{
    const int key = pianoKeyboard_->selectedKey();
    // A negative key means there is no single selection, and the label is then cleared. Otherwise
    // a name such as "C#8" is shown with the musical sharp sign in place of '#'.
    QString name = key >= 0 ? QString::fromStdString(midiNoteName(key)) : QString();
    name.replace('#', QChar(0x266F));
    noteNameLabel_->setText(name);
}

void PitchSelectionForm::showEvent(QShowEvent* event)
{
    // Show events can also come from the window system while the form is already shown; the flag
    // keeps one installation matched to one removal.
    if (!eventFilterInstalled_) {
        qApp->installEventFilter(this);
        eventFilterInstalled_ = true;
    }
    QDialog::showEvent(event);
    // The height the keyboard has now is kept; only its width is replaced, by the natural one.
    const int height = pianoKeyboard_->height();
    pianoKeyboard_->setFixedSize(pianoKeyboard_->naturalWidth(), height);
}

void PitchSelectionForm::hideEvent(QHideEvent* event)
{
    if (eventFilterInstalled_) {
        qApp->removeEventFilter(this);
        eventFilterInstalled_ = false;
    }
    QDialog::hideEvent(event);
}

// Installed on the application, so it sees events meant for other objects too. It returns false
// throughout, so the events it reacts to still reach their receivers.
bool PitchSelectionForm::eventFilter(QObject*, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // The receiver may be any widget, so the test uses global coordinates against the form's
        // frame.
        if (!frameGeometry().contains(mouse->globalPosition().toPoint()))
            hide();
        break;
    }
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            hide();
        break;
    case QEvent::ApplicationDeactivate:
        hide();
        break;
    default:
        break;
    }
    return false;
}

int runPitchSelectionPopup(int leftmostKey, int selectedKey, const QPoint& point, int keyRange)
{
    // The form can be deleted by something that runs inside processEvents; the QPointer then turns
    // null, the loop ends and -1 is returned.
    QPointer<PitchSelectionForm> form = new PitchSelectionForm();
    form->prepare(leftmostKey, selectedKey, keyRange);
    form->placeAt(point);
    form->show();
    form->setFocus(Qt::OtherFocusReason);
    // WaitForMoreEvents sleeps until something happens, so the loop does not spin while the user
    // chooses.
    while (form && form->isVisible())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (!form)
        return -1;
    // Read before the delete, since the keyboard is a child of the form and goes with it.
    const int result = form->result();
    delete form;
    return result;
}

int showPitchSelectionPopup(int leftmostKey, int selectedKey, const QPoint& point, int keyRange)
{
    if (popupFunction())
        return popupFunction()(leftmostKey, selectedKey, point, keyRange);
    return runPitchSelectionPopup(leftmostKey, selectedKey, point, keyRange);
}

void setPitchSelectionPopupFunction(PitchSelectionPopupFunction function)
{
    popupFunction() = std::move(function);
}
