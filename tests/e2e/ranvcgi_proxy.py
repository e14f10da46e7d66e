"""The real program against ranvcgi behind lighttpd, every request through tinyproxy on loopback."""
import sys

import ranvcgi_client

if __name__ == "__main__":
    ranvcgi_client.run(*sys.argv[1:4], via_proxy=True)
