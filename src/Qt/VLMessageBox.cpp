/*
 * Builds message boxes from a request and returns the button that closed them. The critical,
 * warning and question helpers pack their arguments into a Request and go through show, which
 * either passes it to the installed answerer or runs a modal box made by create. The answerer is a
 * single static with no lock around it, so calls belong on the GUI thread.
 */
#include "Qt/VLMessageBox.h"

#include <QtCore/QPointer>
#include <QtWidgets/QAbstractButton>

namespace {

VLMessageBox::Answerer& currentAnswerer()
{
    static VLMessageBox::Answerer answerer;
    return answerer;
}

QMessageBox::Icon toolkitIcon(VLMessageBox::Icon icon)
{
    switch (icon) {
    case VLMessageBox::Warning:
        return QMessageBox::Warning;
    case VLMessageBox::Question:
        return QMessageBox::Question;
    case VLMessageBox::Information:
        return QMessageBox::Information;
    case VLMessageBox::Critical:
        break;
    }
    // Critical shares this return with a value outside the enumeration. Without a default label, a
    // compiler can warn when a new icon is not handled.
    return QMessageBox::Critical;
}

QMessageBox::StandardButton ask(VLMessageBox::Icon icon, QWidget* parent, const QString& text,
                                QMessageBox::StandardButtons buttons,
                                QMessageBox::StandardButton defaultButton)
{
    VLMessageBox::Request request;
    request.icon = icon;
    request.parent = parent;
    request.text = text;
    request.buttons = buttons;
    request.defaultButton = defaultButton;
    return VLMessageBox::show(request);
}

} // namespace

QMessageBox::StandardButton VLMessageBox::critical(QWidget* parent, const QString& text,
                                                   QMessageBox::StandardButtons buttons,
                                                   QMessageBox::StandardButton defaultButton)
{
    return ask(Critical, parent, text, buttons, defaultButton);
}

QMessageBox::StandardButton VLMessageBox::warning(QWidget* parent, const QString& text,
                                                  QMessageBox::StandardButtons buttons,
                                                  QMessageBox::StandardButton defaultButton)
{
    return ask(Warning, parent, text, buttons, defaultButton);
}

QMessageBox::StandardButton VLMessageBox::question(QWidget* parent, const QString& text,
                                                   QMessageBox::StandardButtons buttons,
                                                   QMessageBox::StandardButton defaultButton)
{
    return ask(Question, parent, text, buttons, defaultButton);
}

QMessageBox* VLMessageBox::create(const Request& request)
{
    QString text = request.text;
    // Texts written for the other platform's boxes carry CR LF line ends;
    // a plain label would show the CR.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QString title = request.title.isEmpty() ? QString::fromLatin1(kProgramTitle) : request.title;
    auto* box = new QMessageBox(toolkitIcon(request.icon), title, text, request.buttons, request.parent);
    // Plain text shows a message such as "a<b>c" literally, where automatic detection could take
    // it for markup.
    box->setTextFormat(Qt::PlainText);
    if (request.defaultButton != QMessageBox::NoButton)
        box->setDefaultButton(request.defaultButton);
    if (request.escapeButton != QMessageBox::NoButton)
        box->setEscapeButton(request.escapeButton);
    for (const auto& [button, buttonText] : request.buttonTexts) {
        // button gives null for a standard button that is not in the request's buttons, so a text
        // for such a button is ignored.
        if (QAbstractButton* shown = box->button(button))
            shown->setText(buttonText);
    }
    return box;
}

QMessageBox::StandardButton VLMessageBox::show(const Request& request)
{
    // The answerer gets the title filled in but the text as the caller wrote it: CR LF is replaced
    // in create, which this path does not reach.
    if (currentAnswerer()) {
        Request answered = request;
        if (answered.title.isEmpty())
            answered.title = QString::fromLatin1(kProgramTitle);
        // A copy: the answerer may replace itself while it answers.
        const Answerer answerer = currentAnswerer();
        return answerer(answered);
    }
    // Watched, not owned alone: the event loop goes on while the box runs,
    // and its parent (an editor a document switch closes) may delete it.
    // Such a box was closed without a button.
    const QPointer<QMessageBox> box(create(request));
    box->exec();
    if (box.isNull())
        return QMessageBox::NoButton;
    // The clicked button belongs to the box, so it is turned into a standard button before the
    // delete. When no button was clicked, clickedButton is null and the answer is NoButton.
    const QMessageBox::StandardButton answer = box->standardButton(box->clickedButton());
    delete box.data();
    return answer;
}

VLMessageBox::Answerer VLMessageBox::setAnswerer(Answerer answerer)
{
    // A moved-from std::function has an unspecified state, so the next line must assign it even
    // when the new answerer is empty. Nested ScopedAnswerer objects rely on the returned value to
    // restore the outer one.
    Answerer previous = std::move(currentAnswerer());
    currentAnswerer() = std::move(answerer);
    return previous;
}
