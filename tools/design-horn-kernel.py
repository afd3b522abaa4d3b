#!/usr/bin/python3
"""Designs the studio horn's 28-tap read kernel, HornKernel in
dsp/parts/SincInterpolator.h: the coefficients of its cosine series,
k(x) = sum of a[n] cos(pi n x / 14) over |x| < 14 samples, chosen by linear
programming over its spectrum (minimax). Prints them as the header holds
them, then the response at a few frequencies.

Needs Debian's python3-numpy and python3-scipy; neither the build nor the
tests run it.

    tools/design-horn-kernel.py
"""
import sys

import numpy as np
from scipy.optimize import linprog

HALF = 14.0  # the kernel spans 28 taps
TERMS = 27   # n = 0 .. 26: each term is zero at every multiple of the rate

# Frequencies are fractions of the rate; |K - 1| in the flat bands, |K| in
# the stopbands. The stopbands guard the images that the moving horn pushes
# up and folds back: at 1.088 samples a sample (0.3 m at 16 Hz) those from
# 0.524 on land below 0.43 (19 kHz at 44.1 kHz), those at 0.592 and 0.6 are
# the images of tones at 0.408 and 0.4.
FLAT = [(0.0, 0.25, 5e-5), (0.25, 0.363, 1e-3)]
EDGE, EDGE_DB = 0.408, -0.28  # the droop allowed at the top of the band
STOPS = [(0.524, 0.592, -39.0), (0.592, 0.6, -88.0)]
DEEP = 0.6  # from here on, as deep as the rest allows


def spectrum(n, f):
    """Fourier transform at f of cos(pi n x / HALF) over |x| < HALF."""
    a = np.pi * n / HALF
    b = 2.0 * np.pi * f

    def s(w):
        tiny = np.abs(w) < 1e-12
        return np.where(tiny, 2.0 * HALF, 2.0 * np.sin(w * HALF) / np.where(tiny, 1.0, w))

    return 0.5 * (s(a - b) + s(a + b))


def amplitude(db):
    return 10.0 ** (db / 20.0)


def design():
    n = np.arange(TERMS)
    rows, limits = [], []

    def within(f, lo, hi, slack=0.0):
        A = spectrum(n[None, :], f[:, None])
        rows.append(np.hstack([A, np.full((len(f), 1), -slack)]))
        limits.append(np.broadcast_to(hi, f.shape))
        rows.append(np.hstack([-A, np.full((len(f), 1), -slack)]))
        limits.append(-np.broadcast_to(lo, f.shape))

    for lo, hi, deviation in FLAT:
        within(np.linspace(lo, hi, 300), 1.0 - deviation, 1.0 + deviation)
    top = FLAT[-1][1], FLAT[-1][2]
    f = np.linspace(top[0], EDGE, 80)
    within(f, np.interp(f, [top[0], EDGE], [1.0 - top[1], amplitude(EDGE_DB)]), 1.0 + top[1])
    for lo, hi, db in STOPS:
        within(np.linspace(lo, hi, 200), -amplitude(db), amplitude(db))
    within(np.linspace(DEEP, 14.0, 14000), 0.0, 0.0, slack=1.0)
    # Unity gain at DC, and zero at the ends, where every term has zero slope.
    A_eq = np.vstack([np.append(spectrum(n, 0.0), 0.0), np.append((-1.0) ** n, 0.0)])
    cost = np.zeros(TERMS + 1)
    cost[-1] = 1.0
    r = linprog(cost, A_ub=np.vstack(rows), b_ub=np.concatenate(limits), A_eq=A_eq, b_eq=[1.0, 0.0],
                bounds=[(None, None)] * (TERMS + 1), method="highs")
    if r.status != 0:
        sys.exit("no kernel of this length meets the passband, stopband and fold-back limits: " + r.message)
    return r.x[:-1]


def response(a, f):
    return spectrum(np.arange(TERMS)[None, :], np.asarray(f)[:, None]) @ a


if __name__ == "__main__":
    a = design()
    for i in range(0, TERMS, 3):
        print("        " + " ".join("%.17g," % v for v in a[i:i + 3]))
    fs = [0.25, 0.363, 0.4, 0.408, 0.4535, 0.476, 0.5, 0.524, 0.55, 0.592, 0.6]
    print("response, dB: " + " ".join("%.4g: %.2f" % (f, 20 * np.log10(abs(h))) for f, h in zip(fs, response(a, fs))))
    deep = np.linspace(DEEP, 40.0, 200000)
    print("deepest image from %.1f on: %.1f dB" % (DEEP, 20 * np.log10(np.max(np.abs(response(a, deep))))))
