#pragma once

#include "Portable/Property/PropertyRef.h"
#include "Qt/ContraptionEditors/VLContraptionEditorContentWidget.h"

#include "ui_MMixerForm.h"
#include "ui_PMixerForm.h"
#include "ui_SMixerForm.h"

#include <vector>

// The editors of the channel mixers, one form per family: mono (one inlet a
// channel), panning (one inlet a channel, a pan knob each, stereo out) and
// stereo (a pair of inlets a channel). Each is designed with the master
// section and the strip of channel 1; the constructor copies that strip for
// every other channel and names the copies so that the binder ties them to
// their channel's "Gain", "Mute", "Solo" (and "Pan") properties at the first
// polish. A Ctrl+click on a solo makes it exclusive: the form's slot, connected
// before the binding's, clears every other solo, and the binding (qualifier
// c) leaves the clicked one on. The mute and solo icons follow the palette.
// GUI thread.

class MMixerForm : public VLContraptionUiContentWidgetT<Ui_MMixerForm>
{
    Q_OBJECT

public:
    MMixerForm(QWidget* parent, ContraptionView* view);

protected:
    bool event(QEvent* event) override;

protected slots:
    void soloClicked(bool checked);

private:
    void addChannel(int n);

    std::vector<PropertyRef<bool>> soloProperties_;
};

class PMixerForm : public VLContraptionUiContentWidgetT<Ui_PMixerForm>
{
    Q_OBJECT

public:
    PMixerForm(QWidget* parent, ContraptionView* view);

protected:
    bool event(QEvent* event) override;

protected slots:
    void soloClicked(bool checked);

private:
    void addChannel(int n);

    std::vector<PropertyRef<bool>> soloProperties_;
};

class SMixerForm : public VLContraptionUiContentWidgetT<Ui_SMixerForm>
{
    Q_OBJECT

public:
    SMixerForm(QWidget* parent, ContraptionView* view);

protected:
    bool event(QEvent* event) override;

protected slots:
    void soloClicked(bool checked);

private:
    void addChannel(int n);

    std::vector<PropertyRef<bool>> soloProperties_;
};
