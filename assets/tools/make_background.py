#!/usr/bin/env python3
"""Paints the editor background (assets/images/static_background.png) and the advertisement
card (assets/images/ad_background.png). Run by hand; the PNGs are committed.

The background is rendered at twice the 742 x 446 design size so that it stays crisp when the
editor is scaled; the editor draws it into 742 x 446. Needs python3-pil and python3-numpy.
"""
import os
import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "images")
SCALE = 2
W, H = 742, 446


def hexrgb(h):
    h = h.lstrip("#")
    return np.array([int(h[i:i + 2], 16) for i in (0, 2, 4)], dtype=np.float64) / 255.0


def grid(w, h, scale):
    """Design-space coordinates of the pixel centres."""
    ys, xs = np.mgrid[0:h * scale, 0:w * scale].astype(np.float64)
    return (xs + 0.5) / scale, (ys + 0.5) / scale


def smoothstep(e0, e1, x):
    t = np.clip((x - e0) / (e1 - e0), 0.0, 1.0)
    return t * t * (3 - 2 * t)


def blur1d(a, radius, axis):
    k = np.exp(-0.5 * (np.arange(-3 * radius, 3 * radius + 1) / radius) ** 2)
    k /= k.sum()
    return np.apply_along_axis(lambda m: np.convolve(m, k, mode="same"), axis, a)


def background():
    rng = np.random.default_rng(7)
    x, y = grid(W, H, SCALE)
    cx = W / 2

    # Base: near-black with a faint green cast, lifted towards the centre.
    base = hexrgb("#0C0F0D")
    lift = hexrgb("#18201A")
    r = np.sqrt(((x - cx) / 430.0) ** 2 + ((y - 200) / 300.0) ** 2)
    t = np.clip(1.0 - r, 0, 1) ** 1.6
    img = base[None, None, :] + (lift - base)[None, None, :] * t[..., None]

    # Soft green glow behind the level view.
    glow = np.exp(-(((x - cx) / 300.0) ** 2 + ((y - 145) / 70.0) ** 2))
    img += hexrgb("#16662B")[None, None, :] * (0.10 * glow)[..., None]

    # Section floor: a slightly lighter panel below the level view, fading in.
    floor = smoothstep(213, 260, y) * (1 - smoothstep(405, 446, y))
    img += (0.012 * floor)[..., None]

    # Hairline between the level view and the sections, fading out at both ends.
    line = np.exp(-0.5 * ((y - 213.5) / 0.45) ** 2) * np.exp(-((x - cx) / 260.0) ** 4)
    img += (hexrgb("#71BE52") * 0.0 + 0.075)[None, None, :] * line[..., None]
    img += hexrgb("#71BE52")[None, None, :] * (0.05 * line)[..., None]

    # Top edge of the level view and its zero line, both fading out towards the sides.
    top = np.exp(-0.5 * ((y - 75.5) / 0.45) ** 2) * np.exp(-((x - cx) / 300.0) ** 4)
    img += (0.035 * top)[..., None]
    axis = np.exp(-0.5 * ((y - 144.5) / 0.5) ** 2) * np.exp(-((x - cx) / 330.0) ** 4)
    img += hexrgb("#71BE52")[None, None, :] * (0.16 * axis)[..., None]

    # Very faint record grooves from the bottom-right corner.
    rr = np.sqrt((x - 690) ** 2 + (y - 470) ** 2)
    grooves = (0.5 + 0.5 * np.cos(rr * 2 * np.pi / 4.0)) * smoothstep(120, 200, rr) * (1 - smoothstep(300, 420, rr))
    img += (0.010 * grooves)[..., None]

    # Brushed grain: horizontal streaks plus fine noise.
    streak = blur1d(rng.standard_normal((H * SCALE, W * SCALE)), 18, axis=1)
    streak /= streak.std()
    noise = rng.standard_normal((H * SCALE, W * SCALE))
    img += (0.0045 * streak + 0.0035 * noise)[..., None]

    # Vignette.
    v = np.sqrt(((x - cx) / (W * 0.62)) ** 2 + ((y - H * 0.45) / (H * 0.78)) ** 2)
    img *= (1.0 - 0.45 * smoothstep(0.55, 1.15, v))[..., None]

    rgb = np.clip(img * 255.0 + 0.5, 0, 255).astype(np.uint8)
    alpha = np.full(rgb.shape[:2] + (1,), 255, np.uint8)
    Image.fromarray(np.concatenate([rgb, alpha], axis=2), "RGBA").save(
        os.path.join(OUT, "static_background.png"), optimize=True)


def ad_background():
    w, h = 522, 443
    x, y = grid(w, h, 1)
    top, bottom = hexrgb("#1A1D1B"), hexrgb("#0E100F")
    t = (y / h)[..., None]
    img = top * (1 - t) + bottom * t
    glow = np.exp(-(((x - w / 2) / 240.0) ** 2 + ((y - 120) / 110.0) ** 2))
    img += hexrgb("#16662B")[None, None, :] * (0.18 * glow)[..., None]
    edge = np.minimum.reduce([x, y, w - x, h - y])
    img += (0.05 * np.exp(-edge / 1.2))[..., None]
    rgb = np.clip(img * 255.0 + 0.5, 0, 255).astype(np.uint8)

    # Rounded corners, radius 8, anti-aliased.
    rad = 8.0
    qx = np.maximum(np.abs(x - w / 2) - (w / 2 - rad), 0)
    qy = np.maximum(np.abs(y - h / 2) - (h / 2 - rad), 0)
    alpha = np.clip(rad - np.sqrt(qx ** 2 + qy ** 2) + 0.5, 0, 1)
    a = (alpha * 255 + 0.5).astype(np.uint8)[..., None]
    Image.fromarray(np.concatenate([rgb, a], axis=2), "RGBA").save(
        os.path.join(OUT, "ad_background.png"), optimize=True)


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    background()
    ad_background()
