/*
 * Puts the themed mute icon on the button at construction and sets it again on a palette change,
 * before the base class handles the event.
 */
#include "Qt/ContraptionEditors/Mixers/GainForm.h"

#include "Qt/VLQtThemedIcons.h"

#include <QtCore/QEvent>

GainForm::GainForm(QWidget* parent, ContraptionView* view) : VLContraptionUiContentWidgetT<Ui_GainForm>(parent, view)
{
    p_Mute->setText(QString());
    p_Mute->setIcon(mixerMuteIcon());
}

bool GainForm::event(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        p_Mute->setIcon(mixerMuteIcon());
    return VLContraptionUiContentWidgetT<Ui_GainForm>::event(event);
}
