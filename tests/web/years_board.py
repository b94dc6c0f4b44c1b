"""Lays a board whose calls span two years, 1 January 1995 to 20 December
1996, as weeks_board.py lays its weeks: for the page's charts of the last
30 days, the last 12 months and the years.

Usage: years_board.py FOLDER
"""
import datetime
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import weeks_board  # noqa: E402

FIRST = datetime.date(1995, 1, 1)
LAST = datetime.date(1996, 12, 20)


def make_board(folder):
    weeks_board.make_board(folder, first=FIRST, last=LAST)


if __name__ == "__main__":
    make_board(sys.argv[1])
