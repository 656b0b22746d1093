#!/usr/bin/env python3
"""Writes every SVG in assets/svg. Run by hand after changing the art; the output is committed.

Each file starts with an unfilled rect of exactly its nominal size (drawable bounds come from
the shapes), recolourable parts are solid #FFFFFF, and all lettering is path data rendered from
the shipped fonts. Needs Debian's python3-fonttools.
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lettering import placed, cap_height, fmt, translate  # noqa: E402

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "svg")

LIGHT = "SofiaSans-Light.ttf"
REGULAR = "SofiaSans-Regular.ttf"
BOLD = "SofiaSans-Bold.ttf"

TEXT = "#EDEDED"
GREY = "#878787"
GREEN_DARK = "#074C19"
GREEN_MID = "#16662B"
GREEN = "#71BE52"
GREEN_TITLE = "#8BC057"


def svg(name, w, h, body, defs=""):
    head = (f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" '
            f'viewBox="0 0 {w} {h}">\n')
    if defs:
        head += f"<defs>\n{defs}</defs>\n"
    text = head + f'<rect x="0" y="0" width="{w}" height="{h}" fill="none"/>\n' + body + "</svg>\n"
    assert name.endswith("_svg")
    with open(os.path.join(OUT, name[:-4] + ".svg"), "w") as f:
        f.write(text)


def path(d, fill="#FFFFFF", extra=""):
    return f'<path d="{d}" fill="{fill}"{extra}/>\n'


def poly(points):
    return "M" + " L".join(f"{fmt(x)} {fmt(y)}" for x, y in points) + " Z"


# ---------------------------------------------------------------- lettering

def title(name, text, w, h=30):
    """Section titles: one cap height and tracking for all, centred in their box."""
    size = 22.0 / cap_height(LIGHT)
    d, _ = placed(LIGHT, text, size, tracking=0.16, cx=w / 2, baseline=26)
    svg(name, w, h, path(d, TEXT))


def small_label(name, text, w, h=7):
    d, _ = fit_text(REGULAR, text, w - 0.5, h, 0.14, 5.8, baseline=6.0)
    d = translate(d, 0.25, 0)
    svg(name, w, h, path(d, GREY))


def fit_text(font_name, text, w, h, tracking, max_cap, baseline=None):
    """Largest text up to max_cap cap height that fits the box, centred (or on a baseline)."""
    size = max_cap / cap_height(font_name)
    while True:
        d, box = placed(font_name, text, size, tracking, cx=w / 2, cy=h / 2, baseline=baseline)
        if box[2] - box[0] <= w and box[0] >= 0 and box[1] >= 0 and box[3] <= h:
            return d, box
        size *= 0.99


def product_title():
    # The top section draws these at half-pixel heights; their baselines sit on half pixels
    # here so that the letters land on whole pixels at scale 1.
    d, _ = fit_text(BOLD, "MARBLEQUAY", 52, 9, 0.12, 7.0, baseline=7.5)
    svg("plugin_title_product_line_svg", 52, 9, path(d, GREY))
    svg("plugin_title_divider_svg", 1, 20, f'<rect x="0" y="0" width="1" height="20" fill="{GREEN_TITLE}"/>\n')
    d, _ = fit_text(LIGHT, "DUNMOORE", 89, 16, 0.12, 13.0, baseline=14.5)
    svg("plugin_title_product_name_svg", 89, 16, path(d, TEXT))
    # A faint green sheen laid over the lettering, 1.2 px lower.
    defs = ('<linearGradient id="sheen" x1="0" y1="0" x2="0" y2="16" gradientUnits="userSpaceOnUse">\n'
            f'<stop offset="0" stop-color="{GREEN}" stop-opacity="0"/>\n'
            f'<stop offset="1" stop-color="{GREEN}" stop-opacity="0.45"/>\n'
            '</linearGradient>\n')
    svg("plugin_title_product_name_bg_svg", 89, 16, path(d, "url(#sheen)"), defs)


def quill_mark(x, y, size):
    """The maker's mark: a slanted feather with its spine cut out, size px high."""
    k = size / 13.0
    def p(px, py):
        return f"{fmt(x + px * k)} {fmt(y + py * k)}"
    outer = (f"M{p(1.0, 12.6)} C{p(1.6, 7.4)} {p(4.6, 2.2)} {p(10.2, 0.4)} "
             f"C{p(9.8, 5.6)} {p(6.6, 10.4)} {p(1.0, 12.6)} Z")
    spine = (f"M{p(1.0, 12.6)} L{p(8.2, 3.0)} L{p(8.7, 3.5)} L{p(1.5, 12.8)} Z")
    return outer, spine


def logos():
    for name, text_fill, mark_fill in (("small_logo_name_svg", "#A9A9AB", GREEN),
                                       ("small_logo_name_hover_svg", "#FFFFFF", "#9BE07A")):
        outer, spine = quill_mark(0.3, 0.2, 12.6)
        d, _ = fit_text(BOLD, "QUENLARCH", 44, 13, 0.08, 8.0)
        d = translate(d, 12, 0)
        body = f'<path d="{outer} {spine}" fill="{mark_fill}" fill-rule="evenodd"/>\n' + path(d, text_fill)
        svg(name, 56, 13, body)
    outer, spine = quill_mark(0.5, 1.5, 27)
    d, box = fit_text(BOLD, "QUENLARCH", 109, 30, 0.08, 19.0)
    d = translate(d, 135 - box[2], 0)
    body = f'<path d="{outer} {spine}" fill="{GREEN}" fill-rule="evenodd"/>\n' + path(d, "#FFFFFF")
    svg("large_logo_name_svg", 135, 30, body)


# ---------------------------------------------------------------- icons

def arrows():
    # Big chevrons, 16 x 30.
    t = 2.6
    left = poly([(13, 1), (13 + t * 0.9, 2.6), (4.5, 15), (13 + t * 0.9, 27.4), (13, 29), (2, 15)])
    svg("big_white_arrow_left_svg", 16, 30, path(left))
    right = poly([(16 - x, y) for x, y in [(13, 1), (13 + t * 0.9, 2.6), (4.5, 15), (13 + t * 0.9, 27.4), (13, 29), (2, 15)]])
    svg("big_white_arrow_right_svg", 16, 30, path(right))
    # Small triangles, 7 x 12.
    svg("small_black_arrow_left_svg", 7, 12, path(poly([(6, 1.5), (6, 10.5), (1, 6)])))
    svg("small_black_arrow_right_svg", 7, 12, path(poly([(1, 1.5), (1, 10.5), (6, 6)])))


def arc_path(cx, cy, r, a0, a1, width, steps=48):
    """Filled ring segment from angle a0 to a1 (degrees, clockwise from 12 o'clock), as a polygon
    so that its bounds are exactly its ink."""
    def pt(rr, a):
        return cx + rr * math.sin(math.radians(a)), cy - rr * math.cos(math.radians(a))
    ro, ri = r + width / 2, r - width / 2
    angles = [a0 + (a1 - a0) * i / steps for i in range(steps + 1)]
    return poly([pt(ro, a) for a in angles] + [pt(ri, a) for a in reversed(angles)])


def icons():
    # Refresh: an open ring with an arrow head, 9 x 9.
    ring = arc_path(4.5, 4.5, 3.2, 40, 330, 1.2)
    a = math.radians(40)
    tip = (4.5 + 3.2 * math.sin(a), 4.5 - 3.2 * math.cos(a))
    head = poly([(tip[0] - 2.3, tip[1] - 1.9), (tip[0] + 1.4, tip[1] - 1.6), (tip[0] + 0.2, tip[1] + 1.6)])
    svg("small_white_refresh_icon_svg", 9, 9, path(ring) + path(head))

    # Target: ring plus centre dot, 8 x 8.
    svg("small_white_target_icon_svg", 8, 8,
        path(arc_path(4, 4, 3.35, 0, 359.99, 1.1)) + '<circle cx="4" cy="4" r="1.25" fill="#FFFFFF"/>\n')

    # Reverb: a source dot and three fading wave fronts, 18 x 11.
    body = '<circle cx="2.5" cy="5.5" r="1.8" fill="#FFFFFF"/>\n'
    for r, width in ((6.0, 1.2), (10.5, 1.2), (15.0, 1.0)):
        seg = math.degrees(math.asin(5.0 / (r + width / 2)))
        body += path(arc_path(2.0, 5.5, r, 90 - seg, 90 + seg, width))
    svg("small_white_reverb_icon_svg", 18, 11, body)

    # Forward: two triangles, 16 x 11.
    svg("small_white_forward_icon_svg", 16, 11,
        path(poly([(1, 1), (8, 5.5), (1, 10)])) + path(poly([(8, 1), (15, 5.5), (8, 10)])))

    # Spindown: a line that bends down into an arrow, 9 x 13.
    arc = arc_path(0.6, 8.2, 5.6, 0, 90, 1.4)
    head = poly([(3.4, 7.6), (9.0, 7.6), (6.2, 12.8)])
    svg("small_white_spindown_icon_svg", 9, 13, path(arc) + path(head))


# ---------------------------------------------------------------- backdrops

def waveform_bar():
    defs = ('<linearGradient id="bar" x1="0" y1="0" x2="0" y2="178" gradientUnits="userSpaceOnUse">\n'
            f'<stop offset="0" stop-color="{GREEN_MID}"/>\n'
            f'<stop offset="0.5" stop-color="{GREEN}"/>\n'
            f'<stop offset="1" stop-color="{GREEN_MID}"/>\n'
            '</linearGradient>\n')
    svg("waveform_green_svg", 5, 178, '<rect x="0" y="0" width="5" height="178" fill="url(#bar)"/>\n', defs)


def faded_rectangle():
    defs = ('<linearGradient id="fade" x1="0" y1="0" x2="0" y2="107" gradientUnits="userSpaceOnUse">\n'
            '<stop offset="0" stop-color="#1F1F1F" stop-opacity="1"/>\n'
            '<stop offset="0.25" stop-color="#1F1F1F" stop-opacity="1"/>\n'
            '<stop offset="1" stop-color="#201E21" stop-opacity="0"/>\n'
            '</linearGradient>\n')
    svg("faded_rectangle_svg", 742, 107, '<rect x="0" y="0" width="742" height="107" fill="url(#fade)"/>\n', defs)


def record(cx, cy, r, label_r, grooves=True):
    """A vinyl record: black disc, fine grooves, two soft reflections, green label and hole."""
    defs = (f'<radialGradient id="disc" cx="{fmt(cx)}" cy="{fmt(cy)}" r="{fmt(r)}" gradientUnits="userSpaceOnUse">\n'
            '<stop offset="0" stop-color="#1B1F1C"/>\n'
            '<stop offset="0.92" stop-color="#101211"/>\n'
            '<stop offset="1" stop-color="#050605"/>\n'
            '</radialGradient>\n'
            f'<radialGradient id="label" cx="{fmt(cx - label_r * 0.3)}" cy="{fmt(cy - label_r * 0.35)}" '
            f'r="{fmt(label_r * 1.5)}" gradientUnits="userSpaceOnUse">\n'
            f'<stop offset="0" stop-color="{GREEN}"/>\n'
            f'<stop offset="1" stop-color="{GREEN_MID}"/>\n'
            '</radialGradient>\n'
            f'<radialGradient id="sheen" cx="{fmt(cx)}" cy="{fmt(cy)}" r="{fmt(r)}" gradientUnits="userSpaceOnUse">\n'
            '<stop offset="0.3" stop-color="#FFFFFF" stop-opacity="0"/>\n'
            '<stop offset="0.75" stop-color="#FFFFFF" stop-opacity="0.035"/>\n'
            '<stop offset="1" stop-color="#FFFFFF" stop-opacity="0.02"/>\n'
            '</radialGradient>\n')
    body = f'<circle cx="{fmt(cx)}" cy="{fmt(cy)}" r="{fmt(r)}" fill="url(#disc)"/>\n'
    if grooves:
        rr = label_r + 8
        i = 0
        while rr < r - 4:
            op = 0.035 if i % 3 else 0.07
            body += (f'<circle cx="{fmt(cx)}" cy="{fmt(cy)}" r="{fmt(rr)}" fill="none" stroke="#FFFFFF" '
                     f'stroke-opacity="{op}" stroke-width="0.6"/>\n')
            rr += 2.1 if (i // 18) % 2 == 0 else 1.6
            i += 1
        # Lead-out gaps between tracks.
        for gap in (0.46, 0.63, 0.8):
            body += (f'<circle cx="{fmt(cx)}" cy="{fmt(cy)}" r="{fmt(label_r + (r - label_r) * gap)}" fill="none" '
                     'stroke="#050605" stroke-width="2.2"/>\n')
    for mid in (322, 142):
        for half in (26, 18, 11, 5):
            body += path(wedge(cx, cy, r - 1.5, mid - half, mid + half), "url(#sheen)")
    body += f'<circle cx="{fmt(cx)}" cy="{fmt(cy)}" r="{fmt(label_r)}" fill="url(#label)"/>\n'
    body += (f'<circle cx="{fmt(cx)}" cy="{fmt(cy)}" r="{fmt(label_r - 5)}" fill="none" stroke="#FFFFFF" '
             'stroke-opacity="0.25" stroke-width="0.8"/>\n')
    body += f'<circle cx="{fmt(cx)}" cy="{fmt(cy)}" r="3.2" fill="#F4F5F4"/>\n'
    return defs, body


def wedge(cx, cy, r, a0, a1, steps=32):
    pts = [(cx, cy)]
    for i in range(steps + 1):
        a = math.radians(a0 + (a1 - a0) * i / steps)
        pts.append((cx + r * math.sin(a), cy - r * math.cos(a)))
    return poly(pts)


def splash():
    # Drawn moved by (-16, -5) onto white, so (16, 5) here is the editor's top-left corner.
    w, h = 743, 446
    ox, oy = 16, 5
    defs = ""
    body = f'<rect x="0" y="0" width="{w}" height="{h}" fill="#FFFFFF"/>\n'

    # Record on the right with a soft shadow.
    cx, cy, r = ox + 560, oy + 221, 152
    for grow, dy, op in ((9, 7, 0.025), (6, 5, 0.035), (3, 3, 0.05), (1, 1.5, 0.08)):
        body += (f'<circle cx="{fmt(cx)}" cy="{fmt(cy + dy)}" r="{fmt(r + grow)}" fill="#000000" '
                 f'fill-opacity="{op}"/>\n')
    rdefs, rbody = record(cx, cy, r, 50)
    defs += rdefs
    body += rbody

    # Lettering on the left.
    left = ox + 52
    d, box = placed(BOLD, "MARBLEQUAY", 10 / cap_height(BOLD), 0.42, x=left, baseline=oy + 180)
    body += path(d, "#878787")
    d, box = placed(LIGHT, "DUNMOORE", 36 / cap_height(LIGHT), 0.10, x=left - 1, baseline=oy + 230)
    body += path(d, GREEN_DARK)
    body += f'<rect x="{fmt(left)}" y="{fmt(oy + 246)}" width="32" height="2" fill="{GREEN}"/>\n'
    d, _ = placed(REGULAR, "QUENLARCH", 8.5 / cap_height(REGULAR), 0.38, x=left, baseline=oy + 270)
    body += path(d, "#878787")
    svg("splash_quill_bg_svg", w, h, body, defs)


def ad_badge():
    # A gold rosette with "NEW", 71 x 71.
    c, points = 35.5, 18
    outer, inner = 35.0, 30.5
    pts = []
    for i in range(points * 2):
        a = math.pi * i / points
        r = outer if i % 2 == 0 else inner
        pts.append((c + r * math.sin(a), c - r * math.cos(a)))
    defs = ('<radialGradient id="gold" cx="28" cy="24" r="50" gradientUnits="userSpaceOnUse">\n'
            '<stop offset="0" stop-color="#FFD95A"/>\n'
            '<stop offset="1" stop-color="#E5A800"/>\n'
            '</radialGradient>\n')
    body = path(poly(pts), "url(#gold)")
    body += (f'<circle cx="{c}" cy="{c}" r="25.5" fill="none" stroke="#FFFFFF" stroke-opacity="0.55" '
             'stroke-width="1"/>\n')
    d, _ = placed(BOLD, "NEW", 15 / cap_height(BOLD), 0.08, cx=c, cy=c)
    body += path(d, "#1F1F1F")
    svg("ad_new_icon_svg", 71, 71, body, defs)


def main():
    os.makedirs(OUT, exist_ok=True)
    title("title_speed_svg", "SPEED", 119)
    title("title_pitch_svg", "PITCH", 110)
    title("title_stretch_svg", "STRETCH", 167)
    title("title_window_svg", "WINDOW", 165)
    small_label("speed_semitone_label_svg", "SEMITONES", 50)
    small_label("pitch_semitone_label_svg", "SEMITONES", 50)
    small_label("stretch_factor_label_svg", "FACTOR", 30)
    product_title()
    logos()
    arrows()
    icons()
    waveform_bar()
    faded_rectangle()
    splash()
    ad_badge()


if __name__ == "__main__":
    main()
