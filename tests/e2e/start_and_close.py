"""A first start: the blank red LED field and the status bar on screen, then WM_CLOSE ends with 0."""
import os
import sys

import e2elib


def main(exe, wintool, outdir):
    os.makedirs(outdir, exist_ok=True)
    proc = e2elib.start(exe)
    with e2elib.closed_at_end(proc, wintool):
        info = e2elib.describe(wintool)
        assert info["caption"] == "ranvista", info
        shot = e2elib.screenshot(os.path.join(outdir, "start.png"))
        cx, cy, cw, ch = info["client"]
        bx, by, bw, bh = info["statusbar"]
        assert bh > 0 and by + bh == cy + ch and bw == cw, ("status bar not along the bottom", info)

        # The field: unlit red LEDs (64, 0, 0) on black, with white highlights.
        counts = {}
        for y in range(cy, by):
            for x in range(cx, cx + cw):
                p = shot.pixel(x, y)
                counts[p] = counts.get(p, 0) + 1
        field = cw * (by - cy)
        unlit, black, white = counts.get((64, 0, 0), 0), counts.get((0, 0, 0), 0), counts.get((255, 255, 255), 0)
        assert unlit > field * 0.4, ("too few unlit red dots", unlit, field)
        assert black > field * 0.05, ("no black between the dots", black, field)
        assert white > 0, "no highlights"
        assert unlit + black + white == field, ("unexpected colours in the field", sorted(counts.items(), key=lambda kv: -kv[1])[:8])

        # The status bar: mostly its face colour.
        face = info["btnface"]
        inside = [shot.pixel(x, y) for y in range(by + 2, by + bh) for x in range(bx, bx + bw)]
        assert sum(1 for p in inside if p == face) > len(inside) * 0.6, "status bar not painted in the face colour"
    print("ok: field, status bar, exit code 0; screenshot in", outdir)


if __name__ == "__main__":
    main(*sys.argv[1:4])
