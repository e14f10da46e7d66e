"""A second copy started with another file restores the minimized first window, hands the file over
and ends with exit code 0; the first shows the new text in the next colour (yellow)."""
import os
import sys

import e2elib
from text_file import GREEN, YELLOW, lit_pixels, wait_for_colour, windows_path, write_text


def main(exe, wintool, outdir):
    os.makedirs(outdir, exist_ok=True)
    first_file = write_text(outdir, "first.txt", "最初のニュース first")
    second_file = write_text(outdir, "second.txt", "二番目のニュース second")
    first = e2elib.start(exe, windows_path(first_file))
    with e2elib.closed_at_end(first, wintool, "first copy's exit code"):
        _, _, green = wait_for_colour(wintool, outdir, "first.png", GREEN)
        assert green > 0, "the first text never showed in green"
        assert e2elib.wine(wintool, "minimize", "ranvista", "ranvista").returncode == 0, "could not minimize"

        second = e2elib.start(exe, windows_path(second_file), fresh=False)
        code = e2elib.wait_exit(second)
        assert code == 0, ("second copy's exit code", code)

        info = e2elib.describe(wintool)
        assert info["iconic"] == (0,), "the first window was not restored"
        info, shot, yellow = wait_for_colour(wintool, outdir, "handed.png", YELLOW)
        assert yellow > 0, "the handed text does not show in yellow"
        assert lit_pixels(shot, info, GREEN) == 0, "the first text is still on the field"
    print("ok: restored, second copy ended with 0, handed text in yellow; screenshots in", outdir)


if __name__ == "__main__":
    main(*sys.argv[1:4])
