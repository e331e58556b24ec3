#!/usr/bin/env python3
"""Reads what the program left behind on a document's road, as another
program would.

Usage:
  document_road.py document FILE
      Prints, one a line, what the saved document holds: its version, the
      clock's tempo, each contraption (class and name), each property
      (contraption, name, value text), each audio connection, each automated
      property with its lane points, and each automation lane's record.
  document_road.py recordings TEMPO POINTS FIRST.wav SECOND.wav
      POINTS is the lane of the automated level, "tick:value,tick:value,...",
      at TEMPO beats a minute (24 ticks a beat). For each recording (16-bit
      PCM, two channels) prints the tone's frequency in each channel, how far
      the channels differ, the lowest and highest level heard, where in the
      lane the recording starts (the best fit of its level envelope to the
      lane) and how far the envelope departs from the lane there. Then how
      far the two envelopes differ once aligned with each other, and by how
      much that alignment differs from the one the two fits give. Departures
      are the 95th percentile of the frames' differences.
"""
import sys
import wave
import xml.etree.ElementTree as ElementTree

import numpy

TICKS_PER_BEAT = 24
# Envelope frames: a hundredth of a second, ten periods of a 1 kHz tone.
FRAMES_PER_SECOND = 100


def describe_document(path):
    root = ElementTree.parse(path).getroot()
    print("root %s version %s" % (root.tag, root.get("version")))
    patch = root.find("patch")
    for clock in patch.findall("clock"):
        print("tempo %s" % clock.get("tempo"))
    for contraption in patch.findall("contraption"):
        name = contraption.get("name")
        print("contraption %s %s" % (contraption.get("class"), name))
        for prop in contraption.findall("properties/property"):
            values = list(prop)
            text = values[0].text if values else ""
            print("property %s %s %s" % (name, prop.get("name"), (text or "").strip()))
        for sources in contraption.findall("modulation-sources/property-sources"):
            for controller in sources.findall("automation-controller"):
                print("automated %s %s %s mute %s record %s" % (
                    name, sources.get("property-name"), sources.get("property-index"),
                    controller.get("mute"), controller.get("record")))
                for points in controller.findall("double-timepoints"):
                    tokens = (points.text or "").split()
                    for time, value in zip(tokens[0::2], tokens[1::2]):
                        print("point %s %s %g %g" % (name, sources.get("property-name"), float(time),
                                                     float(value)))
    for connection in patch.findall("audio-connection"):
        print("connection %s %s %s %s" % (connection.get("from"), connection.get("from-outlet"),
                                          connection.get("to"), connection.get("to-inlet")))
    for view in root.findall("automation-views/automation-view"):
        print("lane %s %s %s %s index %s" % (view.get("contraption-name"), view.get("target-type"),
                                             view.get("property-index"), view.get("property-name"),
                                             view.get("index")))


def read_recording(path):
    with wave.open(path) as recording:
        channels = recording.getnchannels()
        rate = recording.getframerate()
        data = numpy.frombuffer(recording.readframes(recording.getnframes()), dtype="<i2")
    return data.reshape(-1, channels).T.astype(numpy.float64) / 32768.0, rate


def frequency(signal, rate):
    """The strongest partial, refined between its neighbouring bins."""
    spectrum = numpy.abs(numpy.fft.rfft(signal * numpy.hanning(len(signal))))
    peak = int(numpy.argmax(spectrum[1:-1])) + 1
    a, b, c = numpy.log(spectrum[peak - 1:peak + 2] + 1e-12)
    shift = 0.5 * (a - c) / (a - 2 * b + c)
    return (peak + shift) * rate / len(signal)


def envelope(signal, rate):
    """The tone's peak level in each frame: its RMS times the square root of 2."""
    size = rate // FRAMES_PER_SECOND
    count = len(signal) // size
    frames = signal[:count * size].reshape(count, size)
    return numpy.sqrt(2.0 * numpy.mean(frames * frames, axis=1))


def lane_level(times, ticks, values):
    return numpy.interp(times, ticks, values)


def departure(a, b):
    """How far two envelopes differ: the 95th percentile of the frames'
    differences, so that a frame or two the recorder or a busy machine broke
    (a period of silence) does not hide how well the rest agrees."""
    return numpy.percentile(numpy.abs(a - b), 95)


def fit(level, tempo, ticks, values):
    """The lane's time in seconds at the recording's start that fits best,
    and how far the envelope departs from the lane there."""
    ticks_per_second = tempo * TICKS_PER_BEAT / 60.0
    centres = (numpy.arange(len(level)) + 0.5) / FRAMES_PER_SECOND
    best = None
    last_second = ticks[-1] / ticks_per_second + 2.0
    for start in numpy.arange(0.0, last_second, 0.001):
        model = lane_level((start + centres) * ticks_per_second, ticks, values)
        error = numpy.median(numpy.abs(level - model))
        if best is None or error < best[0]:
            best = (error, start, departure(level, model))
    return best[1], best[2]


def aligned_difference(first, second):
    """The shift of the second envelope (in frames) that matches the first
    best, and how far they differ there; at least a second must overlap."""
    best = None
    for shift in range(-len(second) + FRAMES_PER_SECOND, len(first) - FRAMES_PER_SECOND + 1):
        a = first[max(shift, 0):]
        b = second[max(-shift, 0):]
        n = min(len(a), len(b))
        error = numpy.median(numpy.abs(a[:n] - b[:n]))
        if best is None or error < best[0]:
            best = (error, shift, departure(a[:n], b[:n]))
    return best[1], best[2]


def describe_recordings(tempo, points, paths):
    tempo = float(tempo)
    pairs = [p.split(":") for p in points.split(",")]
    ticks = numpy.array([float(t) for t, _ in pairs])
    values = numpy.array([float(v) for _, v in pairs])
    levels = []
    starts = []
    for number, path in enumerate(paths, 1):
        channels, rate = read_recording(path)
        print("recording %d frequencies %s" % (number, " ".join(
            "%.1f" % frequency(channel, rate) for channel in channels)))
        print("recording %d channel difference %.4f" % (number, numpy.max(numpy.abs(channels[0] - channels[-1]))))
        level = envelope(channels[0], rate)
        print("recording %d seconds %.2f levels %.3f %.3f" % (number, len(channels[0]) / rate, level.min(),
                                                              level.max()))
        start, departure = fit(level, tempo, ticks, values)
        print("recording %d starts at %.3f departs %.4f" % (number, start, departure))
        levels.append(level)
        starts.append(start)
    shift, difference = aligned_difference(levels[0], levels[1])
    print("aligned difference %.4f" % difference)
    print("alignment disagreement %.3f" % abs(shift / FRAMES_PER_SECOND - (starts[1] - starts[0])))


def main():
    if sys.argv[1] == "document":
        describe_document(sys.argv[2])
    elif sys.argv[1] == "recordings":
        describe_recordings(sys.argv[2], sys.argv[3], sys.argv[4:6])
    else:
        sys.exit("unknown command " + sys.argv[1])


if __name__ == "__main__":
    main()
