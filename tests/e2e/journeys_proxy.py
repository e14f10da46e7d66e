"""The journey of registering through the server dialog, picking channel 1 and seeing its text and
receive time, with every request through tinyproxy."""
import sys

import journeys

if __name__ == "__main__":
    journeys.main(*sys.argv[1:4], mode="proxy")
