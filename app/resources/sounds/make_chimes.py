#!/usr/bin/env python3
"""Makes the two embedded sounds of the desktop client (our own chimes):
168.wav for a message and 176.wav for a contact coming online."""
import math
import struct
import wave


def chime(name, notes, rate=22050):
    frames = bytearray()
    for freq, length in notes:
        count = int(rate * length)
        for i in range(count):
            t = i / rate
            envelope = math.exp(-5 * t / length) * min(1.0, i / (0.005 * rate))
            value = envelope * (0.6 * math.sin(2 * math.pi * freq * t) +
                                0.2 * math.sin(4 * math.pi * freq * t))
            frames += struct.pack('<h', int(value * 12000))
    with wave.open(name, 'wb') as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(bytes(frames))


chime('168.wav', [(880, 0.12), (1318.5, 0.22)])
chime('176.wav', [(659.3, 0.10), (784, 0.10), (1046.5, 0.2)])
