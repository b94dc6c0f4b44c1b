#!/bin/sh
# Screen tests on a real terminal emulator; filled in with the terminal drawing.
exit 77
