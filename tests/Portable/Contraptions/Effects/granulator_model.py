#!/usr/bin/python3
"""Reference model of the granulator, written from its description: random
ranges, grain start and rendering, the feedback path into the 11-second
recording, Freeze with its one-block fades, and the equal-power wet/dry
output. Every stored value is rounded to float32 (numpy) at the point the
description rounds it; arithmetic in between is Python's double. Blocks are
64 frames, with a parameter update before the first only.

usage: granulator_model.py PARAMETERS INPUT OUTPUT
PARAMETERS: a file of "name value..." lines (see main)
INPUT: the mono input, raw little-endian float32
OUTPUT: written as interleaved left/right float32
"""
import math
import sys

import numpy as np

N = 64


def f32(x):
    return float(np.float32(x))


class SharedRandom:
    """The program-wide minimal standard generator."""

    def __init__(self, seed):
        self.seed = seed

    def next(self):
        self.seed = self.seed * 16807 % 2147483647
        return self.seed


class RandomRange:
    def __init__(self, shared, seed):
        self.shared = shared
        self.seed = seed  # as an unsigned 32-bit pattern
        self.low = 0.0
        self.span = 0.0
        self.agreement = 0.0

    def set_ends(self, low, high):
        self.low = low
        self.span = high - low

    def draw(self):
        u2 = (self.shared.next() - 1) * 4.656612877414201e-10
        signed = self.seed - 2**32 if self.seed >= 2**31 else self.seed
        u1 = ((signed >> 16) & 0x7FFF) * (1.0 / 32768.0)
        self.seed = (self.seed * 1103515245 + 12345) % 2**32
        return (u1 * self.agreement + u2 * (1.0 - self.agreement)) * self.span + self.low


def pan_table():
    n = 1024
    points = []
    for i in range(n + 1):
        x = f32(i / n) * 1.5707963
        points.append(f32(math.cos(x) * 1.41421356 * math.sin(x + 0.785398163)))
    points.append(points[n])
    return points


PAN = pan_table()


def pan_gain(x):
    p = x * 1024.0
    if not p >= 0.0:
        return PAN[0]
    if p >= 1024:
        return PAN[1024]
    position = f32(p)
    i = int(position)
    fraction = position - f32(i)
    return f32(PAN[i] + fraction * (PAN[i + 1] - PAN[i]))


class Buffer:
    def __init__(self, seconds, rate):
        s = int(seconds * rate)
        self.capacity = (s // 64 + 2) * 64
        self.data = [0.0] * (self.capacity + 2)
        self.write_position = 0

    def write(self, v):
        done = 0
        while done < len(v):
            chunk = min(len(v) - done, self.capacity - self.write_position)
            at_zero = self.write_position == 0
            self.data[self.write_position:self.write_position + chunk] = v[done:done + chunk]
            if at_zero:
                self.data[self.capacity] = self.data[0]
                self.data[self.capacity + 1] = self.data[0]
            self.write_position += chunk
            if self.write_position == self.capacity:
                self.write_position = 0
            done += chunk

    def read_sweep(self, rate, sample_rate, delay):
        capacity = float(self.capacity)
        g = self.write_position - delay * sample_rate
        delay = delay - N * (rate - 1.0) / sample_rate
        g = math.fmod(g, capacity)
        if g < 0.0:
            g += capacity
        if g >= capacity:
            g -= capacity
        out = []
        data = self.data
        for _ in range(N):
            position = f32(g)
            k = int(position)
            fraction = position - f32(k)
            out.append(f32(data[k] + fraction * (data[k + 1] - data[k])))
            g += rate
            if g >= capacity:
                g -= capacity
            elif g < 0.0:
                g += capacity
        return out, delay


class Grain:
    def start(self, delay_ms, pitch, duration_ms, amplitude, ratio, skew, pan, frozen, rate, headroom, onset):
        self.onset = onset
        self.pitch = pitch
        self.delay = delay_ms / 1000.0 + onset / rate + headroom
        duration = f32(duration_ms / 1000.0)
        if pitch > 1.0:
            reach = pitch * duration + pitch * headroom if frozen else (pitch - 1.0) * duration + pitch * headroom
            if self.delay < reach:
                self.delay = reach
        samples = duration * rate
        self.sustain = max(0, int(samples * ratio))
        rest = samples - self.sustain
        self.attack = max(0, int(skew * rest))
        self.decay = max(0, int(rest - self.attack))
        pan = min(pan, f32(0.99))
        pan = max(pan, f32(0.01))
        self.left_gain = pan_gain(pan)
        self.right_ratio = f32(pan_gain(1.0 - pan) / self.left_gain)
        peak = f32(self.left_gain * amplitude)
        self.gain = peak if self.attack == 0 else 0.0
        self.increment = 0.0 if self.attack == 0 else f32(peak / self.attack)
        self.phase = 0

    def render(self, left, right, rate, buffer):
        if self.onset >= N:
            self.onset -= N
            return True
        work, self.delay = buffer.read_sweep(self.pitch, rate, self.delay)
        i = 0
        if self.phase == 0:
            self.phase = 1
            i = self.onset
            self.onset = 0

        def add(k):
            v = f32(self.gain * work[k])
            left[k] = f32(left[k] + v)
            right[k] = f32(right[k] + f32(v * self.right_ratio))

        if self.phase == 1:
            while self.attack > 0 and i < N:
                add(i)
                self.gain = f32(self.gain + self.increment)
                i += 1
                self.attack -= 1
            if self.attack > 0:
                return True
            self.phase = 2
        if self.phase == 2:
            while self.sustain > 0 and i < N:
                add(i)
                i += 1
                self.sustain -= 1
            if self.sustain > 0:
                return True
            self.phase = 3
            self.increment = 0.0 if self.decay == 0 else f32(self.gain / self.decay)
        if self.phase == 3:
            while self.decay > 0 and i < N:
                add(i)
                self.gain = f32(self.gain - self.increment)
                i += 1
                self.decay -= 1
            if self.decay > 0:
                return True
            self.phase = 4
            self.end = i
        return self.phase != 4


def one_pole(frequency, rate):
    k = 2.0 - math.cos(2.0 * 3.141592653589793 * frequency / rate)
    c = f32(k - math.sqrt(k * k - 1.0))
    return c, f32(1.0 - c)


class Ramp:
    def __init__(self, value):
        self.value, self.increment, self.target, self.left = value, 0.0, value, 0

    def retarget(self, gain):
        if gain == self.value:
            return
        self.target, self.left = gain, 256
        self.increment = (gain - self.value) * (1.0 / 256)

    def gains(self):
        out = []
        for i in range(N):
            out.append(self.value + i * self.increment if i < self.left else
                       (self.target if self.left > 0 else self.value))
        return out

    def advance(self):
        if self.left == 0:
            return
        m = min(self.left, N)
        start = self.value
        self.left -= m
        if self.left > 0:
            self.value = start + m * self.increment
        else:
            self.left, self.value, self.increment = 0, self.target, 0.0


def equal_power(mix):
    if mix <= 0.0:
        return 1.0, 0.0
    if mix >= 1.0:
        return 0.0, 1.0
    r = 1.0 / math.sqrt(2.0)
    theta = mix * 1.5707963267948966 - 0.7853981633974483
    s, c = math.sin(theta), math.cos(theta)
    return f32((c - s) * r), f32((s + c) * r)


def ends(pair, low, high):
    a = min(max(pair[0], low), high)
    b = min(max(pair[1], low), high)
    return min(a, b), max(a, b)


def place(pitch):
    return f32((math.log10(pitch) + 0.6020600199699402) / 1.2041200399398804)


def main():
    parameters = {}
    with open(sys.argv[1]) as f:
        for line in f:
            words = line.split()
            if words:
                parameters[words[0]] = [float(w) for w in words[1:]]
    x = np.fromfile(sys.argv[2], dtype='<f4').astype(np.float64).tolist()
    frames = len(x)
    rate = parameters['rate'][0]
    shared = SharedRandom(int(parameters['sharedSeed'][0]))
    seed = int(parameters['rangeSeed'][0])
    freeze_blocks = {int(b) for b in parameters.get('freezeBlocks', [])}
    # Draw order: pan, skew, ratio, amplitude, duration, pitch, delay; then
    # the interonset range.
    r = [RandomRange(shared, seed) for _ in range(8)]
    pan, skew, ratio, amplitude, duration, pitch, delay, interonset = r
    pan.set_ends(*ends(parameters['Panning'], 0.0, 1.0))
    skew.set_ends(*ends(parameters['GrainSkew'], 0.05, 0.95))
    ratio.set_ends(*ends(parameters['AttDecRatio'], 0.0, 0.9))
    amplitude.set_ends(*ends(parameters['Amplitude'], 0.0, 1.0))
    d_low, d_high = ends(parameters['GrainDuration'], 5.0, 500.0)
    duration.set_ends(d_low, d_high)
    pitch.set_ends(*ends(parameters['PitchScaler'], 0.25, 4.0))
    delay.set_ends(*ends(parameters['DelayTime'], 0.0, 9500.0))
    i_low, i_high = ends(parameters['InteronsetTime'], 0.5, 2000.0)
    interonset.set_ends(i_low * rate / 1000.0, i_high * rate / 1000.0)
    for each in r:
        each.agreement = 1.0 - parameters['Decorrelation'][0]
    input_gain = f32(parameters['InputGain'][0])
    maximum = int(parameters['MaxGrains'][0])

    lo, hi = place(pitch.low), place(pitch.low + pitch.span)
    m = f32(abs(lo + hi / 2.0 - 0.5))
    s = f32(m + (hi - lo) / 2.0)
    c = f32((1.0 - math.exp(-15.0 * s)) / (1.0 - math.exp(-15.0)) * 0.95 + 0.05)
    a = f32(0.9 * (amplitude.low + amplitude.span / 2.0) + 0.1)
    feedback = f32(c / a * parameters['Feedback'][0] * 0.95)

    buffer = Buffer(11.0, rate)
    low_c, low_g = one_pole(16000.0, rate)
    high_c, _ = one_pole(2000.0 / d_low + 50.0, rate)
    low_state = high_state = 0.0
    dc_previous = dc_feedback = 0.0
    limit_length = int(rate * 0.05)
    l_state, l_gain, l_increment, l_counter = 0, 1.0, 0.0, 0
    noise_state = 1
    dry_gain, wet_gain = equal_power(f32(parameters['WetDryMix'][0]))
    wet_ramp, dry_ramp = Ramp(1.0), Ramp(0.0)
    wet_ramp.retarget(wet_gain)
    dry_ramp.retarget(dry_gain)

    grains = [Grain() for _ in range(200)]
    pool = list(range(200))
    active = 0
    countdown = 0
    previous_freeze = False
    headroom = 64.0 / rate
    out = []

    for block in range(frames // N):
        inp = x[block * N:(block + 1) * N]
        freeze = block in freeze_blocks
        steady = freeze and previous_freeze
        left, right = [0.0] * N, [0.0] * N

        # Where the grains that finished in this block fell silent: a limit
        # counts a grain up to its last sample, not to the end of its block.
        endings = []

        def render_at(index):
            nonlocal active
            while index < active:
                g = grains[pool[index]]
                if g.render(left, right, rate, buffer):
                    if steady:
                        g.delay -= N / rate
                    return
                endings.append(g.end)
                last = active - 1
                pool[index], pool[last] = pool[last], pool[index]
                active = last

        cursor = 0
        while cursor < active:
            render_at(cursor)
            cursor += 1

        mean_shape = 2.0 - (ratio.low + ratio.span / 2.0)
        mean_duration = rate * (duration.low + duration.span / 2.0) / 1000.0
        mean_ioi = interonset.low + interonset.span / 2.0
        norm = 1.0 if mean_duration < mean_ioi else 1.0 / math.sqrt(mean_duration / mean_ioi)
        scale = norm * mean_shape

        if countdown > interonset.low + interonset.span:
            countdown = int(max(0.0, interonset.draw()))
        while countdown < N:
            endings = [e for e in endings if e > countdown]
            if active + len(endings) < maximum:
                index = active
                active += 1
                g = grains[pool[index]]
                p = f32(pan.draw())
                k = f32(skew.draw())
                q = f32(ratio.draw())
                amp = f32(amplitude.draw())
                dur = f32(duration.draw())
                pit = f32(pitch.draw())
                dly = f32(delay.draw())
                g.start(dly, pit, dur, f32(amp * scale), q, k, p, freeze, rate, headroom, countdown)
                render_at(index)
            following = math.floor(countdown + interonset.draw())
            countdown = int(max(following, countdown + 1))
        countdown -= N

        work = []
        for i in range(N):
            u = (noise_state >> 16) & 0x7FFF
            noise_state = (noise_state * 1103515245 + 12345) % 2**32
            work.append(f32(u * 1.862645149230957e-12 - 3.0517578125e-8))
        work = [f32(w + input_gain * v) for w, v in zip(work, inp)]
        work = [f32(w + feedback * v) for w, v in zip(work, left)]
        work = [f32(w + feedback * v) for w, v in zip(work, right)]
        limited = []
        for v in work:
            a_ = abs(v)
            l_counter -= 1
            if f32(0.95) < a_ * (l_gain + l_counter * l_increment):
                l_state = 1
                l_increment = f32((1.0 / a_ - l_gain) / limit_length)
                l_counter = limit_length
            elif l_counter <= 0:
                if l_state == 1:
                    l_state, l_increment, l_counter = 2, 0.0, 0
                elif l_state == 2:
                    l_state, l_increment, l_counter = 3, f32((1.0 - l_gain) / limit_length), limit_length
                elif l_state == 3:
                    l_state, l_increment, l_counter = 0, 0.0, limit_length
                else:
                    l_counter = 0
            y = f32(l_gain * v)
            y = min(max(y, -1.5), 1.5)
            limited.append(y)
            l_gain = f32(l_gain + l_increment)
        work = []
        for v in limited:
            low_state = f32(v * low_g + low_c * low_state)
            y = f32((low_state + high_state) * high_c)
            high_state = f32(y - low_state)
            dc = f32((y - dc_previous) * f32(0.999827) + dc_feedback)
            dc_previous = y
            dc_feedback = f32(dc * f32(0.999655))
            work.append(0.0 if f32(-1e-6) < dc < f32(1e-6) else dc)
        if freeze != previous_freeze:
            step = 1.0 / N
            work = [f32(w * ((1.0 - i * step) if freeze else i * step)) for i, w in enumerate(work)]
            buffer.write(work)
            previous_freeze = freeze
        elif not freeze:
            buffer.write(work)

        wet, dry = wet_ramp.gains(), dry_ramp.gains()
        for i in range(N):
            out.append(f32(f32(left[i] * wet[i]) + inp[i] * dry[i]))
            out.append(f32(f32(right[i] * wet[i]) + inp[i] * dry[i]))
        wet_ramp.advance()
        dry_ramp.advance()

    np.array(out, dtype='<f4').tofile(sys.argv[3])


if __name__ == '__main__':
    main()
