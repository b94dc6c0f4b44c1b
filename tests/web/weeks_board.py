"""Lays a board whose calls span some weeks: callsums.cfg and a callers.log
of calls on most evenings from 2 September to 27 October 1996, with their
connections (but for a few local logons), graphics, files and messages, and a few call lines whose time or
date is not valid. The same seed gives the same log.

Usage: weeks_board.py FOLDER [BBS-NAME-AS-PYTHON-BYTES-LITERAL]
"""
import ast
import datetime
import os
import random
import sys

NAMES = ["Jenny Lake", "Ann Dubois", "Tom Harris", "Mary Jones", "Bill Tanner", "Rita Gomez",
         "Sam Okafor", "Lee Chang", "Paul Becker", "Nina Petrov"]
SPEEDS = ["2400 bps", "9600 bps", "14400 bps (Error Correction)", "16800 bps",
          "21600 bps (Error Correction)", "26400 bps", "28800 bps (Error Correction)", "33600"]
EVENTS = ["chose RIP Color graphics", "chose ANSI Color graphics", "chose ASCII text mode",
          "Downloaded BWAVE210.ZIP", "Uploaded DOOM2SW.ZIP", "left a Public Message to All",
          "left a Non-Public message", "read Bulletin #2", "entered LAKOTA door game",
          "wants to chat with the sysop", "entered an Incorrect password"]
# Hours of the evening weigh more, as on a real board.
HOURS = [0, 1, 6, 7, 8, 12, 13, 17, 18, 18, 19, 19, 19, 20, 20, 20, 21, 21, 22, 22, 23]


FIRST = datetime.date(1996, 9, 2)
LAST = datetime.date(1996, 10, 27)


def make_log(seed=1996, first=FIRST, last=LAST):
    pick = random.Random(seed)
    lines = ["*** Spitfire BBS caller log, node 1 ***"]
    day = first
    while day <= last:
        calls = 0 if pick.random() < 0.1 else pick.randint(1, 9 if day.weekday() >= 5 else 6)
        for _ in range(calls):
            name = pick.choice(NAMES)
            time = "%02d:%02d:%02d" % (pick.choice(HOURS), pick.randrange(60), pick.randrange(60))
            lines.append("-" * 60)
            lines.append("%s called at %s on %s" % (name, time, day.strftime("%m-%d-%y")))
            # The sysop's own logons at the keyboard have no connection.
            if pick.random() >= 0.05:
                lines.append("Connected at " + pick.choice(SPEEDS))
            for event in pick.sample(EVENTS, pick.randint(1, 3)):
                lines.append("%s %s" % (name, event))
            lines.append("%s logged off at %s" % (name, time))
        day += datetime.timedelta(days=1)
    # Calls that count as undated: a time and a date that are no valid ones.
    lines.append("Jenny Lake called at 25:61:00 on " + last.strftime("%m-%d-%y"))
    lines.append("Ann Dubois called at 21:15:00 on 02-30-96")
    return ("\r\n".join(lines) + "\r\n").encode("ascii")


def make_board(folder, bbs_name=b"The Spitfire Sample BBS", first=FIRST, last=LAST):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "callsums.cfg"), "wb") as f:
        f.write(bbs_name + b"\r\nSysop: Jim Parker, node 1\r\nstats.txt\r\nstats.ans\r\n")
    with open(os.path.join(folder, "callers.log"), "wb") as f:
        f.write(make_log(first=first, last=last))


if __name__ == "__main__":
    name = ast.literal_eval(sys.argv[2]) if len(sys.argv) > 2 else b"The Spitfire Sample BBS"
    make_board(sys.argv[1], name)
