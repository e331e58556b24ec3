#pragma once

class Soundfile;

// Asked before a chosen sound file is used: "may this file be used".
class CanOpenSoundfileQueryListener
{
public:
    virtual ~CanOpenSoundfileQueryListener() = default;
    virtual bool canOpenSoundfile(const Soundfile& soundfile) = 0;
};
